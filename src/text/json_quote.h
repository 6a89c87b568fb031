#pragma once
#include <string>
#include <string_view>

namespace lodgera {

// Appends `text` as a JSON string in the form the JSON library writes it: quotes, backslashes and
// control characters escaped (the short escapes where JSON has them, \u00XX for the rest),
// everything else, UTF-8 included, as it is. The caller has checked that `text` is valid UTF-8.
void appendJsonQuoted(std::string& out, std::string_view text);

}  // namespace lodgera
