#include "e2e/sync_e2e_support.h"

#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

#include <QTest>

namespace lodgera::e2e {
namespace {

// Starts `task`, waits until the service says it holds an answer of `operation` back, kills
// the service there with SIGKILL and lets the task finish.
void killWhileHolding(Service& service, const std::string& operation, QCoro::Task<> task) {
  std::optional<std::string> line;
  do {
    line = service.process().nextLine(20'000);
  } while (line && *line != "holding " + operation);
  ASSERT_TRUE(line.has_value()) << "the service never held a " << operation;
  service.stop(SIGKILL);
  runSync(std::move(task));
}

// Both devices converge and agree, also after a restart that reloads everything they wrote.
void expectConverged(Device& a, Device& b) {
  a.sync();
  b.sync();
  a.sync();
  EXPECT_EQ(a.engine().lastError(), "");
  EXPECT_EQ(b.engine().lastError(), "");
  EXPECT_EQ(a.items(), b.items());
  EXPECT_EQ(a.engine().state().shadow, b.engine().state().shadow);
  a.restart();
  b.restart();
  EXPECT_EQ(a.items(), b.items());
  EXPECT_EQ(a.engine().state().shadow, b.engine().state().shadow);
}

TEST(SyncFaults, ServiceKilledDuringAPushLosesNothing) {
  Service service;
  service.start({"--hold", "push:30000"});
  Device a, b;
  for (int i = 0; i < 400; ++i) a.db().insert("guests", Json{{"name", "Guest " + std::to_string(i)}});
  runSync(a.app().persist());
  // The first batch is stored by the service, but its answer never reaches the device.
  killWhileHolding(service, "push",
                   a.app().turnSyncOn(SyncSetup{"correct horse", service.address(), service.accountKey(), false}));
  EXPECT_EQ(a.engine().lastError(), kSyncNoConnection);
  EXPECT_TRUE(a.engine().isOn());

  service.start();
  a.sync();
  EXPECT_EQ(a.engine().lastError(), "");
  b.addGuest("Only on b");
  b.turnOn(service);
  EXPECT_EQ(b.db().table("guests").size(), 401u);
  expectConverged(a, b);
}

TEST(SyncFaults, ServiceKilledDuringAPullLosesNothing) {
  Service service;
  service.start();
  Device a, b;
  for (int i = 0; i < 50; ++i) a.db().insert("guests", Json{{"name", "Guest " + std::to_string(i)}});
  runSync(a.app().persist());
  a.turnOn(service);
  b.addGuest("Only on b");

  service.start({"--hold", "pull:30000"});
  killWhileHolding(service, "pull",
                   b.app().turnSyncOn(SyncSetup{"correct horse", service.address(), service.accountKey(), false}));
  EXPECT_EQ(b.engine().lastError(), kSyncNoConnection);
  EXPECT_EQ(b.db().table("guests").size(), 1u);

  service.start();
  b.sync();
  EXPECT_EQ(b.db().table("guests").size(), 51u);
  expectConverged(a, b);
}

TEST(SyncFaults, TurningOffDuringARunLeavesSyncOff) {
  Service service;
  service.start({"--hold", "push:300"});
  Device a;
  a.turnOn(service);
  a.addGuest("Hal");
  QCoro::Task<> running = a.app().syncNow();
  ASSERT_EQ(service.process().nextLine(20'000), "holding push");
  runSync(a.app().turnSyncOff());
  runSync(std::move(running));
  EXPECT_FALSE(a.engine().isOn());
  EXPECT_FALSE(a.app().syncing());
  std::ifstream in(a.folder() / "lodgera-stays" / "sync-state.json.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "{}");
  EXPECT_NE(a.guestNamed("Hal"), nullptr);
}

// A service that answers after the client's time limit: each run ends with "No connection",
// keeps everything, leaves the late answers to arrive unheard, and the next run catches up.
TEST(SyncFaults, AnswersAfterTheTimeLimitAreNoConnectionAndTheNextRunCatchesUp) {
  Service service;
  service.start({"--hold", "push:400"});
  Device a;
  a.turnOn(service);
  a.client().setTimeoutMs(250);
  for (int run = 0; run < 3; ++run) {
    a.addGuest("Late " + std::to_string(run));
    a.sync();
    EXPECT_EQ(a.engine().lastError(), kSyncNoConnection);
    EXPECT_FALSE(a.app().syncing());
    QTest::qWait(300);  // the held answer arrives now
  }
  a.client().setTimeoutMs(5000);
  a.sync();
  EXPECT_EQ(a.engine().lastError(), "");
  Device b;
  b.turnOn(service);
  for (int run = 0; run < 3; ++run) EXPECT_NE(b.guestNamed("Late " + std::to_string(run)), nullptr) << run;
}

}  // namespace
}  // namespace lodgera::e2e
