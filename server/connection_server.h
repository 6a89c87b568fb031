#pragma once
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "connection_limits.h"
#include "tls_context.h"

namespace lodgera {

// httplib's request handling over connections this class owns: one thread accepts, one waits
// (poll) for idle connections and for request heads, and a fixed number of workers run
// httplib's request processing on a stream that holds every request to its deadline.
class ConnectionServer : public httplib::Server {
 public:
  // `log` gets one line for each connection closed before its request was whole.
  ConnectionServer(ConnectionLimits limits, std::function<void(std::string_view)> log);
  ~ConnectionServer() override;
  ConnectionServer(const ConnectionServer&) = delete;
  ConnectionServer& operator=(const ConnectionServer&) = delete;

  // Binds `host`:`port` (0: any free port) and returns the port, or -1. The listen queue is
  // made as long as the system allows instead of httplib's 5, so a burst of new connections is
  // not answered with dropped handshakes (a second's wait each).
  int bindTo(const std::string& host, int port);

  // Speaks TLS on every connection accepted from now on (set it before run()).
  void useTls(std::shared_ptr<TlsContext> tls);

  // Accepts and serves on the bound socket until stop(); requests in progress finish first.
  bool run();

  // Called for every request whose head was read, before any of its body, on the worker's
  // thread; Handled answers it with `res` (use instead of set_pre_routing_handler).
  void onRequest(HandlerWithResponse handler);

  // For handlers, on the worker's thread: close the connection after this answer, reading and
  // dropping at most lingerBytes of what the client still sends.
  static void closeAfterAnswer();
  // For handlers: the request's deadline has passed while its body was read.
  static bool requestExpired();

 private:
  bool process_and_close_socket(socket_t sock) override;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lodgera
