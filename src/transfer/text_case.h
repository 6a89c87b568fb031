#pragma once
#include <string>
#include <string_view>

namespace lodgera {

// `text` (UTF-8) in lower case, for comparing names typed in another case: ASCII, the Latin
// letters with accents (Vietnamese and Turkish included), Greek, Cyrillic, Armenian,
// Georgian and full-width Latin. Other characters, and malformed bytes, pass unchanged.
std::string lowerText(std::string_view text);

}  // namespace lodgera
