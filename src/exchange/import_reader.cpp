/*
 * Turns a picked import file into rows of cells. It refuses empty or oversized bytes and sends ZIP
 * content, or an .xlsx or .xlsm name, to the workbook reader. It refuses a legacy .xls name, and
 * otherwise decodes the bytes as text and parses them as CSV.
 */
#include "exchange/import_reader.h"

#include <string>

#include "exchange/import_error.h"
#include "exchange/text_codec.h"
#include "exchange/xlsx_reader.h"

namespace lodgera {
namespace {

// Folds only ASCII A-Z in the name's tail, so lowerSuffix must already be lower-case: "Data.XLSX"
// matches ".xlsx".
bool endsWithNoCase(std::string_view name, std::string_view lowerSuffix) {
  if (name.size() < lowerSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - lowerSuffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = (tail[i] >= 'A' && tail[i] <= 'Z') ? static_cast<char>(tail[i] - 'A' + 'a') : tail[i];
    if (c != lowerSuffix[i]) return false;
  }
  return true;
}

}  // namespace

// An unknown size passes here; readImportFile checks the real byte count again.
void checkPickedFileSize(std::optional<std::uint64_t> reportedSize) {
  if (reportedSize && *reportedSize > kMaxPickedFileBytes) throw ImportError("The file is larger than 15 MB.");
}

ImportRows readImportFile(std::string_view name, std::string_view bytes) {
  if (bytes.empty()) throw ImportError("The file is empty.");
  if (bytes.size() > kMaxPickedFileBytes) throw ImportError("The file is larger than 15 MB.");
  // Content wins over the name: a workbook saved as .csv is still read as a workbook.
  const bool looksLikeZip = bytes.size() >= 5 && bytes[0] == 'P' && bytes[1] == 'K';
  // The ZIP test runs before the .xls refusal, so a .xls name over "PK" bytes is read as a
  // workbook; ".xlsx" never ends in ".xls".
  if (endsWithNoCase(name, ".xlsx") || endsWithNoCase(name, ".xlsm") || looksLikeZip) return readXlsxRows(bytes);
  if (endsWithNoCase(name, ".xls")) {
    throw ImportError("Old .xls files are not supported. Save the file as .xlsx or .csv.");
  }
  std::string decoded;
  return parseCsv(decodeTextFile(bytes, decoded));
}

}  // namespace lodgera
