/*
 * Runs a SyncServer over a SqliteSyncStore in a temporary folder, serves it on its own thread and
 * drives it with an httplib client over loopback. The fixture's log callback gathers one line per
 * request under a mutex, so the log test can read them. The tests cover the status codes for bad
 * keys, oversized and malformed bodies, and setup and reset of an account. They also cover how
 * revisions decide acceptance, gapless sequence numbers, paged pulls, separation by account and
 * app, account limits and what the log leaves out. One plain test checks the store's file
 * permissions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "server_test_support.h"
#include "sync/sync_error.h"
#include "sync/sync_protocol.h"
#include "sync_server.h"
#include "sqlite_sync_store.h"

namespace lodgera {
namespace {

using test::Json;
using test::post;
using test::Reply;

// 64 KiB, small enough that one padded body crosses it.
constexpr std::size_t kMaxBody = 64 * 1024;
// Three items a page, so seven items come back as pages of 3, 3 and 1.
constexpr std::size_t kPageItems = 3;

// A service on a free loopback port, with a small body limit and small pages so both show.
class SyncServerTest : public ::testing::Test {
 protected:
  // Members are built in declaration order: the folder before the store, the log vector before a
  // server that may call into it, and the port before the serving thread and the client that use
  // it.
  SyncServerTest()
      : store_(folder_.path() / "sync.db"),
        server_(store_, options()),
        port_(server_.bind("127.0.0.1", 0)),
        serving_([this] { server_.serve(); }),
        client_("127.0.0.1", port_) {
    client_.set_connection_timeout(10);
    client_.set_read_timeout(10);
    account_ = {store_.addAccount().key, "device-0123456789abcdefghij", "lodgera-stays"};
  }
  // stop() must come first so serve() returns and join() can finish. Destroying a still joinable
  // std::thread would end the process.
  ~SyncServerTest() override {
    server_.stop();
    serving_.join();
  }

  SyncServerOptions options() {
    SyncServerOptions options;
    options.maxBodyBytes = kMaxBody;
    options.pageItems = kPageItems;
    // Requests are answered on server threads, so appends are guarded by logMutex_, which logLines
    // also takes.
    options.log = [this](std::string_view line) {
      std::lock_guard lock(logMutex_);
      log_.emplace_back(line);
    };
    return options;
  }

  Reply call(const std::string& operation, const Json& body) { return post(client_, operation, body); }

  // expected defaults to 200, so tests that mean an init to be refused pass 409.
  void init(const SyncIdentity& who, const std::string& salt, const std::string& verifier, bool reset,
            int expected = 200) {
    EXPECT_EQ(call("init", syncInitRequest(who, salt, verifier, reset)).status, expected);
  }

  // Pushes items given as (tag, rev); returns the reply.
  Reply push(const SyncIdentity& who, const std::vector<std::pair<std::string, std::int64_t>>& items) {
    std::vector<SyncPushItem> list;
    // Each blob is derived from its tag and rev. For example, ("t", 11) gives "blob-t-11", which
    // later pulls compare against.
    for (const auto& [tag, rev] : items) list.push_back({tag, rev, false, "blob-" + tag + "-" + std::to_string(rev)});
    return call("push", syncPushRequest(who, list));
  }

  // httplib writes the log line after the answer is sent, so wait (boundedly) for `count`.
  std::vector<std::string> logLines(std::size_t count) {
    // Waits at most 500 polls of 10 ms, about five seconds.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(logMutex_);
        if (log_.size() >= count) return log_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // After the wait, returns whatever arrived, so the caller's size check reports the shortfall
    // instead of hanging.
    std::lock_guard lock(logMutex_);
    return log_;
  }

  test::TempFolder folder_;
  SqliteSyncStore store_;
  std::mutex logMutex_;
  std::vector<std::string> log_;
  SyncServer server_;
  int port_;
  std::thread serving_;
  httplib::Client client_;
  SyncIdentity account_;
};

TEST_F(SyncServerTest, UnknownOrMissingAccountKeyIs401) {
  Json wrongKey = syncRequest(account_);
  // A key of the same length that differs only in its last character: 'A' becomes 'B', and
  // anything else becomes 'A'.
  wrongKey["account"] = account_.account.substr(0, account_.account.size() - 1) + (account_.account.back() == 'A' ? "B" : "A");
  Json noKey = syncRequest(account_);
  noKey.erase("account");
  Json emptyKey = syncRequest(account_);
  emptyKey["account"] = "";
  Json numberKey = syncRequest(account_);
  numberKey["account"] = 12345;
  // Four bad bodies times four operations: sixteen requests, init included, each refused with 401.
  for (const Json& body : {wrongKey, noKey, emptyKey, numberKey}) {
    for (const std::string operation : {"state", "init", "pull", "push"}) {
      const Reply reply = call(operation, body);
      EXPECT_EQ(reply.status, 401) << operation << " " << body.dump();
      ASSERT_TRUE(reply.body.is_object());
      // The app shows the service's own words.
      try {
        // readSyncReply is expected to throw for a 401. Its message must be exactly the body's
        // "error" text.
        readSyncReply(reply.status, reply.body.dump());
        ADD_FAILURE() << "no SyncError";
      } catch (const SyncError& e) {
        EXPECT_EQ(std::string(e.what()), reply.body.value("error", ""));
        EXPECT_NE(std::string(e.what()).find("account key"), std::string::npos);
      }
    }
  }
  // The real key still works after all the refusals.
  EXPECT_EQ(call("state", syncRequest(account_)).status, 200);
}

TEST_F(SyncServerTest, BodyOverTheLimitIs413AndTheServiceGoesOn) {
  Json body = syncRequest(account_);
  // The pad alone is one byte over the limit, so the encoded body is larger still.
  body["pad"] = std::string(kMaxBody + 1, 'x');
  const Reply reply = call("push", body);
  EXPECT_EQ(reply.status, 413);
  EXPECT_TRUE(reply.body.is_object() && reply.body.contains("error")) << reply.body.dump();
  EXPECT_EQ(call("state", syncRequest(account_)).status, 200);
}

TEST_F(SyncServerTest, MalformedRequestsAre400AndStoreNothing) {
  init(account_, "c2FsdA==", "dmVyaWZpZXI=", false);
  EXPECT_EQ(post(client_, "state", std::string("not json")).status, 400);
  EXPECT_EQ(post(client_, "state", std::string("[1]")).status, 400);
  Json noApp = syncRequest(account_);
  noApp.erase("app");
  EXPECT_EQ(call("state", noApp).status, 400);
  // One bad item refuses the whole push, including the good item before it.
  Json badPush = syncPushRequest(account_, {{"good", 1, false, "b"}, {"bad", 1, false, "b"}});
  // The second item loses its rev. The push must be refused whole, so the first item must not be
  // stored either.
  badPush["items"][1].erase("rev");
  EXPECT_EQ(call("push", badPush).status, 400);
  Json badSince = syncPullRequest(account_, 0);
  badSince["since"] = "zero";
  EXPECT_EQ(call("pull", badSince).status, 400);
  // The pull after the refusals returns no items and seq 0, showing none of the bad requests
  // stored anything.
  const Reply pull = call("pull", syncPullRequest(account_, 0));
  EXPECT_EQ(pull.body["items"].size(), 0u);
  EXPECT_EQ(pull.body["seq"], 0);
}

TEST_F(SyncServerTest, InitSetsSaltOnceAndResetStartsOver) {
  EXPECT_EQ(call("state", syncRequest(account_)).body.dump(), R"({"ready":false})");
  // Before init, pull and push are both refused with 409.
  EXPECT_EQ(call("pull", syncPullRequest(account_, 0)).status, 409);
  EXPECT_EQ(push(account_, {{"a", 1}}).status, 409);

  init(account_, "c2FsdDE=", "djE=", false);
  // A second first device must not replace the password without asking for a reset.
  init(account_, "c2FsdDI=", "djI=", false, 409);
  EXPECT_EQ(call("state", syncRequest(account_)).body.dump(), R"({"ready":true,"salt":"c2FsdDE=","verifier":"djE="})");

  // Two accepted items take seq 1 and 2.
  EXPECT_EQ(push(account_, {{"a", 1}, {"b", 1}}).body["seq"], 2);
  init(account_, "c2FsdDM=", "djM=", true);
  EXPECT_EQ(call("state", syncRequest(account_)).body.dump(), R"({"ready":true,"salt":"c2FsdDM=","verifier":"djM="})");
  const Reply afterReset = call("pull", syncPullRequest(account_, 0));
  EXPECT_EQ(afterReset.body["items"].size(), 0u);
  EXPECT_EQ(afterReset.body["verifier"], "djM=");
  // Numbers are never handed out twice, so a device still at seq 2 cannot mistake new items for old.
  EXPECT_EQ(push(account_, {{"a", 1}}).body["seq"], 3);
}

TEST_F(SyncServerTest, AnItemIsAcceptedOnlyAboveTheStoredRev) {
  init(account_, "c2FsdA==", "dg==", false);
  // Stored rev is now 10.
  ASSERT_EQ(push(account_, {{"t", 10}}).body["accepted"], Json::array({"t"}));
  struct Step {
    std::int64_t rev;
    bool accepted;
  };
  // Revs 9 and 10 are not above 10 and are refused, and 11 is accepted. A second 11 is then
  // refused against the stored 11, and 0 is refused.
  for (const Step step : {Step{9, false}, Step{10, false}, Step{11, true}, Step{11, false}, Step{0, false}}) {
    const Reply reply = push(account_, {{"t", step.rev}});
    EXPECT_EQ(reply.body["accepted"].size(), step.accepted ? 1u : 0u) << "rev " << step.rev;
  }
  const Reply pull = call("pull", syncPullRequest(account_, 0));
  ASSERT_EQ(pull.body["items"].size(), 1u);
  EXPECT_EQ(pull.body["items"][0]["rev"], 11);
  EXPECT_EQ(pull.body["items"][0]["blob"], "blob-t-11");
}

TEST_F(SyncServerTest, AcceptedItemsAreNumberedWithoutGaps) {
  init(account_, "c2FsdA==", "dg==", false);
  // Three items take seq 1 to 3.
  EXPECT_EQ(push(account_, {{"t1", 5}, {"t2", 5}, {"t3", 5}}).body.dump(), R"({"accepted":["t1","t2","t3"],"seq":3})");
  // A refused item takes no number; a tag pushed twice in one batch is judged against the first.
  EXPECT_EQ(push(account_, {{"t1", 6}, {"t2", 4}, {"t9", 1}, {"t9", 1}}).body.dump(),
            R"({"accepted":["t1","t9"],"seq":5})");
  // t1 at rev 6 beats 5 and takes seq 4, and t2 at rev 4 is refused. The first t9 takes seq 5 and
  // the second is not above it. So a pull since 3 sees just those two, with "more" false.
  const Reply pull = call("pull", syncPullRequest(account_, 3));
  std::vector<std::pair<std::string, std::int64_t>> seen;
  for (const Json& item : pull.body["items"]) seen.emplace_back(item["k"], item["seq"]);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{{"t1", 4}, {"t9", 5}}));
  EXPECT_EQ(pull.body["seq"], 5);
  EXPECT_EQ(pull.body["more"], false);
}

TEST_F(SyncServerTest, PullsComeInPages) {
  init(account_, "c2FsdA==", "dg==", false);
  // Seq 1 to 7. The rev-2 push of "a" then takes seq 8, so pulls ordered by seq return it last.
  push(account_, {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}});
  push(account_, {{"a", 2}});  // "a" moves behind the others
  std::vector<std::string> order;
  std::vector<std::size_t> pageSizes;
  std::int64_t since = 0;
  for (int page = 0; page < 10; ++page) {
    const SyncPullReply reply = readPullReply(call("pull", syncPullRequest(account_, since)).body);
    pageSizes.push_back(reply.items.size());
    for (const SyncPullItem& item : reply.items) order.push_back(item.blob);
    ASSERT_TRUE(reply.seq.has_value());
    since = *reply.seq;
    if (!reply.more) break;
  }
  // Seven items at three a page, ending at seq 8. One more pull from there is empty.
  EXPECT_EQ(pageSizes, (std::vector<std::size_t>{3, 3, 1}));
  EXPECT_EQ(order, (std::vector<std::string>{"blob-b-1", "blob-c-1", "blob-d-1", "blob-e-1", "blob-f-1", "blob-g-1",
                                             "blob-a-2"}));
  EXPECT_EQ(since, 8);
  EXPECT_EQ(call("pull", syncPullRequest(account_, since)).body["items"].size(), 0u);
}

// The database holds salts and verifiers: neither it nor its -wal and -shm files are readable
// by anyone but the service, also when an earlier run left them open to others.
TEST(SyncStoreFiles, AreTheServicesAlone) {
  namespace fs = std::filesystem;
  // Two runs on one file. The second opens a database that was left readable by group and others.
  test::TempFolder folder;
  const fs::path file = folder.path() / "sync.db";
  // Any group or others bit, of any kind, fails the check.
  const auto othersOrGroup = fs::perms::group_all | fs::perms::others_all;
  for (int run = 0; run < 2; ++run) {
    {
      SqliteSyncStore store(file);
      // The empty suffix is the database itself, checked along with the -wal and -shm files beside
      // it.
      for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path part = file.string() + suffix;
        ASSERT_TRUE(fs::exists(part)) << part;
        EXPECT_EQ(fs::status(part).permissions() & othersOrGroup, fs::perms::none) << part;
      }
    }
    // An earlier release's world-readable file is closed up on the next start.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  }
}

TEST_F(SyncServerTest, DataIsKeptPerAccountAndApp) {
  // Same app under another account, and same key under another app. Neither may see the first
  // pair's setup or items.
  const SyncIdentity otherAccount{store_.addAccount().key, account_.deviceId, account_.app};
  const SyncIdentity otherApp{account_.account, account_.deviceId, "lodgera-other"};
  init(account_, "c2FsdA==", "dg==", false);
  push(account_, {{"t", 1}});
  EXPECT_EQ(call("state", syncRequest(otherAccount)).body["ready"], false);
  EXPECT_EQ(call("state", syncRequest(otherApp)).body["ready"], false);
  init(otherApp, "b3RoZXI=", "dzI=", false);
  EXPECT_EQ(call("pull", syncPullRequest(otherApp, 0)).body["items"].size(), 0u);
  // The tag "t" already exists for the first app but is new here, so it is accepted.
  EXPECT_EQ(push(otherApp, {{"t", 1}}).body["accepted"].size(), 1u);  // same tag, separate app
  EXPECT_EQ(call("pull", syncPullRequest(account_, 0)).body["items"].size(), 1u);
}

// An account at its item or byte limit: the push is refused whole with 429, a long Retry-After
// and the message the app shows; deleting still goes through.
TEST_F(SyncServerTest, PushOverTheAccountsLimitIs429) {
  init(account_, "c2FsdA==", "dg==", false);
  const std::int64_t id = store_.findAccount(account_.account)->id;
  // Sets the account's limit triple to 2 with the other two fields empty. The two pushed items
  // then fill the account.
  ASSERT_TRUE(store_.setLimits(id, {2, std::nullopt, std::nullopt}));
  ASSERT_EQ(push(account_, {{"a", 1}, {"b", 1}}).status, 200);
  // Uses httplib directly so the reply's Retry-After header can be read.
  const httplib::Result full = client_.Post(
      "/api/sync/push", syncPushRequest(account_, {{"c", 1, false, "blob"}}).dump(), "application/json");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->status, 429);
  EXPECT_EQ(full->get_header_value("Retry-After"), "3600");
  try {
    readSyncReply(full->status, full->body);
    ADD_FAILURE() << "no SyncError";
  } catch (const SyncError& e) {
    EXPECT_EQ(std::string(e.what()), kSyncLimited);
  }
  // Deleting "a" is accepted even at the limit. The pull still returns both tags, the deleted "a"
  // and "b".
  EXPECT_EQ(call("push", syncPushRequest(account_, {{"a", 2, true, ""}})).status, 200);
  EXPECT_EQ(call("pull", syncPullRequest(account_, 0)).body["items"].size(), 2u);
}

TEST_F(SyncServerTest, LogsOneLinePerRequestWithoutSecrets) {
  init(account_, "c2FsdA==", "c2VjcmV0LXZlcmlmaWVy", false);
  push(account_, {{"tag-in-body", 1}});
  call("state", syncRequest({"no-such-key", "d", "a"}));
  post(client_, "nowhere", std::string("{}"));
  // Four requests, one of them to an unknown path, should give four lines.
  const std::vector<std::string> lines = logLines(4);
  ASSERT_EQ(lines.size(), 4u);
  // Lines are written as answers finish, so their order may differ from the requests'.
  for (const std::string expected : {R"("method":"POST","path":"/api/sync/init","status":200,)",
                                     R"("method":"POST","path":"/api/sync/push","status":200,)",
                                     R"("method":"POST","path":"/api/sync/state","status":401,)",
                                     R"("method":"POST","path":"/api/sync/nowhere","status":404,)"}) {
    // Each expected method, path and status must appear in exactly one line.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(expected) != std::string::npos; }),
              1)
        << expected;
  }
  for (const std::string& line : lines) {
    // No line may contain the keys, the salt, the verifier, an item tag or any part of a blob.
    for (const std::string& secret : {account_.account, std::string("no-such-key"), std::string("c2FsdA=="),
                                      std::string("c2VjcmV0LXZlcmlmaWVy"), std::string("tag-in-body"),
                                      std::string("blob-")}) {
      EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace lodgera
