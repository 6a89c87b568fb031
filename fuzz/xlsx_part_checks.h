#pragma once
// What every text read from a workbook part must be, whatever the part held: well-formed
// UTF-8 without the control characters XML 1.0 cannot carry (so no U+0000 that would cut
// it short). A breach aborts, which libFuzzer reports.
#include <cstdlib>
#include <string_view>

#include "text/utf8.h"

namespace lodgera::fuzz {

inline void checkText(std::string_view text) {
  if (!isValidUtf8(text)) std::abort();
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') std::abort();
  }
  // U+FFFE and U+FFFF are not XML characters either.
  if (text.find("\xEF\xBF\xBE") != std::string_view::npos || text.find("\xEF\xBF\xBF") != std::string_view::npos) {
    std::abort();
  }
}

}  // namespace lodgera::fuzz
