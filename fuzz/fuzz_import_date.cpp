// Date reading of imported cells: never crashes, and every date it gives is a real day
// within the accepted years.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/import_date.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto order : {lodgera::DateOrder::automatic, lodgera::DateOrder::dayFirst, lodgera::DateOrder::monthFirst}) {
    const auto date = lodgera::parseImportDate(text, order);
    if (date && (!date->ok() || int(date->year()) < 1000 || int(date->year()) > 9999)) std::abort();
  }
  return 0;
}
