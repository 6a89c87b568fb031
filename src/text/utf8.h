#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lodgera {

// Offset of the first byte that does not start a well-formed UTF-8 sequence (no overlong
// forms, no surrogates, nothing above U+10FFFF, nothing cut off); nothing when all are fine.
std::optional<std::size_t> firstBadUtf8(std::string_view bytes);

// The one check of whether text may enter the store: every reader, door and writer uses it.
bool isValidUtf8(std::string_view bytes);

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t codePoint = 0;  // meaningful only when `valid`
  std::size_t length = 0;  // bytes taken: the whole sequence, or the maximal ill-formed subpart
  bool valid = false;
};

// The character starting at byte `pos` of `text` (pos < text.size()), by the same rule as
// isValidUtf8. A malformed sequence is not valid and takes the bytes of its maximal
// ill-formed subpart (at least one), so a reader stepping by `length` replaces or skips each
// broken run once and never splits a good character after it.
Utf8Char decodeUtf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of code point `cp` (at most U+10FFFF; the caller keeps surrogates out).
void appendUtf8(std::string& out, char32_t cp);

// `bytes` as UTF-8 with every malformed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart). Returns the bytes unchanged when they are already well-formed.
std::string utf8Replacing(std::string_view bytes);

}  // namespace lodgera
