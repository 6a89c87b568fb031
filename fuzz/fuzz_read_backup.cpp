// Restore's reader on arbitrary bytes: UTF-8 check, JSON parsing, the tag, counters and
// tables. Whatever it accepts must write out as a backup that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/user_error.h"
#include "hotel/hotel_definition.h"
#include "transfer/backup.h"

using namespace lodgera;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const AppDefinition definition = buildHotelDefinition();
  static const FixedClock clock(std::chrono::year{2025} / 3 / 10);
  std::string text;
  try {
    RecordDatabase restored = readBackup(definition, std::string_view(reinterpret_cast<const char*>(data), size), clock);
    text = backupText(definition, restored);
  } catch (const UserError&) {
    return 0;
  }
  // Outside the try: refusing our own output is a fault.
  RecordDatabase again = readBackup(definition, text, clock);
  if (backupText(definition, again) != text) std::abort();
  return 0;
}
