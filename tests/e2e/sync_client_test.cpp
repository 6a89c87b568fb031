#include "e2e/sync_e2e_support.h"

#include <QTest>

#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

namespace lodgera::e2e {
namespace {

// The message the client raises for one call, or "" when it answered.
std::string failureOf(SyncClient& client, const std::string& address, const std::string& operation, Json body) {
  try {
    runSync(client.call(address, operation, std::move(body)));
    return "";
  } catch (const SyncError& e) {
    return e.what();
  }
}

TEST(SyncClientCalls, AnswersErrorsAndSilenceBecomeTheUsersMessages) {
  Service service;
  service.start({"--hold", "pull:3000"});
  SyncClient client;
  // Calls that must answer get plenty of time: this also runs under valgrind on a busy machine.
  client.setTimeoutMs(10000);
  const SyncIdentity known{service.accountKey(), "device-0123456789abcdefghij", "lodgera-stays"};

  const Json state = runSync(client.call(service.address() + "/", "state", syncRequest(known)));
  EXPECT_EQ(state, (Json{{"ready", false}}));
  EXPECT_EQ(failureOf(client, service.address(), "state", syncRequest({"not-a-key", "d", "lodgera-stays"})),
            "This sync account key is not known. Check the account key in the sync settings.");
  EXPECT_EQ(failureOf(client, service.address(), "pull", syncPullRequest(known, 0)),
            "Sync is not set up for this account yet. Turn sync on again.");
  runSync(client.call(service.address(), "init", syncInitRequest(known, "c2FsdA==", "dg==", false)));
  // The service holds every pull answer back for longer than the client waits.
  client.setTimeoutMs(500);
  EXPECT_EQ(failureOf(client, service.address(), "pull", syncPullRequest(known, 0)), kSyncNoConnection);
  for (const std::string address : {std::string("ftp://127.0.0.1:1"), std::string("not an address")})
    EXPECT_EQ(failureOf(client, address, "state", syncRequest(known)), kSyncNoConnection) << address;
  service.stop(SIGKILL);
  EXPECT_EQ(failureOf(client, service.address(), "state", syncRequest(known)), kSyncNoConnection);
}

// The service answers just after the client gave up: the late answer must meet a request that
// is cleanly over (no memory used after it was freed), every time.
TEST(SyncClientCalls, AnAnswerJustAfterTheTimeLimitIsNoConnectionEveryTime) {
  Service service;
  service.start({"--hold", "state:160"});
  SyncClient client;
  const SyncIdentity known{service.accountKey(), "device-0123456789abcdefghij", "lodgera-stays"};
  for (int timeoutMs : {120, 140, 150, 155, 158, 160, 162, 165, 170, 150, 159, 161}) {
    client.setTimeoutMs(timeoutMs);
    const std::string failure = failureOf(client, service.address(), "state", syncRequest(known));
    EXPECT_TRUE(failure.empty() || failure == kSyncNoConnection) << timeoutMs << ": " << failure;
    // Let the late answer arrive while nothing waits for it any more.
    QTest::qWait(60);
  }
}

}  // namespace
}  // namespace lodgera::e2e
