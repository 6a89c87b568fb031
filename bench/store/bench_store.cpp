// Loads a data folder through the store, the way start-up does, and prints how long it
// took, the rate over the bytes on disk and the peak memory of the process.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/database_io.h"
#include "hotel/hotel_definition.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_store DATA_FOLDER (a folder named after the application id)\n");
    return 2;
  }
  fs::path folder = fs::absolute(argv[1]);
  auto definition = lodgera::buildHotelDefinition();
  if (folder.filename() != definition.id) {
    std::fprintf(stderr, "the data folder must be named %s\n", definition.id.c_str());
    return 2;
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();

  std::vector<double> runs;
  std::size_t records = 0;
  for (int i = 0; i < 5; ++i) {
    lodgera::FileStore store(definition.id, [base = folder.parent_path()] { return base; });
    auto start = std::chrono::steady_clock::now();
    auto db = lodgera::loadDatabase(store, definition, lodgera::systemClock());
    runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    records = 0;
    for (const auto& c : definition.collections) records += db.table(c.key).size();
  }
  if (records == 0) {
    std::fprintf(stderr, "nothing was loaded from %s\n", folder.c_str());
    return 1;
  }
  std::sort(runs.begin(), runs.end());
  double median = runs[runs.size() / 2];
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("store.load_ms: %.0f ms\n", median);
  std::printf("store.load_mb_per_s: %.1f MB/s\n", (static_cast<double>(bytes) / (1024.0 * 1024.0)) / (median / 1000.0));
  std::printf("store.peak_rss_mb: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::fprintf(stderr, "%zu records, %ju bytes\n", records, bytes);
  return 0;
}
