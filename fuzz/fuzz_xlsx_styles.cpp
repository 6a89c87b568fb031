// The styles part on its own: arbitrary bytes as xl/styles.xml. Every refusal is an
// ImportError; there is one date flag per xf element at most.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/xlsx_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const std::vector<bool> dates = lodgera::detail::parseStylesPart(bytes);
    // Each flag is an xf element: at least five bytes of the part.
    if (dates.size() > size / 5) std::abort();
  } catch (const lodgera::ImportError&) {
  }
  return 0;
}
