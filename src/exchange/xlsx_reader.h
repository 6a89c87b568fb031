#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/csv_reader.h"

namespace lodgera {

// Most rows a workbook may hold, the header included.
inline constexpr std::size_t kMaxXlsxRows = 200'000;
// Columns a worksheet can address (A to XFD); cells beyond are ignored.
inline constexpr std::size_t kMaxXlsxColumns = 16'384;
// Memory the rows of one workbook may take (32 bytes a cell plus its text), so that a
// small sheet cannot expand into billions of padding cells or copies of a long shared
// string.
inline constexpr std::size_t kMaxXlsxRowBytes = 128u << 20;

// Reads the first worksheet of an XLSX workbook held in `bytes` into rows of cell texts,
// blank rows dropped. Throws ImportError with the user's message for every refusal:
// archive faults, XML that does not parse or declares a DTD or entities, a missing
// workbook or worksheet, more than kMaxXlsxRows rows.
ImportRows readXlsxRows(std::string_view bytes);

// The column of a cell reference: its leading letters as a base-26 number (A is 0, AA is
// 26), nothing when it does not begin with a letter. Long letter runs are capped at a
// value beyond the last column.
std::optional<std::size_t> columnOfReference(std::string_view reference);

// A spreadsheet date serial (days since 1899-12-30, or 1904-01-01 in the 1904 system) as
// the date Y-MM-DD, the time of day dropped; the text unchanged when it is not a finite
// decimal within ±2,958,466.
std::string serialDateText(std::string_view text, bool date1904);

}  // namespace lodgera
