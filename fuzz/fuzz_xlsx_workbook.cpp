// The workbook part on its own: arbitrary bytes as xl/workbook.xml. Every refusal is an
// ImportError; the relationship id read is clean text from the part.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/import_error.h"
#include "exchange/xlsx_parts.h"
#include "xlsx_part_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const lodgera::detail::XlsxWorkbook workbook = lodgera::detail::parseWorkbookPart(bytes);
    // Each byte that is not UTF-8 becomes U+FFFD, three bytes.
    if (workbook.relationshipId.size() > 3 * size) std::abort();
    lodgera::fuzz::checkText(workbook.relationshipId);
  } catch (const lodgera::ImportError&) {
  }
  return 0;
}
