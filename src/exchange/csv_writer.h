#pragma once
#include <chrono>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lodgera {

// One CSV value: a JSON scalar (null, integer, real, text, true/false).
using CsvValue = nlohmann::ordered_json;
using CsvRow = std::vector<CsvValue>;

// The whole CSV file as UTF-8: the byte-order mark, the header line, one line per row,
// every line ended by a single line feed. Rows are written as they are: neither padded
// nor cut to the header's width.
std::string buildCsvText(const CsvRow& header, const std::vector<CsvRow>& rows);

// One cell: null gives the empty text; integers give their digits; reals their shortest
// text (1500.0, 1e+21), empty when not finite; numbers are never guarded or quoted. Any
// other value gives its text, prefixed with an apostrophe when a spreadsheet could take
// it for a formula, and wrapped in double quotes when it holds a quote, comma, CR or LF.
// Objects and arrays, which exports never hold, are written as their compact JSON text.
std::string csvCellText(const CsvValue& value);

// The formula guard and quoting of csvCellText for a text value.
std::string csvTextCell(std::string_view text);

// How a calendar date is written in report cells: YYYY-MM-DD, the year padded to four digits.
std::string csvDateText(std::chrono::year_month_day day);

// The file name offered for a collection's export: the key followed by ".csv".
std::string collectionCsvFileName(std::string_view collectionKey);

// The file name offered for a report's export: the title lower-cased, each run of
// characters other than a-z and 0-9 replaced by one "-", then ".csv".
std::string reportCsvFileName(std::string_view title);

}  // namespace lodgera
