#pragma once
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync_server.h"
#include "sqlite_sync_store.h"

namespace lodgera::test {

using Json = nlohmann::ordered_json;

struct Reply {
  int status = 0;  // 0: no answer
  Json body;
};

// POSTs `body` to /api/sync/<operation> on the loopback server.
inline Reply post(httplib::Client& client, const std::string& operation, const std::string& body) {
  const httplib::Result result = client.Post(("/api/sync/" + operation).c_str(), body, "application/json");
  if (!result) return {};
  return {result->status, Json::parse(result->body, nullptr, false)};
}

inline Reply post(httplib::Client& client, const std::string& operation, const Json& body) {
  return post(client, operation, body.dump());
}

// A folder of its own under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder()
      : path_(std::filesystem::temp_directory_path() / ("lodgera-server-test-" + base64UrlEncode(randomBytes(9)))) {
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A service on a free loopback port with `options`, serving on a thread of its own until the
// object goes.
class LoopbackService {
 public:
  explicit LoopbackService(SyncServerOptions options)
      : store_(folder_.path() / "sync.db"),
        server_(store_, std::move(options)),
        port_(server_.bind("127.0.0.1", 0)),
        serving_([this] { server_.serve(); }) {}
  ~LoopbackService() {
    server_.stop();
    serving_.join();
  }
  SqliteSyncStore& store() { return store_; }
  int port() const { return port_; }

 private:
  TempFolder folder_;
  SqliteSyncStore store_;
  SyncServer server_;
  int port_;
  std::thread serving_;
};

using Clock = std::chrono::steady_clock;

// A plain TCP connection to the loopback port, for clients that misbehave on purpose.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // Sends all of `bytes`; false when the service closed the connection first.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // What arrives within `ms` milliseconds, until the service closes the connection or, when
  // `untilAnswer`, a whole answer (head and body) has come.
  std::string receive(int ms, bool untilAnswer = false) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
      if (untilAnswer && answerComplete()) break;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closedByService_ = true;
        break;
      }
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }

  // Sends `chunk` again and again (the socket switched to non-blocking) until `total` bytes
  // are out, an answer starts, the service closes, or `limit` passes; reads whatever arrives
  // meanwhile so an early answer is seen. Returns how many bytes went out.
  std::size_t sendRepeatedlyUntilAnswered(const std::string& chunk, std::size_t total, std::chrono::milliseconds limit) {
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    std::size_t sent = 0;
    std::size_t inChunk = 0;
    const auto end = Clock::now() + limit;
    while (sent < total && status() == 0 && !closedByService() && Clock::now() < end) {
      pollfd p{fd_, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
        receive(1, true);
        continue;
      }
      const ssize_t n = ::send(fd_, chunk.data() + inChunk, chunk.size() - inChunk, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
      inChunk = (inChunk + static_cast<std::size_t>(n)) % chunk.size();
    }
    return sent;
  }

  // The first answer's head has come, and as much body as its Content-Length says.
  bool answerComplete() const {
    const std::size_t headEnd = received_.find("\r\n\r\n");
    if (headEnd == std::string::npos) return false;
    std::size_t length = 0;
    const std::size_t at = received_.find("Content-Length: ");
    if (at != std::string::npos && at < headEnd) length = std::strtoull(received_.c_str() + at + 16, nullptr, 10);
    return received_.size() >= headEnd + 4 + length;
  }

  // True once the service closed (or reset) the connection.
  bool closedByService() const { return closedByService_; }
  const std::string& received() const { return received_; }

  // The status code of the first answer received, 0 before one came.
  int status() const {
    if (received_.rfind("HTTP/1.1 ", 0) != 0 || received_.size() < 12) return 0;
    return std::atoi(received_.substr(9, 3).c_str());
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closedByService_ = false;
  std::string received_;
};

}  // namespace lodgera::test
