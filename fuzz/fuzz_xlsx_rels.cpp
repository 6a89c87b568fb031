// The workbook relationships part on its own: arbitrary bytes as
// xl/_rels/workbook.xml.rels, searched for the id rId1. Every refusal is an ImportError;
// the target read is clean text, and resolving it as an entry name stays in the archive.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/import_error.h"
#include "exchange/xlsx_archive.h"
#include "exchange/xlsx_parts.h"
#include "xlsx_part_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::string target = lodgera::detail::parseRelationshipTarget(bytes, "rId1");
    // Each byte that is not UTF-8 becomes U+FFFD, three bytes.
    if (target.size() > 3 * size) std::abort();
    lodgera::fuzz::checkText(target);
    const std::string entry = lodgera::resolveWorkbookTarget(target);
    if (entry.rfind("/", 0) == 0 || entry == ".." || entry.rfind("../", 0) == 0) std::abort();
  } catch (const lodgera::ImportError&) {
  }
  return 0;
}
