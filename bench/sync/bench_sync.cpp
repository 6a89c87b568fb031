// First join of a whole business: one device turns sync on with the benchmark history and
// pushes every item to a sync service on loopback, then a second, empty device joins and
// pulls them all. Prints the push and pull rates of those two runs (sealing, HTTP, the
// service's database and, for the pull, applying and writing the records) and the time of
// one key derivation, beside the same derivation by OpenSSL's PKCS5_PBKDF2_HMAC (the same
// password, salt, 60,000 rounds of HMAC-SHA-256 and 64 bytes), runs alternating, medians:
//
//   sync.push_items_per_s, sync.pull_items_per_s: items/s
//   sync.derive_ms, sync.derive_openssl_ms: ms
//   sync.derive_ratio: ours over OpenSSL's, the median of the rounds' ratios (above 1: slower)
//
//   bench_sync DATA_FOLDER   (a folder named after the application id, e.g. lodgera-stays)

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "session/app_controller.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "support/run_sync.h"
#include "sync/base64.h"
#include "sync/crypto.h"
#include "session/service_sync_engine.h"
#include "session/sync_client.h"
#include "sync/sync_keys.h"
#include "sync_server.h"
#include "sqlite_sync_store.h"

#ifdef LODGERA_BENCH_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

namespace fs = std::filesystem;
using lodgera::testing::runSync;

// Counts the items that went out and came in.
class CountingClient final : public lodgera::SyncClient {
 public:
  QCoro::Task<lodgera::Json> call(std::string baseAddress, std::string operation, lodgera::Json body) override {
    if (operation == "push") pushed += body["items"].size();
    const bool pull = operation == "pull";
    lodgera::Json reply = co_await SyncClient::call(std::move(baseAddress), std::move(operation), std::move(body));
    if (pull && reply.contains("items")) pulled += reply["items"].size();
    co_return reply;
  }
  QCoro::Task<lodgera::Json> push(std::string baseAddress, const lodgera::SyncIdentity& identity,
                                  const std::vector<lodgera::SyncPushItem>& items) override {
    pushed += items.size();
    co_return co_await SyncClient::push(std::move(baseAddress), identity, items);
  }
  std::size_t pushed = 0;
  std::size_t pulled = 0;
};

struct Device {
  std::unique_ptr<lodgera::AppController> app;
  CountingClient* client = nullptr;
};

Device makeDevice(const fs::path& base, std::shared_ptr<lodgera::SecureStore> secrets) {
  auto definition = lodgera::buildHotelDefinition();
  const std::string id = definition.id;
  auto store = std::make_shared<lodgera::FileStore>(id, [base] { return base; });
  Device device;
  device.app = std::make_unique<lodgera::AppController>(std::move(definition), store);
  auto client = std::make_unique<CountingClient>();
  device.client = client.get();
  device.app->setSyncEngine(std::make_unique<lodgera::ServiceSyncEngine>(
      id, std::make_shared<lodgera::FileStore>(id, [base] { return base; }), std::move(secrets), std::move(client)));
  device.app->setSyncIntervals(3'600'000, 3'600'000);
  return device;
}

double secondsOf(const std::function<void()>& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

template <class Step>
double msOf(Step&& step) {
  const auto start = std::chrono::steady_clock::now();
  step();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

constexpr std::string_view kBenchPassword = "benchmark password";

// Our derivation and, where OpenSSL is at hand, its PKCS5_PBKDF2_HMAC with the same
// parameters, one after the other in each round so both see the same machine load; the first
// round only warms up. False when the two do not derive the same keys.
bool printDerivation() {
  const lodgera::Bytes salt(lodgera::kSyncSaltSize, 0x5a);
  std::vector<double> ours;
  std::vector<double> reference;
  std::vector<double> ratios;  // per round, so a busy stretch of the machine weighs on both sides
  bool same = true;
  for (int round = 0; round <= 9; ++round) {
    lodgera::SyncKeys keys;
    const double oursMs = msOf([&] { keys = lodgera::deriveSyncKeys(kBenchPassword, salt); });
#ifdef LODGERA_BENCH_OPENSSL
    std::array<unsigned char, 64> derived{};
    const double referenceMs = msOf([&] {
      PKCS5_PBKDF2_HMAC(kBenchPassword.data(), static_cast<int>(kBenchPassword.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(lodgera::kSyncKeyIterations), EVP_sha256(),
                        static_cast<int>(derived.size()), derived.data());
    });
    same = same && std::equal(keys.content.begin(), keys.content.end(), derived.begin()) &&
           std::equal(keys.tag.begin(), keys.tag.end(), derived.begin() + 32);
    if (round > 0) {
      reference.push_back(referenceMs);
      ratios.push_back(oursMs / referenceMs);
    }
#endif
    if (round > 0) ours.push_back(oursMs);
  }
  std::printf("sync.derive_ms: %.1f ms\n", median(ours));
#ifdef LODGERA_BENCH_OPENSSL
  if (!same) {
    std::fprintf(stderr, "key derivation differs from OpenSSL's PKCS5_PBKDF2_HMAC\n");
    return false;
  }
  std::printf("sync.derive_openssl_ms: %.1f ms\n", median(reference));
  std::printf("sync.derive_ratio: %.2f\n", median(ratios));
#else
  std::printf("sync.derive_openssl_ms: skipped (built without OpenSSL)\n");
#endif
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication qt(argc, argv);
  if (argc < 2 || fs::absolute(argv[1]).filename() != lodgera::buildHotelDefinition().id) {
    std::fprintf(stderr, "usage: bench_sync DATA_FOLDER (a folder named after the application id)\n");
    return 2;
  }
  const fs::path source = fs::absolute(argv[1]);
  const fs::path work = fs::temp_directory_path() / ("lodgera-bench-sync-" + lodgera::base64UrlEncode(lodgera::randomBytes(6)));
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } cleanup{work};
  // The first device works on a copy, so the benchmark history stays as generated.
  fs::create_directories(work / "first");
  fs::copy(source, work / "first" / source.filename(), fs::copy_options::recursive);
  fs::create_directories(work / "second");

  lodgera::SqliteSyncStore serviceStore(work / "sync.db");
  const std::string account = serviceStore.addAccount().key;
  lodgera::SyncServer server(serviceStore, {});
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&server] { server.serve(); });
  const lodgera::SyncSetup setup{"benchmark password", "http://127.0.0.1:" + std::to_string(port), account, false};

  int status = 0;
  {
    Device first = makeDevice(work / "first", std::make_shared<lodgera::MemorySecureStore>());
    runSync(first.app->startUp());
    std::fprintf(stderr, "pushing the data set from the first device\n");
    runSync(first.app->syncEngine().turnOn(setup));
    const double pushSeconds = secondsOf([&] { runSync(first.app->syncNow()); });

    Device second = makeDevice(work / "second", std::make_shared<lodgera::MemorySecureStore>());
    runSync(second.app->startUp());
    std::fprintf(stderr, "pulling it on the second device\n");
    runSync(second.app->syncEngine().turnOn(setup));
    const double pullSeconds = secondsOf([&] { runSync(second.app->syncNow()); });
    const std::size_t pulled = second.client->pulled;
    std::size_t records = 0;
    for (const auto& c : second.app->definition().collections) records += second.app->database().table(c.key).size();

    const std::string error = first.app->syncEngine().lastError() + second.app->syncEngine().lastError();
    if (!error.empty() || first.client->pushed == 0 || pulled != first.client->pushed ||
        records + 2 != first.client->pushed) {
      std::fprintf(stderr, "sync failed: %s (pushed %zu, pulled %zu)\n", error.c_str(), first.client->pushed, pulled);
      status = 1;
    } else {
      std::fprintf(stderr, "pushed %zu items in %.1f s, pulled %zu items in %.1f s\n", first.client->pushed,
                   pushSeconds, pulled, pullSeconds);
      std::printf("sync.push_items_per_s: %.0f items/s\n", static_cast<double>(first.client->pushed) / pushSeconds);
      std::printf("sync.pull_items_per_s: %.0f items/s\n", static_cast<double>(pulled) / pullSeconds);
    }
  }
  if (!printDerivation()) status = 1;
  server.stop();
  serving.join();
  return status;
}
