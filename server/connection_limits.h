#pragma once
#include <chrono>
#include <cstddef>

namespace lodgera {

// How long and how much a client may take, and how many it may be at once.
struct ConnectionLimits {
  // From the first byte of a request until its body has fully arrived; then the connection is
  // closed (408 when the head is not complete by then).
  std::chrono::milliseconds requestDeadline{60'000};
  // A connection with no request in progress (new, or between keep-alive requests) is closed
  // after this long.
  std::chrono::milliseconds idleLimit{5'000};
  // A read or write that makes no progress for this long ends the connection.
  std::chrono::milliseconds stallLimit{10'000};
  // Threads that serve requests whose head has arrived. Connections that are idle or still
  // sending their head wait in one polling thread and hold none of them.
  std::size_t workers = 16;
  // Open connections at most; when a new one comes beyond it, the one that has waited longest
  // for its request is closed (or, when all are being served, the new one).
  std::size_t maxConnections = 512;
  // Requests on one connection before it is closed.
  std::size_t requestsPerConnection = 100;
  // A request line and headers larger than this are refused (431) and the connection closed.
  std::size_t maxHeadBytes = 64 * 1024;
  // After an answer that leaves part of a body unread (413, 408), up to this many bytes more are
  // read and dropped for up to lingerTime, so that a client still sending hears the answer
  // instead of a reset; then the connection is closed.
  std::size_t lingerBytes = 8u << 20;
  std::chrono::milliseconds lingerTime{2'000};
};

}  // namespace lodgera
