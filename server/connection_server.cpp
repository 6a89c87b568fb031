#include "connection_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lodgera {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One client connection, wherever it is: waiting in the poll thread or with a worker.
struct Connection {
  int fd = -1;
  // Its TLS session when the service speaks TLS; every byte read or written goes through it.
  SSL* ssl = nullptr;
  // After a fatal TLS error no close_notify may be sent.
  bool tlsBroken = false;
  // What the poll thread waits for before reading again: a TLS handshake may need to write.
  short want = POLLIN;
  // Received and not yet read by httplib: the start of a request, perhaps more.
  std::string input;
  std::size_t offset = 0;
  // When the current request's first byte came; only while `receiving`.
  Clock::time_point requestStart;
  bool receiving = false;
  // When it was accepted, came back from a worker after an answer, or started lingering.
  Clock::time_point since;
  bool lingering = false;
  std::size_t discarded = 0;
  std::size_t served = 0;

  ~Connection() {
    if (ssl) {
      // Best effort on a non-blocking socket: the client learns the end was meant.
      if (!tlsBroken && !lingering && SSL_is_init_finished(ssl)) SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) ::close(fd);
  }
  std::string_view unread() const { return std::string_view(input).substr(offset); }
  void compact() {
    input.erase(0, offset);
    offset = 0;
  }
};

// Reads what `c` has for us: bytes read, 0 at the end of its stream, or -1 with `again` set to
// the poll event to wait for before trying again (0: the connection failed).
ssize_t readSome(Connection& c, char* buffer, std::size_t size, short& again) {
  again = 0;
  if (!c.ssl) {
    const ssize_t n = ::recv(c.fd, buffer, size, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) again = POLLIN;
    return n;
  }
  ERR_clear_error();
  std::size_t got = 0;
  const int result = SSL_read_ex(c.ssl, buffer, size, &got);
  if (result == 1) return static_cast<ssize_t>(got);
  switch (SSL_get_error(c.ssl, result)) {
    case SSL_ERROR_WANT_READ: again = POLLIN; return -1;
    case SSL_ERROR_WANT_WRITE: again = POLLOUT; return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    default:
      c.tlsBroken = true;
      ERR_clear_error();
      return -1;
  }
}

// Writes some of `data`: bytes written, or -1 with `again` as for readSome.
ssize_t writeSome(Connection& c, const char* data, std::size_t size, short& again) {
  again = 0;
  if (!c.ssl) {
    const ssize_t n = ::send(c.fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) again = POLLOUT;
    return n;
  }
  if (size == 0) return 0;
  ERR_clear_error();
  std::size_t written = 0;
  const int result = SSL_write_ex(c.ssl, data, size, &written);
  if (result == 1) return static_cast<ssize_t>(written);
  switch (SSL_get_error(c.ssl, result)) {
    case SSL_ERROR_WANT_READ: again = POLLIN; return -1;
    case SSL_ERROR_WANT_WRITE: again = POLLOUT; return -1;
    default:
      c.tlsBroken = true;
      ERR_clear_error();
      return -1;
  }
}

// Bytes TLS has already decrypted and holds for the next read; poll cannot see them.
bool hasPending(const Connection& c) { return c.ssl && SSL_pending(c.ssl) > 0; }

// A request's head is complete once a blank line ends it; httplib reads lines ended by CRLF.
bool headComplete(std::string_view input) {
  return input.substr(0, 2) == "\r\n" || input.find("\n\r\n") != std::string_view::npos;
}

int millisUntil(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  const auto ms = std::chrono::ceil<milliseconds>(when - now).count();
  return static_cast<int>(std::min<long long>(ms, 60'000));
}

// A few bytes of answer to a connection that is closed anyway; if they do not fit at once (or
// its TLS handshake has not ended), the client does not get them.
void sendBestEffort(Connection& c, std::string_view text) {
  if (c.ssl && !SSL_is_init_finished(c.ssl)) return;
  short again = 0;
  [[maybe_unused]] const ssize_t sent = writeSome(c, text.data(), text.size(), again);
}

// The whole answer for a request whose head did not arrive in time.
const std::string& headTooSlow() {
  static const std::string body = R"({"error":"The sync request took too long to reach the sync service."})";
  static const std::string answer = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return answer;
}
constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

void ipAndPort(const sockaddr_storage& address, socklen_t length, std::string& ip, int& port) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// httplib's view of one request on a connection: first the bytes the poll thread already
// received, then the socket. Every read waits at most until the request's deadline, and at
// most stallLimit for any one piece; writes get stallLimit per piece and the deadline's length
// in all.
class ConnectionStream final : public httplib::Stream {
 public:
  static constexpr std::size_t kReadPiece = 64 * 1024;

  ConnectionStream(Connection& connection, Clock::time_point deadline, milliseconds deadlineLength,
                   milliseconds stall)
      : c_(connection), deadline_(deadline), deadlineLength_(deadlineLength), stall_(stall) {}

  bool expired() const { return expired_; }

  bool is_readable() const override { return !c_.unread().empty() || hasPending(c_) || wait(POLLIN, deadline_); }
  bool is_writable() const override { return wait(POLLOUT, writeDeadline()); }

  ssize_t read(char* ptr, size_t size) override {
    if (c_.unread().empty()) {
      const ssize_t got = receive();
      if (got <= 0) return got;
    }
    const std::size_t n = std::min(size, c_.unread().size());
    std::memcpy(ptr, c_.input.data() + c_.offset, n);
    c_.offset += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    short want = POLLOUT;
    while (true) {
      if (!wait(want, writeDeadline())) return -1;
      short again = 0;
      const ssize_t n = writeSome(c_, ptr, size, again);
      if (n >= 0) return n;
      if (again == 0) return -1;
      want = again;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(c_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) ipAndPort(address, length, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getsockname(c_.fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) ipAndPort(address, length, ip, port);
  }
  socket_t socket() const override { return c_.fd; }

 private:
  // Appends what the socket holds, up to kReadPiece, to the connection's input: httplib asks
  // for 4 KB at a time, and a body of a few hundred KB should not cost a poll and a recv for
  // each of them. Whatever belongs to the next request stays in the input for it. Returns the
  // bytes received, 0 when the client closed, -1 on an error or past the deadline.
  ssize_t receive() {
    c_.compact();
    char piece[kReadPiece];
    // Every read waits first, so a client that keeps sending a little at a time still meets
    // the deadline; bytes TLS already holds need no wait, only the deadline.
    short want = POLLIN;
    while (true) {
      if (want == POLLIN && hasPending(c_)) {
        if (Clock::now() >= deadline_) {
          expired_ = true;
          return -1;
        }
      } else {
        // Before waiting for more, acknowledge what came: a client that writes a request in
        // pieces without TCP_NODELAY holds its last small piece until the previous ones are
        // acknowledged, and our delayed acknowledgement would cost some 40 ms in the middle
        // of nearly every body.
        const int one = 1;
        ::setsockopt(c_.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        if (!wait(want, deadline_)) return -1;
      }
      short again = 0;
      const ssize_t n = readSome(c_, piece, sizeof piece, again);
      if (n > 0) c_.input.append(piece, static_cast<std::size_t>(n));
      if (n >= 0) return n;
      if (again == 0) return -1;
      want = again;
    }
  }

  Clock::time_point writeDeadline() const {
    if (!writeStart_) writeStart_ = Clock::now();
    return *writeStart_ + deadlineLength_;
  }

  // Until `events` are possible on the socket, at most until `deadline` and stallLimit.
  bool wait(short events, Clock::time_point deadline) const {
    while (true) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        if (events == POLLIN) expired_ = true;
        return false;
      }
      const Clock::time_point until = std::min(deadline, now + stall_);
      pollfd p{c_.fd, events, 0};
      const int ready = ::poll(&p, 1, millisUntil(until, now));
      if (ready > 0) return true;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0 && Clock::now() < until) continue;  // woke early
      if (ready == 0 && events == POLLIN && Clock::now() >= deadline_) expired_ = true;
      return false;
    }
  }

  Connection& c_;
  Clock::time_point deadline_;
  milliseconds deadlineLength_;
  milliseconds stall_;
  mutable std::optional<Clock::time_point> writeStart_;
  mutable bool expired_ = false;
};

// What a request's handlers ask of its connection, kept per worker thread: httplib runs a
// request's routing, handlers and logger on the thread that called process_request.
struct RequestControl {
  bool routed = false;      // the head was read and reached the request filter
  bool close = false;       // close after the answer
  const ConnectionStream* stream = nullptr;
};
thread_local RequestControl control;

// TLS writes to a socket the client has closed would raise SIGPIPE and end the process; blocked
// on the threads that write, the write fails with EPIPE instead.
void ignoreBrokenPipes() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Runs each accepted connection's first step right away on the accepting thread: it only hands
// the socket to the poll thread.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct ConnectionServer::Impl {
  ConnectionServer& server;
  ConnectionLimits limits;
  std::function<void(std::string_view)> logLine;
  HandlerWithResponse filter;
  std::shared_ptr<TlsContext> tls;

  std::mutex mutex;
  std::condition_variable readyChanged;
  std::vector<std::unique_ptr<Connection>> inbox;  // for the poll thread
  std::deque<std::unique_ptr<Connection>> ready;    // heads complete, for the workers
  bool running = false;
  bool stopping = false;
  int wake = -1;
  std::thread poller;
  std::vector<std::thread> workers;

  Impl(ConnectionServer& s, ConnectionLimits l, std::function<void(std::string_view)> log)
      : server(s), limits(l), logLine(std::move(log)) {}

  void log(const std::string& line) const {
    if (logLine) logLine(line);
  }

  // --- handing connections between threads

  // Into the poll thread; false (and the connection closed) once it has stopped.
  bool toPoller(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex);
      if (!running || stopping) return false;
      inbox.push_back(std::move(connection));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    return true;
  }

  void toWorkers(std::unique_ptr<Connection> connection) {
    {
      std::lock_guard lock(mutex);
      ready.push_back(std::move(connection));
    }
    readyChanged.notify_one();
  }

  // Closes after an answer that may have left part of a request unread: the answer's bytes go
  // out first, then what still comes is read and dropped for a while.
  void closeLingering(std::unique_ptr<Connection> connection) {
    // TLS says goodbye before the socket stops sending; what comes after is dropped unread.
    if (connection->ssl && !connection->tlsBroken && SSL_is_init_finished(connection->ssl)) SSL_shutdown(connection->ssl);
    ::shutdown(connection->fd, SHUT_WR);
    connection->lingering = true;
    connection->discarded = 0;
    connection->since = Clock::now();
    connection->input.clear();
    connection->offset = 0;
    toPoller(std::move(connection));
  }

  // --- the poll thread: idle connections, request heads on their way, lingering closes

  static Clock::time_point deadlineOf(const Connection& c, const ConnectionLimits& limits) {
    if (c.lingering) return c.since + limits.lingerTime;
    if (c.receiving) return c.requestStart + limits.requestDeadline;
    return c.since + limits.idleLimit;
  }

  // Since when `c` has waited here: accepted, or back from its last answer (lingering ones
  // count as oldest, they go first when room is needed).
  static Clock::time_point waitingSince(const Connection& c) {
    return c.lingering ? Clock::time_point::min() : c.since;
  }

  void pollLoop() {
    std::vector<std::unique_ptr<Connection>> waiting;
    std::vector<pollfd> fds;
    std::vector<char> scratch(64 * 1024);
    while (true) {
      std::vector<std::unique_ptr<Connection>> arrived;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        arrived.swap(inbox);
      }
      for (auto& c : arrived) admit(waiting, std::move(c));

      const Clock::time_point now = Clock::now();
      Clock::time_point next = now + milliseconds(60'000);
      for (std::size_t i = 0; i < waiting.size();) {
        const Clock::time_point due = deadlineOf(*waiting[i], limits);
        if (due <= now) {
          expire(*waiting[i]);
          waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        next = std::min(next, due);
        ++i;
      }

      fds.assign(1, pollfd{wake, POLLIN, 0});
      for (const auto& c : waiting) fds.push_back(pollfd{c->fd, c->lingering ? short(POLLIN) : c->want, 0});
      const int ready = ::poll(fds.data(), fds.size(), millisUntil(next, Clock::now()));
      if (ready < 0 && errno != EINTR) std::this_thread::sleep_for(milliseconds(10));  // out of memory: try again
      if (ready <= 0) continue;
      if (fds[0].revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(wake, &count, sizeof count);
      }
      // Back to front, so erasing keeps the earlier indexes valid.
      for (std::size_t i = waiting.size(); i-- > 0;) {
        if (fds[i + 1].revents == 0) continue;
        Received got = receive(*waiting[i], scratch);
        // What TLS decrypted beyond this read shows in no poll: take it now.
        while (got == Received::more && !waiting[i]->lingering && hasPending(*waiting[i])) got = receive(*waiting[i], scratch);
        if (got == Received::more) continue;
        if (got == Received::head) toWorkers(std::move(waiting[i]));
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    waiting.clear();
    std::lock_guard lock(mutex);
    inbox.clear();
  }

  std::size_t openConnections(const std::vector<std::unique_ptr<Connection>>& waiting) {
    std::lock_guard lock(mutex);
    return waiting.size() + ready.size() + busyWorkers;
  }
  std::size_t busyWorkers = 0;  // guarded by mutex

  void admit(std::vector<std::unique_ptr<Connection>>& waiting, std::unique_ptr<Connection> c) {
    // Back from a worker or new: either way it counts once it is here.
    if (openConnections(waiting) + 1 > limits.maxConnections) {
      const auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
        return waitingSince(*a) < waitingSince(*b);
      });
      if (oldest == waiting.end() || (c->lingering && !(*oldest)->lingering)) {
        if (!c->lingering) log("connection limit reached: a new connection was closed");
        return;  // `c` closes
      }
      if (!(*oldest)->lingering) log("connection limit reached: closed the connection that waited longest");
      waiting.erase(oldest);
    }
    waiting.push_back(std::move(c));
  }

  void expire(Connection& c) {
    if (c.receiving && !c.lingering) {
      sendBestEffort(c, headTooSlow());
      log("408 request head not complete within the request deadline; connection closed");
    }
  }

  enum class Received { more, head, close };

  // Reads what `c` sent: a complete head goes to the workers.
  Received receive(Connection& c, std::vector<char>& scratch) {
    if (c.lingering) {
      const ssize_t n = ::recv(c.fd, scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Received::more : Received::close;
      c.discarded += static_cast<std::size_t>(n);
      return n > 0 && c.discarded < limits.lingerBytes ? Received::more : Received::close;
    }
    c.compact();
    // One byte past the limit tells a head that is too large.
    const std::size_t room = c.input.size() <= limits.maxHeadBytes ? limits.maxHeadBytes + 1 - c.input.size() : 1;
    short again = 0;
    const ssize_t n = readSome(c, scratch.data(), std::min(scratch.size(), room), again);
    c.want = again ? again : short(POLLIN);
    if (n < 0) return again ? Received::more : Received::close;
    if (n == 0) return Received::close;
    if (!c.receiving) {
      c.receiving = true;
      c.requestStart = Clock::now();
    }
    // Only the new bytes (and the two before them) can complete the head.
    const std::size_t searchFrom = c.input.size() >= 2 ? c.input.size() - 2 : 0;
    c.input.append(scratch.data(), static_cast<std::size_t>(n));
    if (c.input.compare(0, 2, "\r\n") == 0 || c.input.find("\n\r\n", searchFrom) != std::string::npos) {
      return Received::head;
    }
    if (c.input.size() > limits.maxHeadBytes) {
      sendBestEffort(c, kHeadTooLarge);
      log("431 request head larger than " + std::to_string(limits.maxHeadBytes) + " bytes; connection closed");
      return Received::close;
    }
    return Received::more;
  }

  // --- the workers

  // Moves what TLS holds decrypted into the connection's input, so a next request that came
  // with the last one is seen (poll would not wake for it).
  static void takePending(Connection& c) {
    char buffer[16 * 1024];
    while (hasPending(c)) {
      short again = 0;
      const ssize_t n = readSome(c, buffer, sizeof buffer, again);
      if (n <= 0) return;
      c.input.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void workLoop() {
    while (true) {
      std::unique_ptr<Connection> c;
      {
        std::unique_lock lock(mutex);
        readyChanged.wait(lock, [&] { return !ready.empty() || stopping; });
        if (ready.empty()) return;
        c = std::move(ready.front());
        ready.pop_front();
        ++busyWorkers;
      }
      serve(std::move(c));
      std::lock_guard lock(mutex);
      --busyWorkers;
    }
  }

  // Serves requests on `c` while their heads are at hand, then hands it back or closes it.
  void serve(std::unique_ptr<Connection> c) {
    while (true) {
      ConnectionStream stream(*c, c->requestStart + limits.requestDeadline, limits.requestDeadline, limits.stallLimit);
      control = RequestControl{false, false, &stream};
      bool stoppingNow = false;
      {
        std::lock_guard lock(mutex);
        stoppingNow = stopping;
      }
      const bool lastOne = c->served + 1 >= limits.requestsPerConnection || stoppingNow;
      bool clientClosing = false;
      const bool ok = server.process_request(stream, lastOne, clientClosing, nullptr);
      ++c->served;
      c->compact();
      // httplib refused the request line or headers itself (or answered 100-continue with a
      // refusal): where the next request starts is unknown.
      const bool unsure = !control.routed || control.close || stream.expired();
      control = RequestControl{};
      if (!ok) return;  // the client went away or an answer could not be written
      if (unsure) {
        closeLingering(std::move(c));
        return;
      }
      if (lastOne || clientClosing) return;
      takePending(*c);
      c->receiving = !c->input.empty();
      c->requestStart = Clock::now();
      if (headComplete(c->unread())) continue;  // the next request was sent along
      c->since = Clock::now();
      toPoller(std::move(c));
      return;
    }
  }
};

ConnectionServer::ConnectionServer(ConnectionLimits limits, std::function<void(std::string_view)> log)
    : impl_(std::make_unique<Impl>(*this, limits, std::move(log))) {
  new_task_queue = [] { return new HandOver; };
  const auto seconds = [](milliseconds ms) { return static_cast<time_t>(std::max<long long>(1, (ms.count() + 999) / 1000)); };
  // Only for the Keep-Alive header httplib writes; the limits themselves are kept here.
  set_keep_alive_timeout(seconds(impl_->limits.idleLimit));
  set_keep_alive_max_count(impl_->limits.requestsPerConnection);
  set_read_timeout(impl_->limits.stallLimit);
  set_write_timeout(impl_->limits.stallLimit);
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    control.routed = true;
    if (impl_->filter) return impl_->filter(req, res);
    return HandlerResponse::Unhandled;
  });
}

ConnectionServer::~ConnectionServer() { stop(); }

void ConnectionServer::onRequest(HandlerWithResponse handler) { impl_->filter = std::move(handler); }

void ConnectionServer::useTls(std::shared_ptr<TlsContext> tls) { impl_->tls = std::move(tls); }

void ConnectionServer::closeAfterAnswer() { control.close = true; }

bool ConnectionServer::requestExpired() { return control.stream && control.stream->expired(); }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto connection = std::make_unique<Connection>();
  connection->fd = sock;
  connection->since = Clock::now();
  if (impl_->tls) {
    // TLS reads and writes must never block a thread: every wait is a poll with a deadline.
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    connection->ssl = SSL_new(impl_->tls->get());
    if (!connection->ssl || SSL_set_fd(connection->ssl, sock) != 1) return false;
    SSL_set_accept_state(connection->ssl);
  }
  return impl_->toPoller(std::move(connection));  // closes it when serving has stopped
}

int ConnectionServer::bindTo(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
  return bound;
}

bool ConnectionServer::run() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl_->wake < 0) return false;
    impl_->running = true;
    impl_->stopping = false;
  }
  impl_->poller = std::thread([this] {
    ignoreBrokenPipes();
    impl_->pollLoop();
  });
  for (std::size_t i = 0; i < std::max<std::size_t>(1, impl_->limits.workers); ++i) {
    impl_->workers.emplace_back([this] {
      ignoreBrokenPipes();
      impl_->workLoop();
    });
  }
  const bool ok = listen_after_bind();
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl_->wake, &one, sizeof one);
  impl_->readyChanged.notify_all();
  impl_->poller.join();
  // Workers finish the requests they hold and those whose heads had arrived.
  for (std::thread& worker : impl_->workers) worker.join();
  impl_->workers.clear();
  std::lock_guard lock(impl_->mutex);
  impl_->running = false;
  ::close(impl_->wake);
  impl_->wake = -1;
  return ok;
}

}  // namespace lodgera
