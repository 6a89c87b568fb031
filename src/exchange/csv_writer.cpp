/*
 * Writes comma-separated text with "\n" line ends, behind a UTF-8 byte order mark. Each value
 * becomes cell text by its JSON type. Text is prefixed with an apostrophe when it would start a
 * formula, and quoted when it holds a quote, comma, CR or LF. Also derives file names for exported
 * collections and reports.
 */
#include "exchange/csv_writer.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "exchange/number_text.h"

namespace lodgera {
namespace {

void appendLine(std::string& out, const CsvRow& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += csvCellText(row[i]);
  }
  out.push_back('\n');
}

bool startsLikeFormula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string buildCsvText(const CsvRow& header, const std::vector<CsvRow>& rows) {
  // The byte order mark lets spreadsheet programs read the file as UTF-8.
  std::string out = "\xEF\xBB\xBF";
  appendLine(out, header);
  for (const CsvRow& row : rows) appendLine(out, row);
  return out;
}

std::string csvCellText(const CsvValue& value) {
  switch (value.type()) {
    case CsvValue::value_t::null:
    case CsvValue::value_t::discarded:
      return {};
    case CsvValue::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case CsvValue::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case CsvValue::value_t::number_float:
      return realNumberText(value.get<double>());
    case CsvValue::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case CsvValue::value_t::string:
      return csvTextCell(value.get_ref<const std::string&>());
    default:
      // Arrays and objects are written as compact JSON; invalid UTF-8 is replaced rather than
      // thrown on.
      return csvTextCell(value.dump(-1, ' ', false, CsvValue::error_handler_t::replace));
  }
}

std::string csvTextCell(std::string_view text) {
  std::string cell;
  // A leading =, +, -, @, tab or CR makes spreadsheets evaluate the cell; plain signed
  // numbers stay as they are so that they still read as numbers.
  if (startsLikeFormula(text) && !parseDecimalReal(text)) cell.push_back('\'');
  cell.append(text);
  if (cell.find_first_of("\",\r\n") == std::string::npos) return cell;
  // Example: He said "hi", becomes "He said ""hi""," inside quotes.
  std::string quoted = "\"";
  for (const char c : cell) {
    if (c == '"') quoted.push_back('"');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string csvDateText(std::chrono::year_month_day day) {
  char buffer[32];
  const int year = static_cast<int>(day.year());
  // The sign is printed outside the padded number. Example: 5 March 2026 gives "2026-03-05", and
  // year -44 gives "-0044-…".
  std::snprintf(buffer, sizeof buffer, year < 0 ? "-%04d-%02u-%02u" : "%04d-%02u-%02u", year < 0 ? -year : year,
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buffer;
}

std::string collectionCsvFileName(std::string_view collectionKey) {
  return std::string(collectionKey) + ".csv";
}

// Example: "Occupancy by Month" gives "occupancy-by-month.csv". Each run of other bytes, including
// non-ASCII ones, becomes one "-", so " Q1 " gives "-q1-.csv".
std::string reportCsvFileName(std::string_view title) {
  std::string stem;
  bool inRun = false;
  for (const char raw : title) {
    char c = raw;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      stem.push_back(c);
      inRun = false;
    } else if (!inRun) {
      stem.push_back('-');
      inRun = true;
    }
  }
  return stem + ".csv";
}

}  // namespace lodgera
