#pragma once
#include <string>
#include <string_view>

namespace lodgera {

// `text` (UTF-8) as searches compare it: lower case (lowerText), letters with accents or
// other marks reduced to their base letter ("Zoë" and "zoe", "Müller" and "muller", "Đặng"
// and "dang"), ß as "ss", æ and œ as "ae" and "oe", full-width Latin letters and digits as
// plain ones, and combining marks dropped. Other scripts and malformed bytes pass unchanged.
std::string foldForSearch(std::string_view text);

}  // namespace lodgera
