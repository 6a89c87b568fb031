// What the disk holds when the process stops part way through writing several documents: the
// SwitchableFileOps budget lets exactly N writes through and fails everything after, then a
// fresh controller starts on what is there, as the next run would.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "session/app_controller.h"
#include "core/database_io.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_definition.h"
#include "support/run_sync.h"
#include "support/switchable_file_ops.h"

using lodgera::testing::runSync;
using namespace lodgera;
namespace fs = std::filesystem;

namespace {

class CrashPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("lodgera-crashpoint-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }

  std::shared_ptr<FileStore> store(std::shared_ptr<FileOps> ops = std::make_shared<PosixFileOps>()) {
    return std::make_shared<FileStore>("lodgera-stays", [b = base_] { return b; }, std::move(ops));
  }
  // A controller started on whatever the folder holds now.
  std::unique_ptr<AppController> restart() {
    auto next = std::make_unique<AppController>(buildHotelDefinition(), store(), clock_);
    runSync(next->startUp());
    return next;
  }

  FixedClock clock_{*parseIsoDate("2024-05-10")};
  fs::path base_;
};

// Two bookings, each with a charge and a payment; the first is deleted while the process is
// stopped after `writes` document writes.
TEST_F(CrashPointTest, ADeleteStoppedAfterAnyWriteNeverLeavesABookingWithoutItsPayments) {
  for (int writes = 0; writes <= 3; ++writes) {
    SCOPED_TRACE("stopped after " + std::to_string(writes) + " writes");
    fs::remove_all(base_);
    auto ops = std::make_shared<lodgera::testing::SwitchableFileOps>();
    {
      AppController controller(buildHotelDefinition(), store(ops), clock_);
      runSync(controller.startUp());
      auto& db = controller.database();
      for (const char* id : {"b1", "b2"}) {
        db.upsert({"bookings", id, Json{{"in", "2024-05-10"}, {"out", "2024-05-12"}, {"rate", 100}}});
        db.insert("charges", Json{{"booking", id}, {"amount", 20}});
        db.insert("payments", Json{{"booking", id}, {"amount", 150}});
      }
      runSync(controller.persist());
      Record doomed = *db.recordById("bookings", std::string("b1"));
      ops->writesLeft = writes;
      try {
        runSync(controller.deleteRecord(doomed));
      } catch (const std::exception&) {
        // the "crash": what follows only looks at the disk
      }
    }

    // As loaded, before anything is cleaned: a booking still there has all it had.
    auto raw = store();
    RecordDatabase onDisk(clock_);
    for (const char* key : {"bookings", "charges", "payments"}) {
      auto doc = readDocument(*raw, std::string(key) + ".json");
      ASSERT_TRUE(doc && doc->is_array()) << key;
      std::vector<Record> records;
      for (auto& element : *doc) records.push_back(*Record::fromJson(key, Json(element)));
      onDisk.replaceTable(key, std::move(records), false);
    }
    for (const auto& booking : onDisk.table("bookings")) {
      BookingFigures figures = bookingFigures(booking, onDisk);
      EXPECT_EQ(figures.paid, 150) << booking.id << " lost its payment";
      EXPECT_EQ(figures.extras, 20) << booking.id << " lost its charge";
    }

    // The next start removes children whose booking is gone, on disk as well.
    auto next = restart();
    for (const char* key : {"charges", "payments"}) {
      for (const auto& child : next->database().table(key))
        EXPECT_NE(next->database().recordById("bookings", readText(child, "booking")), nullptr) << key;
      auto doc = readDocument(*raw, std::string(key) + ".json");
      ASSERT_TRUE(doc && doc->is_array());
      EXPECT_EQ(doc->size(), next->database().table(key).size()) << key << " still holds orphans on disk";
    }
    EXPECT_NE(next->database().recordById("bookings", std::string("b2")), nullptr);
    EXPECT_EQ(bookingPaid(*next->database().recordById("bookings", std::string("b2")), next->database()), 150);
  }
}

// A child whose parent field was never filled is not an orphan of a crash and stays.
TEST_F(CrashPointTest, StartUpKeepsChildrenWithoutAParentReference) {
  {
    AppController controller(buildHotelDefinition(), store(), clock_);
    runSync(controller.startUp());
    controller.database().insert("charges", Json{{"booking", ""}, {"amount", 5}});
    controller.database().insert("charges", Json{{"amount", 6}});
    controller.database().insert("charges", Json{{"booking", "gone"}, {"amount", 7}});
    runSync(controller.persist());
  }
  auto next = restart();
  EXPECT_EQ(next->database().table("charges").size(), 2u);
  EXPECT_EQ(readDocument(*store(), "charges.json")->size(), 2u);
}

// With sync on, only a child whose parent this device held in step with the service is an
// orphan of a crash: a parent it never held may still come on a later page of a pull.
TEST_F(CrashPointTest, WithSyncOnStartUpKeepsChildrenWaitingForAParentNotPulledYet) {
  class SyncedOnly final : public SyncEngine {
   public:
    QCoro::Task<> initialise() override { co_return; }
    bool isOn() const override { return true; }
    bool hasSynced(const std::string& key) const override { return key == "bookings/deleted-here"; }
    QCoro::Task<SyncRunResult> run(SyncTarget) override { co_return SyncRunResult{}; }
    QCoro::Task<> turnOn(SyncSetup) override { co_return; }
    QCoro::Task<> turnOff() override { co_return; }
  };
  {
    AppController controller(buildHotelDefinition(), store(), clock_);
    runSync(controller.startUp());
    controller.database().insert("payments", Json{{"booking", "deleted-here"}, {"amount", 5}});
    controller.database().insert("payments", Json{{"booking", "not-pulled-yet"}, {"amount", 6}});
    runSync(controller.persist());
  }
  AppController next(buildHotelDefinition(), store(), clock_);
  next.setSyncEngine(std::make_unique<SyncedOnly>());
  runSync(next.startUp());
  ASSERT_EQ(next.database().table("payments").size(), 1u);
  EXPECT_EQ(readText(*next.database().table("payments").begin(), "booking"), "not-pulled-yet");
  EXPECT_EQ(readDocument(*store(), "payments.json")->size(), 1u);
}

// A restore writes every document; stopped after any number of writes, the folder loads as
// wholly the old data or wholly the new.
TEST_F(CrashPointTest, AGroupWriteStoppedAnywhereLeavesAllOldOrAllNew) {
  const std::vector<std::pair<std::string, std::string>> oldTexts{
      {"bookings.json", R"([{"id":"o1"}])"}, {"charges.json", R"([{"id":"oc","booking":"o1"}])"}, {"settings.json", "{}"}};
  const std::vector<std::pair<std::string, std::string>> newTexts{
      {"bookings.json", R"([{"id":"n1"}])"}, {"charges.json", R"([{"id":"nc","booking":"n1"}])"},
      {"settings.json", R"({"business":"New"})"}};
  auto texts = [&](FileStore& s) {
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& [name, text] : oldTexts) found.emplace_back(name, s.readText(name).value_or("(missing)"));
    return found;
  };
  bool sawOld = false, sawNew = false;
  // Three staged documents, the list, then the renames: past 4 writes nothing can stop it.
  for (int writes = 0; writes <= 5; ++writes) {
    SCOPED_TRACE("stopped after " + std::to_string(writes) + " writes");
    fs::remove_all(base_);
    for (const auto& [name, text] : oldTexts) store()->writeText(name, text);
    auto ops = std::make_shared<lodgera::testing::SwitchableFileOps>();
    ops->writesLeft = writes;
    try {
      store(ops)->writeTogether(newTexts);
    } catch (const std::exception&) {
    }
    auto next = store();
    next->finishPendingWrites();  // what the next start does first
    auto found = texts(*next);
    if (found == oldTexts) sawOld = true;
    else if (found == newTexts) sawNew = true;
    else ADD_FAILURE() << "a mix of old and new documents";
    EXPECT_EQ(writes < 4, found == oldTexts);
    for (const auto& entry : fs::directory_iterator(next->folder()))
      EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(sawOld && sawNew);
}

// Renames that fail after the list is in place are finished before the next write: a later
// save can never be overwritten by the group's text at the next start.
TEST_F(CrashPointTest, AGroupWriteLeftUnfinishedIsCompletedBeforeTheNextWrite) {
  store()->writeText("bookings.json", "[1]");
  auto ops = std::make_shared<lodgera::testing::SwitchableFileOps>();
  auto s = store(ops);
  // The staged file and the list go through; the rename of the commit is refused.
  ops->failingRenames = {"bookings.json.json.new"};
  s->writeTogether({{"bookings.json", "[2]"}});
  EXPECT_EQ(*store()->readText("bookings.json"), "[1]");
  ops->failingRenames.clear();
  s->writeText("bookings.json", "[3]");
  EXPECT_EQ(*store()->readText("bookings.json"), "[3]");
  store()->finishPendingWrites();
  EXPECT_EQ(*store()->readText("bookings.json"), "[3]");
}

}  // namespace
