#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/database_io.h"
#include "hotel/hotel_definition.h"

using namespace lodgera;
namespace fs = std::filesystem;

// The full benchmark history (145,030 records, four documents near the size limit), made by
// the benchmark's own generator, loads and is written back byte for byte: the record layout
// and the direct reader lose or reorder nothing, on the largest documents the store allows.
TEST(HistoryRoundTrip, EveryDocumentIsWrittenBackByteForByte) {
  const AppDefinition definition = buildHotelDefinition();
  const fs::path base = fs::temp_directory_path() / ("lodgera-history-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path folder = base / definition.id;
  const std::string command =
      "python3 '" LODGERA_SOURCE_DIR "/bench/generate_history.py' '" + folder.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  FileStore store(definition.id, [base] { return base; });
  RecordDatabase loaded = loadDatabase(store, definition, systemClock());
  std::size_t records = 0;
  for (const auto& c : definition.collections) {
    SCOPED_TRACE(c.key);
    auto stored = store.readText(c.key + ".json");
    ASSERT_TRUE(stored);
    EXPECT_GT(stored->size(), c.key == "rooms" ? 0u : 8000000u);
    EXPECT_TRUE(documentText(loaded, c.key) == *stored);  // EXPECT_EQ would print 8 MB on failure
    records += loaded.table(c.key).size();
  }
  EXPECT_EQ(records, 145030u);
  EXPECT_EQ(documentText(loaded, "_settings"), store.readText("settings.json"));
  EXPECT_EQ(documentText(loaded, "_counters"), store.readText("counters.json"));
  fs::remove_all(base);
}
