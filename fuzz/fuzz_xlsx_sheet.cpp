// The worksheet part on its own: arbitrary bytes as xl/worksheets/sheet1.xml, with two
// shared strings and a date style to refer to. Every refusal is an ImportError; what is
// read keeps to the row and column limits, has no blank row, and only clean texts; and
// whatever the strict scanner reads, the parser reads the same.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/xlsx_parts.h"
#include "exchange/xlsx_reader.h"
#include "text/trim.h"
#include "xlsx_part_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::vector<std::string> shared = {"zero", "one \xC3\xA9"};
  static const std::vector<bool> dates = {false, true};
  const std::optional<lodgera::ImportRows> scanned =
      lodgera::detail::scanSheetPart(bytes, {shared, dates, (size & 1) != 0});
  try {
    const lodgera::ImportRows rows = lodgera::detail::parseSheetPart(bytes, {shared, dates, (size & 1) != 0});
    if (scanned && *scanned != rows) std::abort();
    if (rows.size() > lodgera::kMaxXlsxRows) std::abort();
    for (const auto& row : rows) {
      if (row.empty() || row.size() > lodgera::kMaxXlsxColumns) std::abort();
      bool blank = true;
      for (const auto& cell : row) {
        lodgera::fuzz::checkText(cell);
        blank = blank && lodgera::isBlankText(cell);
      }
      if (blank) std::abort();
    }
  } catch (const lodgera::ImportError&) {
    if (scanned) std::abort();
  }
  return 0;
}
