#pragma once
#include <string_view>

namespace lodgera {

// True when `address` is a plain http:// address whose host is not this computer: requests to
// it would carry the account key across a network unencrypted. Loopback is 127.0.0.0/8 in
// dotted decimal, [::1] and "localhost" (any letter case). An http:// address that does not
// read cleanly (user info, an unexpected character in the host part) counts as not loopback.
// https:// and any other text give false: they send nothing in the clear.
bool sendsKeyInClear(std::string_view address);

// Whether `host` (as a URL gives it: no brackets around IPv6) is this computer.
bool isLoopbackHost(std::string_view host);

}  // namespace lodgera
