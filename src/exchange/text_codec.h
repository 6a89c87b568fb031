#pragma once
#include <string>
#include <string_view>

namespace lodgera {

// Decoding of imported text files into UTF-8 std::string. None of them throws on malformed
// input.

// Each byte as the code point of the same value.
std::string latin1ToUtf8(std::string_view bytes);

// Little-endian UTF-16 code units from byte pairs (a trailing odd byte is ignored);
// an unpaired surrogate becomes U+FFFD.
std::string utf16leToUtf8(std::string_view bytes);

// Decodes an imported text file: after an FF FE mark as UTF-16LE; otherwise, without a
// leading EF BB BF mark, as UTF-8 when the bytes are well-formed and as Latin-1 when not.
std::string decodeTextFile(std::string_view bytes);
// The same decoding without a copy where none is needed: well-formed UTF-8 is returned as a
// view into `bytes` (past the mark); other text is decoded into `storage` and viewed there.
std::string_view decodeTextFile(std::string_view bytes, std::string& storage);

}  // namespace lodgera
