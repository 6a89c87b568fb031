#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "connection_limits.h"
#include "tls_context.h"

namespace lodgera {

class SyncStore;

struct SyncServerOptions {
  // Larger request bodies are refused with 413: a declared length before any of the body is
  // read, a chunked (or compressed) body as soon as it passes the limit; the connection is then
  // closed.
  std::size_t maxBodyBytes = 8u << 20;
  // Items per pull answer; the rest waits behind "more".
  std::size_t pageItems = 500;
  // Receives one JSON object per line: for each request {"time", "method", "path", "status",
  // "ms", "in", "out"} and "error" for a failure of the service, for a connection closed before
  // its request was whole {"time", "event": "connection", "message"}. Never a body, so never an
  // account key or an item.
  std::function<void(std::string_view)> log;
  // Called with the operation's name once a request has been stored and before its answer is
  // sent; fault tests hold the answer back here to stop the service at that moment.
  std::function<void(std::string_view)> beforeAnswer;
  // Bytes of items (their tags and blobs) per pull answer: the page ends before the item that
  // would pass it, and the rest waits behind "more". A page always holds at least one item.
  std::size_t pageBytes = 4u << 20;
  // A request body must be a JSON object whose arrays and objects nest at most this deep (the
  // body itself is depth 1, a pushed item depth 3); anything else is refused with 400.
  std::size_t maxJsonDepth = 8;
  // Deadlines, idle limits and how many connections and workers.
  ConnectionLimits connections;
  // HTTPS with this certificate and key; plain HTTP when empty.
  std::shared_ptr<TlsContext> tls;
};

// The sync service over HTTP or HTTPS: POST /api/sync/{state,init,pull,push} with JSON bodies.
// It knows accounts by the key in each body's "account" member and keeps sealed items it cannot
// read. GET /healthz answers 200 "ok" while the store answers (503 otherwise), for whatever
// watches the service; it needs no account.
class SyncServer {
 public:
  SyncServer(SyncStore& store, SyncServerOptions options);
  ~SyncServer();
  SyncServer(const SyncServer&) = delete;
  SyncServer& operator=(const SyncServer&) = delete;

  // Binds `host`:`port`; port 0 takes any free port. Returns the bound port; throws
  // std::runtime_error when the address cannot be bound.
  int bind(const std::string& host, int port);

  // Serves on the bound socket until `stop`; false when the listener failed.
  bool serve();

  // Ends `serve` from any thread; requests in progress finish first.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lodgera
