// Starts the real program on a large data folder and reports how long after the process
// started its first dashboard was painted: bench_startup DATA_FOLDER (named lodgera-stays).
// Against it, in the same run and alternating, simdjson's DOM parse of the folder's documents;
// the ratio is the median of the pairs' ratios, as the machine's speed drifts with its load.
#include <simdjson.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The program with its data folder's parent as the data home; the program reports its first
// dashboard frame on stdout and ends. Nothing when it fails or says nothing of the frame.
std::optional<double> startToFirstFrame(const fs::path& dataHome) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  pid_t child = fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    setenv("LODGERA_REPORT_FIRST_DASHBOARD", "1", 1);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(LODGERA_APP_PATH, LODGERA_APP_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  const char* marker = "first dashboard frame: ";
  auto at = text.find(marker);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + std::strlen(marker), nullptr);
}

volatile std::size_t sink = 0;

// Every document of the folder read from disk and parsed into simdjson's DOM.
double simdjsonParseMs(const std::vector<fs::path>& documents) {
  auto start = std::chrono::steady_clock::now();
  simdjson::dom::parser parser;
  for (const auto& path : documents) {
    simdjson::dom::element root;
    if (parser.load(path.string()).get(root)) {
      std::fprintf(stderr, "simdjson could not parse %s\n", path.c_str());
      std::exit(1);
    }
    sink = sink + (root.is_array() ? simdjson::dom::array(root).size() : 1);
  }
  std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  return took.count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_startup DATA_FOLDER (named lodgera-stays)\n");
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  std::vector<fs::path> documents;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".json") documents.push_back(entry.path());
  std::sort(documents.begin(), documents.end());
  if (documents.empty()) {
    std::fprintf(stderr, "no documents in %s\n", folder.c_str());
    return 1;
  }

  constexpr int pairs = 5;
  std::vector<double> app, reference, ratio;
  for (int i = 0; i < pairs; ++i) {
    double r = 0;
    if (i % 2 == 0) r = simdjsonParseMs(documents);
    std::optional<double> a = startToFirstFrame(folder.parent_path());
    if (!a) {
      std::fprintf(stderr, "the program reported no dashboard frame\n");
      return 1;
    }
    if (i % 2 == 1) r = simdjsonParseMs(documents);
    app.push_back(*a);
    reference.push_back(r);
    ratio.push_back(*a / r);
  }
  std::printf("ui.start_to_first_frame_ms: %.0f ms\n", median(app));
  std::printf("ui.start_to_first_frame_simdjson_ms: %.1f ms\n", median(reference));
  std::printf("ui.start_to_first_frame_ratio: %.1f\n", median(ratio));
  return 0;
}
