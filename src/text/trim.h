#pragma once
#include <cstddef>
#include <string_view>

namespace lodgera {

// The one rule of what counts as white space in text from people and files: the Unicode
// White_Space set (ASCII spaces and line breaks, NEL, no-break spaces, the typographic and
// ideographic spaces, line and paragraph separators) plus U+FEFF, which editors and
// spreadsheets leave at the start of a text. Malformed UTF-8 is never white space.

// Byte length of the white-space character starting at byte `pos` of `text`; 0 when there
// is none there (or `pos` is at or past the end).
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);

// `text` without leading and trailing white space. Broken bytes at either end stay: they
// are not white space, and cutting into them would change what the text holds.
std::string_view trimWhiteSpace(std::string_view text);

// True when `text` is empty or white space only.
bool isBlankText(std::string_view text);

}  // namespace lodgera
