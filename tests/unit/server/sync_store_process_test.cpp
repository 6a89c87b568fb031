// The real program on each store: the admin commands on accounts, and a hard kill during
// concurrent pushes.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "server_process.h"
#include "store_backends.h"
#include "sync/setup_code.h"
#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

namespace lodgera {
namespace {

using test::post;
using test::ProgramRun;
using test::runProgram;
using test::ServerProcess;

template <typename Backend>
class SyncStoreProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { LODGERA_REQUIRE_BACKEND(backend_); }

  // The program with the store's own arguments in front of `args`.
  ProgramRun command(const std::vector<std::string>& args) {
    std::vector<std::string> all = backend_.storeArguments();
    all.insert(all.end(), args.begin(), args.end());
    return runProgram(all);
  }

  std::unique_ptr<ServerProcess> serve() {
    std::vector<std::string> args = backend_.storeArguments();
    args.insert(args.end(), {"--listen", "127.0.0.1:0", "serve"});
    return std::make_unique<ServerProcess>(args);
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  Backend backend_;
};

TYPED_TEST_SUITE(SyncStoreProcessTest, test::StoreBackends, test::BackendNames);

TYPED_TEST(SyncStoreProcessTest, AccountCommandsChangeWhatTheRunningServiceAccepts) {
  // A setup code must not carry the key in the clear: refused before any account is made.
  EXPECT_EQ(this->command({"add-account", "--address", "http://sync.example.com"}).status, 2);
  const ProgramRun added = this->command({"add-account", "--name", "Seaside Inn", "--address", "https://sync.example.com"});
  ASSERT_EQ(added.status, 0);
  const std::vector<std::string> printed = this->lines(added.out);
  ASSERT_EQ(printed.size(), 2u);
  const std::string key = printed[0];
  EXPECT_EQ(key.size(), 43u);
  const SetupCodeAccount code = readSetupCode(printed[1]);
  EXPECT_EQ(code.address, "https://sync.example.com");
  EXPECT_EQ(code.key, key);

  const ProgramRun listed = this->command({"list-accounts"});
  ASSERT_EQ(listed.status, 0);
  ASSERT_EQ(this->lines(listed.out).size(), 2u) << listed.out;
  EXPECT_EQ(this->lines(listed.out)[1].rfind("1\tactive\t0\t0\t5000000 (default)\t", 0), 0u) << listed.out;
  EXPECT_NE(listed.out.find("\tSeaside Inn"), std::string::npos);
  EXPECT_EQ(listed.out.find(key), std::string::npos);

  std::unique_ptr<ServerProcess> server = this->serve();
  const std::optional<int> port = server->port();
  ASSERT_TRUE(port.has_value());
  httplib::Client client("127.0.0.1", *port);
  client.set_read_timeout(10);
  const auto status = [&](const std::string& accountKey) {
    return post(client, "state", syncRequest({accountKey, "device-0123456789abcdefghij", "lodgera-stays"})).status;
  };
  EXPECT_EQ(status(key), 200);

  const ProgramRun rotated = this->command({"rotate-key", "1"});
  ASSERT_EQ(rotated.status, 0);
  const std::string newKey = this->lines(rotated.out).at(0);
  EXPECT_EQ(status(key), 401);
  EXPECT_EQ(status(newKey), 200);

  // A second account allowed two requests a minute: the third is told to wait, with the
  // message the app shows; the first account is not affected.
  const std::string limitedKey = this->lines(this->command({"add-account"}).out).at(0);
  ASSERT_EQ(this->command({"set-limit", "2", "--rpm", "2"}).status, 0);
  EXPECT_EQ(status(limitedKey), 200);
  EXPECT_EQ(status(limitedKey), 200);
  const httplib::Result limited =
      client.Post("/api/sync/state", syncRequest({limitedKey, "device-0123456789abcdefghij", "lodgera-stays"}).dump(),
                  "application/json");
  ASSERT_TRUE(limited);
  EXPECT_EQ(limited->status, 429);
  const int retryAfter = std::atoi(limited->get_header_value("Retry-After").c_str());
  EXPECT_GE(retryAfter, 1);
  EXPECT_LE(retryAfter, 60);
  EXPECT_NE(limited->body.find(kSyncLimited), std::string::npos) << limited->body;
  EXPECT_EQ(status(newKey), 200);
  const std::vector<std::string> rows = this->lines(this->command({"list-accounts"}).out);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].rfind("2\tactive\t0\t0\t5000000 (default)\t4294967296 (default)\t2\t", 0), 0u) << rows[2];
  ASSERT_EQ(this->command({"revoke-account", "1"}).status, 0);
  EXPECT_EQ(status(newKey), 401);
  EXPECT_NE(this->command({"list-accounts"}).out.find("1\trevoked\t"), std::string::npos);

  // Unknown accounts and bad values.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"rotate-key", "9"}, {"revoke-account", "9"}, {"set-limit", "9", "--items", "5"}}) {
    EXPECT_EQ(this->command(args).status, 1) << args[0];
  }
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"rotate-key"}, {"set-limit", "1"}, {"set-limit", "1", "--items", "0"}, {"set-limit", "1", "--bytes", "-5"},
           {"revoke-account", "x1"}, {"list-accounts", "--name", "x"}}) {
    EXPECT_EQ(this->command(args).status, 2) << args[0];
  }
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

// The service killed outright while devices push at once: after a restart every push it
// acknowledged is there, once, in rising order.
TYPED_TEST(SyncStoreProcessTest, KillDuringConcurrentPushesLosesNoAcknowledgedItem) {
  const ProgramRun added = this->command({"add-account"});
  ASSERT_EQ(added.status, 0);
  const SyncIdentity who{this->lines(added.out).at(0), "device-0123456789abcdefghij", "lodgera-stays"};

  std::unique_ptr<ServerProcess> server = this->serve();
  std::optional<int> port = server->port();
  ASSERT_TRUE(port.has_value());
  {
    httplib::Client client("127.0.0.1", *port);
    ASSERT_EQ(post(client, "init", syncInitRequest(who, "c2FsdA==", "dg==", false)).status, 200);
  }

  constexpr int kDevices = 6;
  std::mutex mutex;
  std::map<std::string, std::int64_t> acknowledged;  // tag -> rev
  std::atomic<int> pushes{0};
  std::vector<std::thread> devices;
  for (int d = 0; d < kDevices; ++d) {
    devices.emplace_back([&, d] {
      httplib::Client client("127.0.0.1", *port);
      client.set_read_timeout(10);
      for (int batch = 0;; ++batch) {
        std::vector<SyncPushItem> items;
        for (int i = 0; i < 20; ++i) {
          // Half the tags are new, half overwrite the device's earlier ones with a higher rev.
          const std::string tag = "d" + std::to_string(d) + "-" + std::to_string(i % 2 ? batch * 20 + i : i);
          items.push_back({tag, batch + 1, false, std::string(200, 'a' + i)});
        }
        const test::Reply reply = post(client, "push", syncPushRequest(who, items));
        if (reply.status != 200) return;  // the service is gone
        std::lock_guard lock(mutex);
        for (const auto& tag : reply.body["accepted"]) acknowledged[tag.get<std::string>()] = batch + 1;
        ++pushes;
      }
    });
  }
  // Let the pushes run, then kill the service in the middle of them.
  const auto deadline = test::Clock::now() + std::chrono::seconds(20);
  while (pushes < 60 && test::Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(server->stop(SIGKILL), 128 + SIGKILL);
  for (std::thread& t : devices) t.join();
  ASSERT_GE(pushes, 60);

  server = this->serve();
  port = server->port();
  ASSERT_TRUE(port.has_value());
  httplib::Client client("127.0.0.1", *port);
  client.set_read_timeout(30);
  std::map<std::string, std::int64_t> stored;
  std::int64_t since = 0;
  std::int64_t lastSeq = 0;
  for (bool more = true; more;) {
    const test::Reply reply = post(client, "pull", syncPullRequest(who, since));
    ASSERT_EQ(reply.status, 200);
    for (const auto& item : reply.body["items"]) {
      // An overwritten item moved to a later number, so numbers rise but may skip.
      ASSERT_GT(item["seq"].get<std::int64_t>(), lastSeq);
      lastSeq = item["seq"];
      EXPECT_TRUE(stored.emplace(item["k"].get<std::string>(), item["rev"].get<std::int64_t>()).second);
    }
    since = reply.body["seq"];
    more = reply.body["more"];
  }
  for (const auto& [tag, rev] : acknowledged) {
    const auto found = stored.find(tag);
    ASSERT_NE(found, stored.end()) << "acknowledged and lost: " << tag;
    EXPECT_GE(found->second, rev) << tag;
  }
  // The service goes on numbering after the restart.
  const test::Reply after = post(client, "push", syncPushRequest(who, {{"after-restart", 1, false, "b"}}));
  EXPECT_EQ(after.body["seq"], since + 1);
  EXPECT_EQ(server->stop(SIGTERM), 0);
}

}  // namespace
}  // namespace lodgera
