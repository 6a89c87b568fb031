/*
 * Finds and strips white space in UTF-8 text by decoding one character at a time with decodeUtf8
 * and testing its code point against a fixed set.
 */
#include "text/trim.h"

#include "text/utf8.h"

namespace lodgera {
namespace {

bool isWhiteCodePoint(char32_t cp) {
  // U+00A0, the no-break space, counts as white space; U+200B, the zero-width space, is not in the
  // set.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000 || cp == 0xFEFF;
}

}  // namespace

std::size_t whiteSpaceAt(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const Utf8Char c = decodeUtf8(text, pos);
  return c.valid && isWhiteCodePoint(c.codePoint) ? c.length : 0;
}

std::string_view trimWhiteSpace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t n = whiteSpaceAt(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character (at most four bytes).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t n = whiteSpaceAt(text, start);
    // The character must end exactly at end. For "a\xA0" the step back reaches "a", which ends one
    // byte short, so the stray byte stays.
    if (n == 0 || start + n != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool isBlankText(std::string_view text) { return trimWhiteSpace(text).empty(); }

}  // namespace lodgera
