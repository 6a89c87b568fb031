#include "e2e/sync_e2e_support.h"

#include "sync/sync_error.h"

namespace lodgera::e2e {
namespace {

std::string readStateDocument(const Device& device) {
  std::ifstream in(device.folder() / "lodgera-stays" / "sync-state.json.json", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SyncEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    service.start();
    ASSERT_NE(service.process().port(), 0);
    ASSERT_FALSE(service.accountKey().empty());
  }
  Service service;
};

TEST_F(SyncEndToEnd, RecordsSettingsAndCountersTravelBetweenDevicesSealed) {
  Device a, b;
  a.addGuest("Ann Example", Json{{"phone", "+44 7700 900123"}});
  const Record bob = a.addGuest("Bob Sample");
  runSync(a.app().saveSettings(Json{{"business", "Harbour View Inn"}}));
  a.db().setCounter("bookings", 7);
  a.db().setCounter("payments", 2);
  runSync(a.app().persist());
  a.turnOn(service);
  EXPECT_TRUE(a.engine().isOn());
  EXPECT_EQ(a.engine().lastError(), "");

  // The joining device has records of its own, other settings and one counter ahead.
  b.addGuest("Cara Local");
  runSync(b.app().saveSettings(Json{{"business", "Old name on the laptop"}}));
  b.db().setCounter("bookings", 5);
  b.db().setCounter("payments", 9);
  runSync(b.app().persist());
  b.turnOn(service);

  // First join: the service's versions win, local-only records are pushed, counters go up only.
  ASSERT_NE(b.guestNamed("Ann Example"), nullptr);
  EXPECT_EQ(readText(*b.guestNamed("Ann Example"), "phone"), "+44 7700 900123");
  EXPECT_EQ(b.db().settings(), (Json{{"business", "Harbour View Inn"}}));
  EXPECT_EQ(b.db().counter("bookings"), 7);
  EXPECT_EQ(b.db().counter("payments"), 9);
  a.sync();
  ASSERT_NE(a.guestNamed("Cara Local"), nullptr);
  b.sync();  // the merged counters go out
  a.sync();
  EXPECT_EQ(a.db().counter("payments"), 9);
  EXPECT_EQ(a.items(), b.items());

  // Edit and delete on one device reach the other, in memory and on disk.
  a.edit(*a.guestNamed("Ann Example"), "phone", "+44 7700 900999");
  runSync(a.app().deleteRecord(bob));
  a.sync();
  b.sync();
  EXPECT_EQ(b.guestNamed("Bob Sample"), nullptr);
  EXPECT_EQ(readText(*b.guestNamed("Ann Example"), "phone"), "+44 7700 900999");
  EXPECT_EQ(a.items(), b.items());
  EXPECT_EQ(b.itemsOnDisk(), b.items());
  EXPECT_EQ(a.engine().state().shadow, b.engine().state().shadow);

  // The service holds only sealed blobs and opaque tags.
  const std::string stored = service.storedBytes();
  ASSERT_FALSE(stored.empty());
  for (const char* clear : {"Ann Example", "Cara Local", "Harbour View", "900999", "guests/", "_counters"})
    EXPECT_EQ(stored.find(clear), std::string::npos) << clear;
  // Neither do the state documents keep keys; those stay in the secure store.
  EXPECT_EQ(readStateDocument(a).find("\"k\""), std::string::npos);
  EXPECT_TRUE(a.secrets().values().count(std::string(kSyncContentKeyStoreKey)));
  EXPECT_EQ(a.secrets().values().at(std::string(kSyncAccountStoreKey)), service.accountKey());
}

TEST_F(SyncEndToEnd, AnEditOnBothDevicesResolvesByTheRules) {
  Device a, c;
  Device lagging(-3'600'000'000LL);  // its clock is an hour behind, so its revisions are lower
  a.addGuest("Dan");
  a.turnOn(service);
  lagging.turnOn(service);
  c.turnOn(service);

  // The device that syncs second keeps its own edit and pushes it; the first takes it next.
  a.edit(*a.guestNamed("Dan"), "notes", "from a");
  c.edit(*c.guestNamed("Dan"), "notes", "from c");
  a.sync();
  c.sync();
  EXPECT_EQ(readText(*c.guestNamed("Dan"), "notes"), "from c");
  a.sync();
  EXPECT_EQ(readText(*a.guestNamed("Dan"), "notes"), "from c");

  // A push the service refuses (it holds a newer revision) is adopted: the cursor goes back to
  // 0 and the next run takes the service's version.
  lagging.sync();
  lagging.edit(*lagging.guestNamed("Dan"), "notes", "from the slow clock");
  lagging.sync();
  EXPECT_EQ(readText(*lagging.guestNamed("Dan"), "notes"), "from the slow clock");
  ASSERT_EQ(lagging.engine().state().adopt.size(), 1u);
  EXPECT_EQ(lagging.engine().state().cursor, 0);
  lagging.sync();
  EXPECT_EQ(readText(*lagging.guestNamed("Dan"), "notes"), "from c");
  EXPECT_TRUE(lagging.engine().state().adopt.empty());
  c.sync();
  EXPECT_EQ(lagging.items(), c.items());
  EXPECT_EQ(lagging.itemsOnDisk(), lagging.items());
}

TEST_F(SyncEndToEnd, FourHundredChangesGoOutInBatchesOf150AndComeBackInPages) {
  service.start({"--page-items", "120"});
  Device a, b;
  a.turnOn(service);
  for (int i = 0; i < 400; ++i) a.db().insert("guests", Json{{"name", "Guest " + std::to_string(i)}});
  runSync(a.app().persist());
  a.client().pushSizes.clear();
  a.sync();
  EXPECT_EQ(a.client().pushSizes, (std::vector<std::size_t>{150, 150, 100}));
  // Nobody wrote in between, so the device does not read its own 400 items back.
  a.client().calls.clear();
  a.sync();
  EXPECT_EQ(a.client().calls, (std::vector<std::string>{"pull"}));
  EXPECT_EQ(a.engine().state().shadow.size(), 402u);

  b.turnOn(service);
  EXPECT_EQ(b.db().table("guests").size(), 400u);
  EXPECT_EQ(a.items(), b.items());
}

// Pages the service cuts by bytes rather than by count: the device follows "more" and its
// cursor to the end, as it does for pages cut by count.
TEST_F(SyncEndToEnd, PagesCutByBytesBringEverything) {
  service.start({"--page-bytes", "6000"});
  Device a, b;
  a.turnOn(service);
  for (int i = 0; i < 60; ++i) {
    a.db().insert("guests", Json{{"name", "Guest " + std::to_string(i)}, {"notes", std::string(1500, 'n')}});
  }
  runSync(a.app().persist());
  a.sync();
  ASSERT_EQ(a.engine().lastError(), "");

  b.turnOn(service);
  EXPECT_EQ(b.engine().lastError(), "");
  EXPECT_EQ(b.db().table("guests").size(), 60u);
  EXPECT_EQ(a.items(), b.items());
  // About three sealed guests fit in 6000 bytes: many pages, none of them empty.
  EXPECT_GE(std::count(b.client().calls.begin(), b.client().calls.end(), "pull"), 15);
}

TEST_F(SyncEndToEnd, PasswordsAreCheckedAndANewPasswordTurnsTheOtherDeviceOff) {
  Device a, b;
  a.addGuest("Eve");
  a.turnOn(service);
  for (const auto& [password, message] : {std::pair{"short12", kSyncPasswordTooShort},
                                          std::pair{"wrong password", kSyncWrongPassword}}) {
    try {
      b.turnOn(service, password);
      ADD_FAILURE() << password;
    } catch (const SyncError& e) {
      EXPECT_EQ(e.what(), message);
    }
    EXPECT_FALSE(b.engine().isOn());
  }
  b.turnOn(service);
  ASSERT_NE(b.guestNamed("Eve"), nullptr);

  a.turnOn(service, "a brand new password", true);
  b.sync();
  EXPECT_FALSE(b.engine().isOn());
  EXPECT_EQ(b.engine().lastError(), kSyncPasswordChanged);
  EXPECT_EQ(readStateDocument(b), "{\"error\":\"" + std::string(kSyncPasswordChanged) + "\"}");
  EXPECT_FALSE(b.secrets().values().count(std::string(kSyncContentKeyStoreKey)));
  EXPECT_NE(b.guestNamed("Eve"), nullptr);  // the data stays

  b.turnOn(service, "a brand new password");
  EXPECT_TRUE(b.engine().isOn());
  EXPECT_EQ(b.engine().lastError(), "");
  EXPECT_EQ(a.items(), b.items());
}

TEST_F(SyncEndToEnd, AStoppedServiceLosesNothingAndTheNextRunCatchesUp) {
  Device a, b;
  a.addGuest("Finn");
  a.turnOn(service);
  b.turnOn(service);
  service.stop();

  a.edit(*a.guestNamed("Finn"), "notes", "late arrival");
  a.addGuest("Gus");
  a.sync();
  EXPECT_TRUE(a.engine().isOn());
  EXPECT_EQ(a.engine().lastError(), kSyncNoConnection);
  EXPECT_EQ(readText(*a.guestNamed("Finn"), "notes"), "late arrival");
  EXPECT_EQ(a.itemsOnDisk(), a.items());

  service.start();
  a.sync();
  EXPECT_EQ(a.engine().lastError(), "");
  // Applied changes are written without scheduling another run.
  b.sync();
  EXPECT_FALSE(b.app().debounceActive());
  EXPECT_EQ(readText(*b.guestNamed("Finn"), "notes"), "late arrival");

  // A local change starts a run a short while later, on its own.
  a.app().setSyncIntervals(100, 3'600'000);
  a.addGuest("Ida");
  EXPECT_TRUE(a.app().debounceActive());
  QElapsedTimer waited;
  waited.start();
  while ((a.app().debounceActive() || a.app().syncing()) && waited.elapsed() < 10'000) spin(10);
  b.sync();
  EXPECT_NE(b.guestNamed("Ida"), nullptr);
  EXPECT_EQ(a.items(), b.items());
  EXPECT_EQ(a.engine().state().shadow, b.engine().state().shadow);
}

}  // namespace
}  // namespace lodgera::e2e
