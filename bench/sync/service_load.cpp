// The sync service under load: 50 accounts with 3 devices each push and pull at once, for a
// bounded time, against the service on loopback (the same server code the program runs, with
// its real HTTP stack) on each store: SQLite in a temporary folder, and PostgreSQL in a
// throwaway server started for the run (skipped when PostgreSQL is not installed). Both keep
// their durable settings: every acknowledged push is flushed to disk.
//
// Each device loops: push 10 items (half new, half overwriting its earlier ones), then pull
// from its cursor until nothing more waits. Accounts are allowed any number of requests a
// minute, so the figures are the store's and not the request limit's.
//
//   sync.service_<store>_items_per_s: items through the service (pushed and accepted, plus
//                                     pulled) per second
//   sync.service_<store>_requests_per_s
//   sync.service_<store>_p50_ms, _p99_ms: latency of one request as a device sees it
//   sync.service_<store>_errors: requests that failed or were refused (must be 0)
//
//   bench_sync_service [SECONDS]   (10 by default)

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "sqlite_sync_store.h"
#include "support/postgres_cluster.h"
#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync/sync_protocol.h"
#include "sync_server.h"
#include "sync_store.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

constexpr int kAccounts = 50;
constexpr int kDevicesPerAccount = 3;
constexpr int kItemsPerPush = 10;

struct DeviceFigures {
  std::vector<double> latenciesMs;
  long long items = 0;
  long long errors = 0;
};

// A folder of its own under the temporary folder, removed with the object.
struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lodgera-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

void runDevice(int port, const lodgera::SyncIdentity& who, int device, Clock::time_point end, DeviceFigures& out) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30);
  client.set_keep_alive(true);
  const std::string blob = lodgera::base64Encode(lodgera::randomBytes(300));
  std::int64_t cursor = 0;
  const auto call = [&](const char* operation, const Json& body) -> std::optional<Json> {
    const auto start = Clock::now();
    const httplib::Result result = client.Post((std::string("/api/sync/") + operation).c_str(), body.dump(),
                                               "application/json");
    out.latenciesMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!result || result->status != 200) {
      ++out.errors;
      return std::nullopt;
    }
    return Json::parse(result->body, nullptr, false);
  };
  for (int round = 0; Clock::now() < end; ++round) {
    std::vector<lodgera::SyncPushItem> items;
    for (int i = 0; i < kItemsPerPush; ++i) {
      const int number = i % 2 ? round * kItemsPerPush + i : i;
      items.push_back({"d" + std::to_string(device) + "-" + std::to_string(number), round + 1, false, blob});
    }
    if (const std::optional<Json> reply = call("push", lodgera::syncPushRequest(who, items))) {
      out.items += static_cast<long long>((*reply)["accepted"].size());
    }
    for (int page = 0; page < 1000 && Clock::now() < end; ++page) {
      const std::optional<Json> reply = call("pull", lodgera::syncPullRequest(who, cursor));
      if (!reply) break;
      out.items += static_cast<long long>((*reply)["items"].size());
      cursor = (*reply)["seq"].get<std::int64_t>();
      if (!(*reply)["more"].get<bool>()) break;
    }
  }
}

void measure(const char* name, lodgera::SyncStore& store, int seconds) {
  lodgera::SyncServerOptions options;
  lodgera::SyncServer server(store, options);
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&] { server.serve(); });

  std::vector<lodgera::SyncIdentity> devices;
  for (int a = 0; a < kAccounts; ++a) {
    const std::string key = store.addAccount("bench", {std::nullopt, std::nullopt, 1'000'000'000}).key;
    const std::int64_t account = store.findAccount(key)->id;
    store.init(account, "lodgera-stays", "c2FsdA==", "dg==", false);
    for (int d = 0; d < kDevicesPerAccount; ++d) {
      devices.push_back({key, "device-" + std::to_string(a) + "-" + std::to_string(d) + "-0123456789abcdef",
                         "lodgera-stays"});
    }
  }

  std::vector<DeviceFigures> figures(devices.size());
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    threads.emplace_back(runDevice, port, std::cref(devices[i]), static_cast<int>(i % kDevicesPerAccount), end,
                         std::ref(figures[i]));
  }
  for (std::thread& t : threads) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  server.stop();
  serving.join();

  std::vector<double> latencies;
  long long items = 0;
  long long errors = 0;
  for (const DeviceFigures& f : figures) {
    latencies.insert(latencies.end(), f.latenciesMs.begin(), f.latenciesMs.end());
    items += f.items;
    errors += f.errors;
  }
  std::sort(latencies.begin(), latencies.end());
  const auto percentile = [&](double p) {
    return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
  };
  std::printf("sync.service_%s_items_per_s: %.0f items/s\n", name, items / elapsed);
  std::printf("sync.service_%s_requests_per_s: %.0f requests/s\n", name, latencies.size() / elapsed);
  std::printf("sync.service_%s_p50_ms: %.1f ms\n", name, percentile(0.50));
  std::printf("sync.service_%s_p99_ms: %.1f ms\n", name, percentile(0.99));
  std::printf("sync.service_%s_errors: %lld\n", name, errors);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  try {
    {
      TempFolder folder;
      lodgera::SqliteSyncStore store(folder.path / "sync.db");
      measure("sqlite", store, seconds);
    }
    lodgera::test::PostgresCluster cluster(true);
    if (!cluster.running()) {
      std::cerr << "bench_sync_service: no PostgreSQL figures: " << cluster.problem() << '\n';
      return lodgera::test::PostgresCluster::binaries() ? 1 : 0;
    }
    const std::optional<std::string> uri = cluster.createDatabase();
    if (!uri) {
      std::cerr << "bench_sync_service: " << cluster.problem() << '\n';
      return 1;
    }
    const std::unique_ptr<lodgera::SyncStore> store = lodgera::openSyncStore(*uri);
    measure("postgresql", *store, seconds);
  } catch (const std::exception& e) {
    std::cerr << "bench_sync_service: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
