#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lodgera {

// Text helpers over UTF-8 std::string. None of them throws on malformed input.

// `bytes` as UTF-8 with every malformed sequence replaced by U+FFFD (one per maximal
// ill-formed subpart). Returns the bytes unchanged when they are already well-formed.
std::string utf8Replacing(std::string_view bytes);

// Appends the UTF-8 form of code point `cp`.
void appendUtf8(std::string& out, std::uint32_t cp);

// Each byte as the code point of the same value.
std::string latin1ToUtf8(std::string_view bytes);

// Little-endian UTF-16 code units from byte pairs (a trailing odd byte is ignored);
// an unpaired surrogate becomes U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);

// Decodes an imported text file: after an FF FE mark as UTF-16LE; otherwise, without a
// leading EF BB BF mark, as UTF-8 when the bytes are well-formed and as Latin-1 when not.
std::string decodeTextFile(std::string_view bytes);

// Byte length of the white-space code point starting at `pos` (the Unicode White_Space
// set plus U+FEFF), 0 when there is none.
std::size_t whiteSpaceAt(std::string_view text, std::size_t pos);

// `text` without leading and trailing white space (as whiteSpaceAt defines it).
std::string_view trimWhiteSpace(std::string_view text);

// True when `text` is empty or white space only.
bool isBlankText(std::string_view text);

}  // namespace lodgera
