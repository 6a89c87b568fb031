// The shared strings part on its own: arbitrary bytes as xl/sharedStrings.xml. Every
// refusal is an ImportError; every string read is clean text; whatever the strict scanner
// reads, the parser reads the same.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/xlsx_parts.h"
#include "xlsx_part_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::vector<std::string>> scanned = lodgera::detail::scanSharedStringsPart(bytes);
  try {
    const std::vector<std::string> strings = lodgera::detail::parseSharedStringsPart(bytes);
    if (scanned && *scanned != strings) std::abort();
    // Each string is an si element: at least four bytes of the part.
    if (strings.size() > size / 4) std::abort();
    for (const std::string& text : strings) lodgera::fuzz::checkText(text);
  } catch (const lodgera::ImportError&) {
    if (scanned) std::abort();
  }
  return 0;
}
