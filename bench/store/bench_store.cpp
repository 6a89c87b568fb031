// Loads a data folder through the store, the way start-up does, side by side with two
// references doing the same work on the same files: simdjson's DOM parse (in this process)
// and Python's json.load (a child process, its start-up taken off with a run that only
// starts). Runs alternate; each ratio is the median of the ratios of one run's pair, so a
// machine whose speed drifts with load still compares like with like. The peak memory is
// that of a child process that does nothing but load the folder once.
// The ratios compare processor time (this thread's for the two in-process loads, the child's
// user and system time for Python): on a machine shared with other work, wall time mostly
// measures the wait for a processor. The wall-time ratios are printed beside them.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/database_io.h"
#include "hotel/hotel_definition.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_usec) / 1000.0; }

// Wall and processor time of one piece of work.
struct Timed {
  double wall = 0;
  double cpu = 0;
};
template <class Work>
Timed timed(Work&& work) {
  auto start = Clock::now();
  double cpu = threadCpuMs();
  work();
  return {msSince(start), threadCpuMs() - cpu};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

lodgera::RecordDatabase loadOnce(const fs::path& folder, const lodgera::AppDefinition& definition) {
  lodgera::FileStore store(definition.id, [base = folder.parent_path()] { return base; });
  return lodgera::loadDatabase(store, definition, lodgera::systemClock());
}

std::size_t recordCount(const lodgera::RecordDatabase& db, const lodgera::AppDefinition& definition) {
  std::size_t records = 0;
  for (const auto& c : definition.collections) records += db.table(c.key).size();
  return records;
}

// The DOM of every document, from reading the file to the finished tree; returns the
// number of top-level array elements, so the work cannot be skipped.
std::size_t simdjsonOnce(const std::vector<std::string>& files) {
  simdjson::dom::parser parser;
  std::size_t elements = 0;
  for (const auto& file : files) {
    simdjson::padded_string text;
    if (simdjson::padded_string::load(file).get(text)) throw std::runtime_error("simdjson could not read " + file);
    simdjson::dom::element doc;
    if (parser.parse(text).get(doc)) throw std::runtime_error("simdjson refused " + file);
    simdjson::dom::array array;
    if (!doc.get_array().get(array)) elements += array.size();
  }
  return elements;
}

// Runs a child to its end; returns its wall and processor time in ms and its peak memory in KiB.
struct ChildRun {
  double ms = 0;
  double cpuMs = 0;
  long maxRssKiB = 0;
};
ChildRun runChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto start = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
    throw std::runtime_error("could not start " + args[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " failed");
  return {msSince(start), ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_maxrss};
}

constexpr const char* pythonLoad =
    "import json,sys\nfor p in sys.argv[1:]:\n    with open(p, encoding='utf-8') as f: json.load(f)\n";
constexpr const char* pythonStart = "import json,sys\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load-only") == 0) {
    // The child whose peak memory is measured: one load and nothing else.
    auto definition = lodgera::buildHotelDefinition();
    return recordCount(loadOnce(fs::absolute(argv[2]), definition), definition) > 0 ? 0 : 1;
  }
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
  // The documents a start-up reads: settings, counters and one per collection.
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  std::vector<std::string> names{"settings", "counters"};
  for (const auto& c : definition.collections) names.push_back(c.key);
  for (const auto& name : names) {
    fs::path file = folder / (name + ".json.json");
    if (!fs::exists(file)) continue;
    files.push_back(file.string());
    bytes += fs::file_size(file);
  }

  try {
    std::vector<double> ours, teardown, simd, python, vsSimd, vsPython, wallVsSimd, wallVsPython;
    std::size_t records = 0, elements = 0;
    std::vector<std::string> pythonArgs{"python3", "-c", pythonLoad};
    std::vector<std::string> startArgs{"python3", "-c", pythonStart};
    pythonArgs.insert(pythonArgs.end(), files.begin(), files.end());
    startArgs.insert(startArgs.end(), files.begin(), files.end());
    for (int i = 0; i < 7; ++i) {
      std::optional<lodgera::RecordDatabase> db;
      // The load alone: freeing the database afterwards is not part of it.
      Timed a = timed([&] { db.emplace(loadOnce(folder, definition)); });
      records = recordCount(*db, definition);
      teardown.push_back(timed([&] { db.reset(); }).cpu);
      Timed b = timed([&] { elements = simdjsonOnce(files); });
      ChildRun started = runChild(startArgs);
      ChildRun loaded = runChild(pythonArgs);
      Timed c{std::max(loaded.ms - started.ms, 0.001), std::max(loaded.cpuMs - started.cpuMs, 0.001)};
      ours.push_back(a.cpu);
      simd.push_back(b.cpu);
      python.push_back(c.cpu);
      vsSimd.push_back(a.cpu / b.cpu);
      vsPython.push_back(a.cpu / c.cpu);
      wallVsSimd.push_back(a.wall / b.wall);
      wallVsPython.push_back(a.wall / c.wall);
    }
    if (records == 0) {
      std::fprintf(stderr, "nothing was loaded from %s\n", folder.c_str());
      return 1;
    }
    ChildRun peak = runChild({fs::read_symlink("/proc/self/exe").string(), "--load-only", folder.string()});
    const double mib = 1024.0 * 1024.0;
    const double docsMb = static_cast<double>(bytes) / mib;
    const double peakMb = static_cast<double>(peak.maxRssKiB) / 1024.0;
    std::printf("store.load_ms: %.0f ms\n", median(ours));
    std::printf("store.teardown_ms: %.0f ms\n", median(teardown));
    std::printf("store.load_mb_per_s: %.1f MB/s\n", docsMb / (median(ours) / 1000.0));
    std::printf("store.simdjson_dom_ms: %.1f ms\n", median(simd));
    std::printf("store.python_json_load_ms: %.0f ms\n", median(python));
    std::printf("store.load_vs_simdjson_ratio: %.2f\n", median(vsSimd));
    std::printf("store.load_vs_python_ratio: %.2f\n", median(vsPython));
    std::printf("store.load_vs_simdjson_wall_ratio: %.2f\n", median(wallVsSimd));
    std::printf("store.load_vs_python_wall_ratio: %.2f\n", median(wallVsPython));
    std::printf("store.peak_rss_mb: %.0f MB\n", peakMb);
    std::printf("store.docs_mb: %.1f MB\n", docsMb);
    std::printf("store.peak_rss_vs_docs_ratio: %.2f\n", peakMb / docsMb);
    std::fprintf(stderr, "%zu records (%zu array elements), %ju bytes; MB here are 2^20 bytes; times are processor time; simdjson kernel %s\n",
                 records, elements, bytes, simdjson::get_active_implementation()->name().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_store: %s\n", e.what());
    return 1;
  }
  return 0;
}
