#pragma once
#include <string>
#include <string_view>

namespace lodgera {

// `text` (UTF-8) in lower case: the one rule by which names typed in another case compare
// equal, searches match and labels are lowered inside sentences. ASCII, the Latin letters
// with accents (Vietnamese and Turkish included), Greek, Cyrillic, Armenian, Georgian and
// full-width Latin; scripts without case, and malformed bytes, pass unchanged.
std::string lowerText(std::string_view text);

}  // namespace lodgera
