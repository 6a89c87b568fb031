// The service under clients that try to make it read, hold or answer too much: each test
// speaks to the real service on loopback, with limits small enough to show in a few seconds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server_test_support.h"
#include "sync/sync_protocol.h"
#include "sync_request.h"

namespace lodgera {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::Json;
using test::post;
using test::RawConnection;

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kPageBytes = 10'000;
constexpr auto kDeadline = 1000ms;
constexpr auto kIdle = 500ms;
constexpr std::size_t kWorkers = 4;

SyncServerOptions smallLimits() {
  SyncServerOptions options;
  options.maxBodyBytes = kMaxBody;
  options.pageItems = 100;
  options.pageBytes = kPageBytes;
  options.maxJsonDepth = 8;
  options.connections.requestDeadline = kDeadline;
  options.connections.idleLimit = kIdle;
  options.connections.workers = kWorkers;
  return options;
}

long long msSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string head(const std::string& operation, const std::string& extra) {
  return "POST /api/sync/" + operation + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra +
         "\r\n";
}

class SyncServerLimits : public ::testing::Test {
 protected:
  SyncServerLimits() : service_(smallLimits()), client_("127.0.0.1", service_.port()) {
    client_.set_connection_timeout(5);
    client_.set_read_timeout(5);
    who_ = {service_.store().addAccount().key, "device-0123456789abcdefghij", "lodgera-stays"};
  }

  // A state request on a connection of its own, and how long its answer took.
  std::pair<int, long long> timedState() {
    httplib::Client client("127.0.0.1", service_.port());
    client.set_connection_timeout(3);
    client.set_read_timeout(3);
    const auto start = Clock::now();
    const int status = post(client, "state", syncRequest(who_)).status;
    return {status, msSince(start)};
  }

  test::LoopbackService service_;
  httplib::Client client_;
  SyncIdentity who_;
};

// --- 4: bodies are held to the limit whatever their framing

TEST_F(SyncServerLimits, AChunkedBodyIsCutAtTheLimitWith413BeforeTheClientHasSentIt) {
  RawConnection c(service_.port());
  ASSERT_TRUE(c.connected());
  const int small = 64 * 1024;
  setsockopt(c.fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  // No account key: the old service read all of it before answering 401.
  ASSERT_TRUE(c.send(head("push", "Transfer-Encoding: chunked\r\n")));
  constexpr std::size_t kTotal = 32u << 20;
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", std::size_t{16384});
  const std::string chunk = size + std::string(16384, ' ') + "\r\n";
  const std::size_t sent = c.sendRepeatedlyUntilAnswered(chunk, kTotal, std::chrono::seconds(10));
  c.receive(2000, true);
  EXPECT_EQ(c.status(), 413) << c.received().substr(0, 200);
  EXPECT_NE(c.received().find("too large"), std::string::npos);
  // The service stopped reading at the limit: what the client got out is the limit plus what
  // the two sockets' buffers hold, far from all of it.
  EXPECT_LT(sent, kTotal / 8) << "sent " << sent << " bytes before the answer";
  EXPECT_EQ(timedState().first, 200);
}

TEST_F(SyncServerLimits, ADeclaredLengthOverTheLimitIs413BeforeAnyOfTheBody) {
  RawConnection c(service_.port());
  ASSERT_TRUE(c.send(head("push", "Content-Length: 100000000\r\n")));
  const auto start = Clock::now();
  c.receive(3000, true);
  EXPECT_EQ(c.status(), 413);
  EXPECT_LT(msSince(start), 1000);
  // An "Expect: 100-continue" client is told before it sends anything.
  RawConnection asking(service_.port());
  ASSERT_TRUE(asking.send(head("push", "Content-Length: 100000000\r\nExpect: 100-continue\r\n")));
  asking.receive(3000, true);
  EXPECT_EQ(asking.status(), 413);
}

TEST_F(SyncServerLimits, ACompressedBodyIsHeldToTheLimitOnceInflated) {
  // 1 MB of spaces, deflated to about a kilobyte.
  const std::string plain(1u << 20, ' ');
  std::string packed(compressBound(plain.size()) + 64, '\0');
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  ASSERT_LT(packed.size(), kMaxBody);

  RawConnection c(service_.port());
  ASSERT_TRUE(c.send(head("state", "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(packed.size()) + "\r\n")));
  ASSERT_TRUE(c.send(packed));
  c.receive(3000, true);
  EXPECT_EQ(c.status(), 413) << c.received().substr(0, 200);
}

// Requests to no operation are answered without reading their bodies, however framed.
TEST_F(SyncServerLimits, OtherPathsAndMethodsAreRefusedBeforeTheirBodies) {
  for (const std::string& line : {std::string("POST /elsewhere HTTP/1.1\r\n"), std::string("PUT /api/sync/push HTTP/1.1\r\n"),
                                  std::string("PRI /api/sync/push HTTP/1.1\r\n")}) {
    RawConnection c(service_.port());
    ASSERT_TRUE(c.send(line + "Host: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    c.receive(3000, true);
    EXPECT_EQ(c.status(), 404) << line;
  }
}

// --- 5: bodies that would build a large tree

TEST_F(SyncServerLimits, DeepNestingIsRefusedWith400) {
  const std::string start = R"({"account":")" + who_.account + R"(","app":"lodgera-stays","pad":)";
  const auto nested = [&](std::size_t depth) { return start + std::string(depth, '[') + std::string(depth, ']') + "}"; };
  // The body is depth 1; seven more levels are the most it may hold.
  EXPECT_EQ(post(client_, "state", nested(7)).status, 200);
  EXPECT_EQ(post(client_, "state", nested(8)).status, 400);
  // The old service built all of it (and answered 200): 25,000 levels within the body limit.
  const auto begin = Clock::now();
  EXPECT_EQ(post(client_, "state", nested(25'000)).status, 400);
  EXPECT_LT(msSince(begin), 1000);
  // Inside a pushed item too, and with strings that look like brackets in between.
  EXPECT_EQ(post(client_, "init", syncInitRequest(who_, "c2FsdA==", "dg==", false)).status, 200);
  Json push = syncPushRequest(who_, {{"a", 1, false, "[[[["}});
  // The body, "items" and the item are depths 1 to 3; five more levels fit, six do not.
  push["items"][0]["x"] = Json::parse(R"([[[[[["]]]]]]]]"]]]]]])");
  EXPECT_EQ(post(client_, "push", push).status, 400);
  push["items"][0]["x"] = Json::parse(R"([[[[["]]]]]]]]"]]]]])");
  EXPECT_EQ(post(client_, "push", push).status, 200);
  EXPECT_EQ(post(client_, "state", std::string("[[[[[[[[[[]]]]]]]]]]")).status, 400);
}

// --- 6: slow and idle connections

// Heads that never finish take no worker: a request from another client is answered at once,
// and each slow client is closed at the request deadline.
TEST_F(SyncServerLimits, SlowHeadsHoldNoWorkerAndAreClosedAtTheDeadline) {
  constexpr std::size_t kSlow = 3 * kWorkers;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (std::size_t i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<RawConnection>(service_.port()));
    ASSERT_TRUE(slow.back()->send("POST /api/sync/state HTTP/1.1\r\n"));
  }
  const auto start = Clock::now();
  std::atomic<bool> done{false};
  // One header line from each every 250 ms, for at most 4 seconds.
  std::thread trickle([&] {
    for (int line = 0; line < 16 && !done; ++line) {
      for (auto& c : slow) ::send(c->fd(), "X-Slow: 1\r\n", 11, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(250ms);
    }
  });
  std::this_thread::sleep_for(300ms);
  const auto [status, ms] = timedState();
  EXPECT_EQ(status, 200);
  EXPECT_LT(ms, 500) << "a normal request waited behind the slow ones";
  for (auto& c : slow) {
    c->receive(static_cast<int>(std::max<long long>(1, 2500 - msSince(start))));
    EXPECT_TRUE(c->closedByService());
    EXPECT_EQ(c->status(), 408);
    // A whole answer, as a client reads it: the body its length says.
    const std::size_t headEnd = c->received().find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos);
    const std::string body = c->received().substr(headEnd + 4);
    EXPECT_TRUE(Json::parse(body, nullptr, false).contains("error"));
    EXPECT_NE(c->received().find("Content-Length: " + std::to_string(body.size()) + "\r\n"), std::string::npos);
  }
  EXPECT_LT(msSince(start), 2500);
  done = true;
  trickle.join();
}

// A body that trickles holds its worker only until the deadline.
TEST_F(SyncServerLimits, ASlowBodyIsCutAtTheDeadline) {
  RawConnection c(service_.port());
  ASSERT_TRUE(c.send(head("state", "Content-Length: 1000\r\n")));
  const auto start = Clock::now();
  while (!c.closedByService() && c.status() == 0 && msSince(start) < 3000) {
    ::send(c.fd(), " ", 1, MSG_NOSIGNAL);
    c.receive(100);
  }
  EXPECT_EQ(c.status(), 408);
  EXPECT_LT(msSince(start), 1800);
}

TEST_F(SyncServerLimits, IdleConnectionsHoldNoWorkerAndAreClosed) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 40; ++i) idle.push_back(std::make_unique<RawConnection>(service_.port()));
  const auto start = Clock::now();
  EXPECT_EQ(timedState().first, 200);
  EXPECT_LT(timedState().second, 500);
  for (auto& c : idle) {
    c->receive(static_cast<int>(std::max<long long>(1, 1500 - msSince(start))));
    EXPECT_TRUE(c->closedByService());
  }
}

// When the connections are all taken, the one that has waited longest for its request makes
// room for the new one.
TEST(SyncServerConnectionLimit, TheLongestWaitingConnectionMakesRoom) {
  SyncServerOptions options = smallLimits();
  options.connections.maxConnections = 8;
  options.connections.requestDeadline = 10'000ms;
  options.connections.idleLimit = 10'000ms;
  test::LoopbackService service(options);
  const SyncIdentity who{service.store().addAccount().key, "device-0123456789abcdefghij", "lodgera-stays"};
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(std::make_unique<RawConnection>(service.port()));
    ASSERT_TRUE(slow.back()->send("POST /api/sync/state HTTP/1.1\r\n"));
    std::this_thread::sleep_for(20ms);  // so that they are told apart by age
  }
  httplib::Client client("127.0.0.1", service.port());
  client.set_read_timeout(3);
  const auto start = Clock::now();
  EXPECT_EQ(post(client, "state", syncRequest(who)).status, 200);
  EXPECT_LT(msSince(start), 500);
  slow.front()->receive(1000);
  EXPECT_TRUE(slow.front()->closedByService());
  slow.back()->receive(100);
  EXPECT_FALSE(slow.back()->closedByService());
}

// Keep-alive and requests sent back to back on one connection still work.
TEST_F(SyncServerLimits, KeepAliveAndPipelinedRequestsAreServed) {
  httplib::Client keep("127.0.0.1", service_.port());
  keep.set_keep_alive(true);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(post(keep, "state", syncRequest(who_)).status, 200);
  const std::string body = syncRequest(who_).dump();
  const std::string one = head("state", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  RawConnection c(service_.port());
  ASSERT_TRUE(c.send(one + one));
  const auto answers = [&c] {
    std::size_t count = 0;
    for (std::size_t at = 0; (at = c.received().find("HTTP/1.1 200", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  const auto start = Clock::now();
  while (answers() < 2 && msSince(start) < 2000) c.receive(50);
  EXPECT_EQ(answers(), 2u) << c.received();
}

// Bodies are read in large pieces that run on into the next request: each request must still
// get exactly its own body.
TEST_F(SyncServerLimits, PipelinedLargeBodiesKeepTheirBoundaries) {
  ASSERT_EQ(post(client_, "init", syncInitRequest(who_, "c2FsdA==", "dg==", false)).status, 200);
  std::string requests;
  for (int r = 0; r < 3; ++r) {
    const std::string tag = "r" + std::to_string(r);
    const std::vector<SyncPushItem> items{{tag + "a", 1, false, std::string(25'000, 'a' + r)},
                                          {tag + "b", 1, false, std::string(25'000, 'x' + r)}};
    const std::string body = syncPushRequest(who_, items).dump();
    requests += head("push", "Content-Length: " + std::to_string(body.size()) + "\r\n") + body;
  }
  RawConnection c(service_.port());
  ASSERT_TRUE(c.send(requests));
  const auto start = Clock::now();
  while (c.received().find(R"("accepted":["r2a","r2b"])") == std::string::npos && msSince(start) < 3000) c.receive(50);
  for (const char* accepted : {R"("accepted":["r0a","r0b"])", R"("accepted":["r1a","r1b"])", R"("accepted":["r2a","r2b"])"})
    EXPECT_NE(c.received().find(accepted), std::string::npos) << accepted << "\n" << c.received();

  std::string blobs;
  for (std::int64_t since = 0;;) {
    const test::Reply reply = post(client_, "pull", syncPullRequest(who_, since));
    ASSERT_EQ(reply.status, 200);
    const SyncPullReply pull = readPullReply(reply.body);
    for (const SyncPullItem& item : pull.items) blobs += item.blob.substr(0, 1) + std::to_string(item.blob.size()) + " ";
    ASSERT_TRUE(pull.seq.has_value());
    since = *pull.seq;
    if (!pull.more) break;
  }
  EXPECT_EQ(blobs, "a25000 x25000 b25000 y25000 c25000 z25000 ");
}

// --- 7: pull answers are held to a byte budget

TEST_F(SyncServerLimits, PullPagesStopAtTheByteBudgetAndTheCursorGetsEverything) {
  ASSERT_EQ(post(client_, "init", syncInitRequest(who_, "c2FsdA==", "dg==", false)).status, 200);
  std::vector<SyncPushItem> items;
  for (int i = 0; i < 10; ++i) items.push_back({"t" + std::to_string(i), 1, false, std::string(3000, 'a' + i)});
  items.push_back({"big", 1, false, std::string(25'000, 'z')});  // larger than a page on its own
  ASSERT_EQ(post(client_, "push", syncPushRequest(who_, items)).status, 200);

  // As the engine follows pages: from the answer's seq while "more".
  std::vector<std::size_t> pageSizes;
  std::vector<std::string> blobs;
  std::int64_t since = 0;
  for (int page = 0; page < 20; ++page) {
    const test::Reply reply = post(client_, "pull", syncPullRequest(who_, since));
    ASSERT_EQ(reply.status, 200);
    const SyncPullReply pull = readPullReply(reply.body);
    pageSizes.push_back(pull.items.size());
    for (const SyncPullItem& item : pull.items) blobs.push_back(item.blob);
    ASSERT_TRUE(pull.seq.has_value());
    since = *pull.seq;
    if (!pull.more) break;
  }
  // 3 × 3002 bytes fit in 10,000, a fourth would not; the large one comes alone.
  EXPECT_EQ(pageSizes, (std::vector<std::size_t>{3, 3, 3, 1, 1}));
  ASSERT_EQ(blobs.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) EXPECT_EQ(blobs[i], items[i].blob) << i;
  EXPECT_EQ(since, 11);
}

}  // namespace
}  // namespace lodgera
