#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "server_test_support.h"
#include "sync/sync_protocol.h"

namespace lodgera {
namespace {

using test::post;
using test::runToEnd;
using test::ServerProcess;

TEST(SyncServerProcess, AddAccountServeAndStopOnSignals) {
  test::TempFolder folder;
  const std::string db = (folder.path() / "sync.db").string();
  const std::optional<std::string> printed = runToEnd({"--db", db, "add-account"});
  ASSERT_TRUE(printed.has_value());
  const std::string key = printed->substr(0, printed->find('\n'));
  EXPECT_EQ(key.size(), 43u);  // 32 random bytes, URL-safe Base64
  EXPECT_EQ(runToEnd({"--listen", "127.0.0.1:notaport"}), std::nullopt);

  // The account and what it pushed outlive the process.
  const SyncIdentity who{key, "device-0123456789abcdefghij", "lodgera-stays"};
  for (const int signal : {SIGTERM, SIGINT}) {
    ServerProcess server({"--db", db, "--listen", "127.0.0.1:0"});
    const std::optional<int> port = server.port();
    ASSERT_TRUE(port.has_value());
    httplib::Client client("127.0.0.1", *port);
    client.set_read_timeout(10);
    if (signal == SIGTERM) {
      EXPECT_EQ(post(client, "init", syncInitRequest(who, "c2FsdA==", "dg==", false)).status, 200);
      EXPECT_EQ(post(client, "push", syncPushRequest(who, {{"t", 1, false, "b"}})).status, 200);
    } else {
      const test::Reply pull = post(client, "pull", syncPullRequest(who, 0));
      EXPECT_EQ(pull.status, 200);
      EXPECT_EQ(pull.body["items"].size(), 1u);
    }
    EXPECT_EQ(post(client, "state", syncRequest({"unknown", "d", "a"})).status, 401);
    EXPECT_EQ(server.stop(signal), 0);
  }
}

// The most memory the process has held at once, in kB (VmHWM).
long peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Bodies that made the old service hold many times their size: a chunked body of 150 MB
// (600 MB before its 401) and 8 MB of nested or many small JSON values (up to 300 MB). The
// service's peak memory is read from the kernel before and after.
TEST(SyncServerProcess, HostileBodiesDoNotMultiplyMemory) {
  test::TempFolder folder;
  // Under AddressSanitizer freed memory is held back to catch late uses, which would count as
  // held here; the service under test frees at once (the test's own options are read already).
  setenv("ASAN_OPTIONS", "quarantine_size_mb=0", 1);
  ServerProcess server({"--db", (folder.path() / "sync.db").string(), "--listen", "127.0.0.1:0"});
  unsetenv("ASAN_OPTIONS");
  const std::optional<int> port = server.port();
  ASSERT_TRUE(port.has_value());
  httplib::Client client("127.0.0.1", *port);
  client.set_read_timeout(20);
  client.set_write_timeout(20);
  const SyncIdentity nobody{"no-such-key", "device-0123456789abcdefghij", "lodgera-stays"};
  EXPECT_EQ(post(client, "state", syncRequest(nobody)).status, 401);
  const long before = peakKb(server.pid());
  ASSERT_GT(before, 0);

  {
    test::RawConnection c(*port);
    ASSERT_TRUE(c.send("POST /api/sync/push HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
    constexpr std::size_t kTotal = 150u << 20;
    const std::size_t sent = c.sendRepeatedlyUntilAnswered(chunk, kTotal, std::chrono::seconds(20));
    c.receive(3000, true);
    EXPECT_EQ(c.status(), 413);
    EXPECT_LT(sent, kTotal / 4) << "the service read on past its limit";
  }

  const std::string start = R"({"account":"no-such-key","app":"lodgera-stays","pad":)";
  const std::size_t room = (8u << 20) - start.size() - 1;
  const std::string nested = start + std::string(room / 2, '[') + std::string(room / 2, ']') + "}";
  const auto begin = test::Clock::now();
  EXPECT_EQ(post(client, "state", nested).status, 400);
  EXPECT_LT(test::Clock::now() - begin, std::chrono::seconds(3));
  std::string wide = start + "[0";
  while (wide.size() + 3 < (8u << 20)) wide += ",0";
  wide += "]}";
  EXPECT_EQ(post(client, "state", wide).status, 401);

  // The body itself is 8 MB and is read into one text that grows by doubling.
  const long grown = peakKb(server.pid()) - before;
  EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " kB";
  EXPECT_EQ(server.stop(SIGTERM), 0);
}

TEST(SyncServerProcess, HelpNamesEveryLimit) {
  const std::optional<std::string> help = runToEnd({"--help"});
  ASSERT_TRUE(help.has_value());
  for (const char* limit : {"--max-body", "--max-depth", "--page-items", "--page-bytes", "--request-seconds",
                            "--idle-seconds", "--workers", "--max-connections", "[8388608]", "[4194304]"}) {
    EXPECT_NE(help->find(limit), std::string::npos) << limit;
  }
}

}  // namespace
}  // namespace lodgera
