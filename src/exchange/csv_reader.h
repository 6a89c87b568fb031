#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lodgera {

// Rows of cell texts in file order; rows may differ in length, blank rows never appear.
using ImportRows = std::vector<std::vector<std::string>>;

// Most rows an import may hold, the header included, for delimited text; a workbook holds
// one fewer.
inline constexpr std::size_t kMaxTextImportRows = 200'001;

// The separator of a delimited text: the most frequent of comma, semicolon and tab outside
// quotes in the first 8 lines; ties go to comma, then semicolon, then tab.
char detectSeparator(std::string_view text);

// Parses decoded delimited text in one pass with the detected separator. Cells are not
// trimmed; a row ending in CR LF loses the CR; rows whose cells are all blank are dropped;
// an unterminated quote runs to the end. Throws ImportError when more than
// kMaxTextImportRows rows would be kept.
ImportRows parseCsv(std::string_view text);

}  // namespace lodgera
