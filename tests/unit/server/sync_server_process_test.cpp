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

#include "server_test_support.h"
#include "sync/sync_protocol.h"

namespace lodgera {
namespace {

using test::post;

// Runs the program with `args` and returns what it printed on stdout, or nothing when it
// did not exit with 0.
std::optional<std::string> runToEnd(const std::vector<std::string>& args) {
  std::string command = LODGERA_SYNC_SERVER;
  for (const std::string& arg : args) command += " '" + arg + "'";
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

// The program serving in a child process; its first stdout line names the port it bound.
class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv{const_cast<char*>(LODGERA_SYNC_SERVER)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(LODGERA_SYNC_SERVER, argv.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~ServerProcess() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  // The port from "listening on HOST:PORT", waiting at most 10 seconds.
  std::optional<int> port() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c[128];
      const ssize_t n = read(out_, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<std::size_t>(n));
    }
    line = line.substr(0, line.find('\n'));
    if (line.rfind("listening on ", 0) != 0) return std::nullopt;
    return std::stoi(line.substr(line.rfind(':') + 1));
  }

  pid_t pid() const { return pid_; }

  // Sends `signal` and waits at most 10 seconds; the exit status, or nothing when it hung.
  std::optional<int> stop(int signal) {
    kill(pid_, signal);
    for (int i = 0; i < 100; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool exited_ = false;
};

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
