// Reads the generated import files to rows and prints, one figure a line:
//   import.<name>_rows_per_s: <value> rows/s
//   import.peak_rss_mb: <value> MB
// Usage: bench_import_read [DATA_DIR]; by default the folder the build wrote the files to.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "exchange/import_error.h"
#include "exchange/import_reader.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Best of a few runs, so that a busy machine disturbs the figure less.
double rowsPerSecond(const std::string& name, const std::string& bytes) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const lodgera::ImportRows rows = lodgera::readImportFile(name, bytes);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::max(best, static_cast<double>(rows.size()) / took.count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::cerr << "usage: bench_import_read [DATA_DIR]\n";
    return 2;
  }
  const std::string dir = argc == 2 ? argv[1] : LODGERA_IMPORT_BENCH_DIR;
  const struct {
    const char* figure;
    const char* file;
  } inputs[] = {{"csv_bookings", "bookings.csv"},
                {"xlsx_bookings", "bookings.xlsx"},
                {"xlsx_two_columns", "two-columns.xlsx"}};
  try {
    for (const auto& input : inputs) {
      const std::string bytes = readFile(dir + "/" + input.file);
      std::printf("import.%s_rows_per_s: %.0f rows/s\n", input.figure, rowsPerSecond(input.file, bytes));
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::cerr << "bench_import_read: " << error.what() << "\n";
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("import.peak_rss_mb: %.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
