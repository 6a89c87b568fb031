/*
 * Exercises AppController against a small three-collection definition: start-up, new records with
 * defaults, saves checked by the validator and required fields, running numbers, deletes blocked
 * by references, writing of dirty documents, settings, sample data, and when sync runs are
 * scheduled. Each test gets its own folder under the temp directory and a FileStore that writes
 * through switchable file operations, so a test can name temporary files that must fail and later
 * clear them. A fixed clock pins what "today" means for date defaults, and a fake sync engine
 * stands in for the network while real event-loop time passes. The last test covers how
 * Localization chooses a language: a stored choice first, then the system list, then English.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <qcoro/qcorotimer.h>
#include <sstream>

#include "session/app_controller.h"
#include "session/localization.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "session/secure_store.h"
#include "support/run_sync.h"
#include "support/switchable_file_ops.h"

using lodgera::testing::runSync;

using namespace lodgera;
namespace fs = std::filesystem;

namespace {

// Guests need both fields, so a save without a name or an age is refused. Bookings draw numbers
// with the "BKG-" prefix and carry defaults. Charges hang under a booking through parentField and
// stay out of navigation. The seeder adds one guest for addSampleData.
AppDefinition smallDefinition() {
  AppDefinition def;
  def.id = "lodgera-test";
  CollectionDef guests;
  guests.key = "guests";
  guests.pluralLabel = "Guests";
  guests.singularLabel = "Guest";
  guests.fields = {{"name", "Full name", FieldType::text, true}, {"age", "Age", FieldType::number, true}};
  CollectionDef bookings;
  bookings.key = "bookings";
  bookings.pluralLabel = "Bookings";
  bookings.singularLabel = "Booking";
  bookings.numberPrefix = "BKG-";
  // The tests below show how these defaults are used: a new booking gets status "Reserved", "in"
  // becomes the fixed clock's date through "today", and adults starts at 2 unless the initial
  // values give another number.
  bookings.fields = {{"guest", "Guest", FieldType::ref, false, {}, std::string("guests")},
                     {"status", "Status", FieldType::choice, false, {"Reserved", "Checked in"}},
                     {"in", "Check-in", FieldType::date, false, {}, {}, false, "today"},
                     {"adults", "Adults", FieldType::number, false, {}, {}, false, 2},
                     {"note", "Note", FieldType::text}};
  // Whatever text the validator returns reaches the caller unchanged as the UserError message, as
  // OnlyAStoredSaveTakesARunningNumber checks.
  bookings.validator = [](const Record& r, const RecordDatabase&) -> std::optional<std::string> {
    if (readText(r, "note") == "bad") return "Notes cannot be bad.";
    return std::nullopt;
  };
  CollectionDef charges;
  charges.key = "charges";
  charges.pluralLabel = "Charges";
  charges.singularLabel = "Charge";
  // Because of parentField, deleting a booking takes its charges along, and charges never block
  // that delete (see the delete test).
  charges.parentField = "booking";
  charges.inNavigation = false;
  charges.fields = {{"booking", "Booking", FieldType::ref, true, {}, std::string("bookings")},
                    {"amount", "Amount", FieldType::money}};
  def.collections = {guests, bookings, charges};
  def.seeder = [](RecordDatabase& db) { db.insert("guests", Json{{"name", "Sample"}, {"age", 30}}); };
  return def;
}

// Reads the file as raw bytes, so tests can compare exact file contents, including "[]" and
// compact JSON.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using SwitchableOps = lodgera::testing::SwitchableFileOps;

// A sync engine that records how it is driven; a run takes `runMs` of "network" time.
class FakeSyncEngine final : public SyncEngine {
 public:
  // Reported by isOn; turnSyncOff and turnSyncOn flip it.
  bool on = true;
  int runs = 0;
  // The number of "remote" guests the next run inserts. The run counts it down to zero, so later
  // runs insert nothing.
  int applyNext = 0;
  // When above zero, each run waits this long on a timer, which keeps it "in flight" while other
  // calls happen.
  int runMs = 0;
  // Runs currently between start and end; overlapped is set if a run begins while this is already
  // above zero.
  int active = 0;
  bool overlapped = false;  // a run started while another was still going
  // Milliseconds on `clock` at each run's start; tests restart `clock` to measure from a chosen
  // moment.
  std::vector<qint64> runStartedAt;
  QElapsedTimer clock;

  FakeSyncEngine() { clock.start(); }
  QCoro::Task<> initialise() override { co_return; }
  bool isOn() const override { return on; }
  // overlapped is checked before active is raised, so only a second concurrent run trips it. The
  // co_await hands control back to the event loop, so the controller's other calls run in the
  // meantime.
  QCoro::Task<SyncRunResult> run(SyncTarget target) override {
    ++runs;
    overlapped = overlapped || active > 0;
    ++active;
    runStartedAt.push_back(clock.elapsed());
    if (runMs > 0) {
      QTimer timer;
      timer.setSingleShot(true);
      timer.start(runMs);
      co_await timer;
    }
    SyncRunResult result;
    // Inserts straight into the target's database and counts each insert in result.applied, the
    // number the controller sees as applied remote changes.
    for (; applyNext > 0; --applyNext, ++result.applied)
      target.database.insert("guests", Json{{"name", "From elsewhere"}, {"age", 1}});
    --active;
    co_return result;
  }
  QCoro::Task<> turnOn(SyncSetup) override {
    on = true;
    co_return;
  }
  QCoro::Task<> turnOff() override {
    on = false;
    co_return;
  }
};

// Pumps the event loop for about `ms` milliseconds, at most 5 ms per call, so timers and suspended
// coroutines progress in tests that are not awaited.
void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class ControllerTest : public ::testing::Test {
 protected:
  // The pid and the test's name make the folder unique per process and per test, and leftovers
  // from a crashed run are removed first. The store writes under base_/"lodgera-test", which
  // file() mirrors.
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("lodgera-ctl-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    ops_ = std::make_shared<SwitchableOps>();
    auto store = std::make_shared<FileStore>("lodgera-test", [b = base_] { return b; }, ops_);
    controller_ = std::make_unique<AppController>(smallDefinition(), store, clock_);
    // Counts every changed signal, so tests can tell whether a save or persist notified or stayed
    // silent.
    QObject::connect(controller_.get(), &AppController::changed, [this] { ++notifications_; });
  }
  // The controller goes first, so nothing is still using the folder when it is deleted.
  void TearDown() override {
    controller_.reset();
    fs::remove_all(base_);
  }
  fs::path file(const std::string& name) const { return base_ / "lodgera-test" / name; }
  // The controller owns the engine; the raw pointer stays valid while controller_ lives. The short
  // first interval lets the debounce test finish within a few hundred milliseconds.
  FakeSyncEngine* installFakeSync() {
    auto engine = std::make_unique<FakeSyncEngine>();
    auto* raw = engine.get();
    controller_->setSyncEngine(std::move(engine));
    controller_->setSyncIntervals(150, 60000);
    return raw;
  }
  // Goes through the full save path, so the guest is validated, written to disk, and, with a sync
  // engine installed, counts as a change that may schedule a sync.
  Record guest(const std::string& name) {
    return runSync(controller_->save(controller_->newRecord(controller_->definition().collection("guests"),
                                                                   Json{{"name", name}, {"age", 40}})));
  }

  // Fixed to one day, so a date default of "today" is always 2024-05-10.
  FixedClock clock_{*parseIsoDate("2024-05-10")};
  fs::path base_;
  std::shared_ptr<SwitchableOps> ops_;
  std::unique_ptr<AppController> controller_;
  int notifications_ = 0;
};

}  // namespace

// An empty folder means a first run: exactly one changed notification comes when loading ends.
TEST_F(ControllerTest, StartUpWithAnEmptyFolderIsAFirstRun) {
  EXPECT_FALSE(controller_->loaded());
  runSync(controller_->startUp());
  EXPECT_TRUE(controller_->loaded());
  EXPECT_TRUE(controller_->isFirstRun());
  EXPECT_EQ(notifications_, 1);
}

// The second controller reads the same folder through the default file operations, so this shows
// the on-disk format round-trips, not only the in-memory state.
TEST_F(ControllerTest, StartUpLoadsWhatAnEarlierRunWrote) {
  guest("Ann");
  auto store = std::make_shared<FileStore>("lodgera-test", [b = base_] { return b; });
  AppController second(smallDefinition(), store, clock_);
  runSync(second.startUp());
  ASSERT_EQ(second.database().table("guests").size(), 1u);
  EXPECT_EQ(readText(*second.database().table("guests").begin(), "name"), "Ann");
}

// Defaults come first, then initial values: adults 3 replaces the default 2. No number is drawn
// yet, and nothing is marked dirty until a save.
TEST_F(ControllerTest, NewRecordTakesDefaultsThenInitialValues) {
  const auto& bookings = controller_->definition().collection("bookings");
  Record r = controller_->newRecord(bookings, Json{{"adults", 3}});
  EXPECT_EQ(r.value("status"), "Reserved");
  EXPECT_EQ(r.value("in"), "2024-05-10");
  EXPECT_EQ(r.value("adults"), 3);
  EXPECT_FALSE(r.has("number"));
  EXPECT_TRUE(controller_->isNew(r));
  EXPECT_TRUE(controller_->database().dirty().empty());
}

// Numbers on folios and receipts run without gaps: only a save that is stored takes one.
TEST_F(ControllerTest, OnlyAStoredSaveTakesARunningNumber) {
  const auto& bookings = controller_->definition().collection("bookings");
  // Run twice: if a refused save drew a number, the counter would read 2 here instead of 0.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      runSync(controller_->save(controller_->newRecord(bookings, Json{{"note", "bad"}})));
      FAIL() << "validator did not refuse";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), "Notes cannot be bad.");
    }
  }
  EXPECT_TRUE(controller_->database().table("bookings").empty());
  EXPECT_EQ(controller_->database().counter("bookings"), 0);

  // A disk that refuses the write: nothing stays in memory, the number stays free, and the
  // same working record saves with it once the disk answers again.
  Record working = controller_->newRecord(bookings);
  // Documents are written to a ".tmp" file first, so failing that name makes the save throw before
  // the counter or the table changes.
  ops_->failingFiles = {"bookings.json.json.tmp"};
  EXPECT_THROW(runSync(controller_->save(working)), std::runtime_error);
  EXPECT_TRUE(controller_->database().table("bookings").empty());
  EXPECT_EQ(controller_->database().counter("bookings"), 0);
  ops_->failingFiles.clear();

  Record saved = runSync(controller_->save(working));
  EXPECT_EQ(saved.value("number"), "BKG-0001");
  // Clearing the number and saving again keeps it empty; only the next new record draws, which
  // gives BKG-0002 and a counter of 2.
  saved.set("number", "");
  saved = runSync(controller_->save(saved));  // an existing record never draws again
  EXPECT_EQ(saved.value("number"), "");
  EXPECT_EQ(runSync(controller_->save(controller_->newRecord(bookings))).value("number"), "BKG-0002");
  EXPECT_EQ(controller_->database().counter("bookings"), 2);
  // The counter document is written alongside the records, as compact JSON.
  EXPECT_EQ(slurp(file("counters.json.json")), R"({"bookings":2})");
  EXPECT_EQ(controller_->database().table("bookings").size(), 2u);
}

// An edit or a delete whose write fails puts the stored record back as it was.
TEST_F(ControllerTest, AFailedWriteOfAnEditOrADeleteKeepsTheStoredRecord) {
  Record ann = guest("Ann");
  // Failing the guests temp file makes both the edit and the delete throw; each must leave the
  // stored "Ann" in memory.
  ops_->failingFiles = {"guests.json.json.tmp"};
  ann.set("name", "Anna");
  EXPECT_THROW(runSync(controller_->save(ann)), std::runtime_error);
  EXPECT_EQ(readText(*controller_->database().recordById("guests", ann.id), "name"), "Ann");
  // A delete that cannot be written leaves the record where it was.
  EXPECT_THROW(runSync(controller_->deleteRecord(ann)), std::runtime_error);
  ASSERT_NE(controller_->database().recordById("guests", ann.id), nullptr);
  EXPECT_EQ(readText(*controller_->database().recordById("guests", ann.id), "name"), "Ann");
  ops_->failingFiles.clear();
  // After the failure clears, an explicit persist writes the guests document, which still holds
  // "Ann" and not the rejected "Anna".
  runSync(controller_->persist());
  EXPECT_NE(slurp(file("guests.json.json")).find("\"Ann\""), std::string::npos);
}

// Broken text that got past a door would make the document unwritable for good: the save is
// refused with a message, nothing changes, and the collection still writes afterwards.
TEST_F(ControllerTest, ASaveHoldingTextThatIsNotUtf8IsRefusedBeforeItTouchesTheData) {
  const auto& guests = controller_->definition().collection("guests");
  Record ann = guest("Ann");
  const std::string stored = slurp(file("guests.json.json"));
  const int notificationsBefore = notifications_;
  // Invalid bytes sit in a value, in a key, and inside an array element, so the check covers every
  // string in the record, not only top-level values.
  const std::vector<Json> values = {Json{{"name", "B\xED\xA0\x80"}, {"age", 1}},
                                    Json{{"name", "Bo"}, {"age", 1}, {"n\xFF", "x"}},
                                    Json{{"name", "Bo"}, {"age", 1}, {"tags", Json::array({"ok", "\xC0\xAF"})}}};
  for (const Json& v : values) {
    try {
      runSync(controller_->save(controller_->newRecord(guests, v)));
      ADD_FAILURE() << "saved";
    } catch (const UserError& e) {
      EXPECT_STREQ(e.what(), "This record holds text that is not valid UTF-8 and cannot be saved.");
    }
  }
  Record edited = ann;
  edited.set("name", "Ann\xF8");
  EXPECT_THROW(runSync(controller_->save(edited)), UserError);
  EXPECT_EQ(controller_->database().table("guests").size(), 1u);
  EXPECT_EQ(readText(*controller_->database().recordById("guests", ann.id), "name"), "Ann");
  // A refused save leaves nothing dirty, the file unchanged and no notification; the later save of
  // "Cy" shows the collection still writes.
  EXPECT_TRUE(controller_->database().dirty().empty());
  EXPECT_EQ(slurp(file("guests.json.json")), stored);
  EXPECT_EQ(notifications_, notificationsBefore);
  guest("Cy");
  EXPECT_NE(slurp(file("guests.json.json")).find("\"Cy\""), std::string::npos);
}

TEST_F(ControllerTest, RequiredFieldsReportTheFirstMissingOne) {
  const auto& guests = controller_->definition().collection("guests");
  struct Case {
    Json values;
    const char* message;
  };
  // Cases are checked in field order, so a missing name is reported even when age is also missing.
  // An age of 0 counts as present, and that save succeeds.
  for (const auto& c : std::vector<Case>{{Json{{"name", "   "}, {"age", 1}}, "Full name is required."},
                                         // no-break and ideographic spaces are blank as in the form
                                         {Json{{"name", "\xC2\xA0\xE3\x80\x80"}, {"age", 1}}, "Full name is required."},
                                         {Json{{"age", nullptr}}, "Full name is required."},
                                         {Json{{"name", "Ann"}}, "Age is required."},
                                         {Json{{"name", "Ann"}, {"age", 0}}, nullptr}}) {
    try {
      runSync(controller_->save(controller_->newRecord(guests, c.values)));
      EXPECT_EQ(c.message, nullptr) << c.values.dump();
    } catch (const UserError& e) {
      ASSERT_NE(c.message, nullptr) << c.values.dump();
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(controller_->database().table("guests").size(), 1u);
}

TEST_F(ControllerTest, DeleteIsRefusedWhileOthersPointAtTheRecordAndTakesChildrenAlong) {
  Record ann = guest("Ann");
  const auto& bookings = controller_->definition().collection("bookings");
  Record b1 = runSync(controller_->save(controller_->newRecord(bookings, Json{{"guest", ann.id}})));
  runSync(controller_->save(controller_->newRecord(bookings, Json{{"guest", ann.id}})));
  // The message counts both bookings but names only the first one's kind and number.
  try {
    runSync(controller_->deleteRecord(ann));
    FAIL() << "delete was not refused";
  } catch (const UserError& e) {
    EXPECT_STREQ(e.what(),
                 "This record is used by 2 other records (booking BKG-0001). Delete or change those first.");
  }
  EXPECT_EQ(controller_->database().table("guests").size(), 1u);
  // A translated label is lowered whatever its script, not only in its ASCII letters.
  auto english = currentTranslations();
  installTranslations(std::make_shared<const TranslationMap>(TranslationMap{{"Booking", "Ёлка"}}));
  try {
    runSync(controller_->deleteRecord(ann));
    FAIL() << "delete was not refused";
  } catch (const UserError& e) {
    EXPECT_NE(std::string(e.what()).find("(ёлка BKG-0001)"), std::string::npos) << e.what();
  }
  // Translations are process-wide, so English is put back before the rest of the test and the
  // tests after it.
  installTranslations(english);

  auto& db = controller_->database();
  // These inserts skip save, so persist writes them before the delete. The charge pointing at
  // "other" is not under b1 and must survive.
  db.insert("charges", Json{{"booking", b1.id}, {"amount", 5}});
  db.insert("charges", Json{{"booking", b1.id}, {"amount", 6}});
  db.insert("charges", Json{{"booking", "other"}, {"amount", 7}});
  runSync(controller_->persist());
  runSync(controller_->deleteRecord(b1));
  EXPECT_EQ(db.table("bookings").size(), 1u);
  ASSERT_EQ(db.table("charges").size(), 1u);
  EXPECT_EQ(db.table("charges").begin()->value("amount"), 7);
  EXPECT_EQ(slurp(file("charges.json.json")).find("\"amount\":5"), std::string::npos);
}

// The refusal names the blocking record's kind as each language writes it: German keeps the
// capital of "Buchung", where a lower-cased label gave "z. B. buchung BKG-0001".
TEST_F(ControllerTest, DeleteRefusalNamesTheBlockingKindAsTheLanguageWritesIt) {
  // Loads the real German translation file from the source tree, so this test follows changes to
  // that asset.
  auto german = readTranslationFile(std::filesystem::path(LODGERA_SOURCE_DIR) / "assets" / "l10n" / "de.json");
  ASSERT_TRUE(german);
  const auto germanMap = std::make_shared<const TranslationMap>(std::move(*german));
  Record ann = guest("Ann");
  const auto& bookings = controller_->definition().collection("bookings");
  // Installs the language, attempts the delete, then clears the translations, so each call starts
  // from English. It returns the refusal text, or "not refused" if the delete went through.
  auto refusal = [&](std::shared_ptr<const TranslationMap> language) {
    installTranslations(std::move(language));
    std::string message = "not refused";
    try {
      runSync(controller_->deleteRecord(ann));
    } catch (const UserError& e) {
      message = e.what();
    }
    installTranslations(nullptr);
    return message;
  };
  runSync(controller_->save(controller_->newRecord(bookings, Json{{"guest", ann.id}})));
  // With one referring record, English uses the singular wording ("1 other record", "change it").
  EXPECT_EQ(refusal(nullptr), "This record is used by 1 other record (booking BKG-0001). Delete or change it first.");
  EXPECT_EQ(refusal(germanMap),
            "Dieser Eintrag wird noch von der Buchung BKG-0001 verwendet. Löschen oder ändern Sie diese zuerst.");
  runSync(controller_->save(controller_->newRecord(bookings, Json{{"guest", ann.id}})));
  EXPECT_EQ(refusal(germanMap),
            "Dieser Eintrag wird noch von 2 anderen Einträgen verwendet, z. B. von der Buchung BKG-0001. "
            "Löschen oder ändern Sie diese Einträge zuerst.");
  EXPECT_EQ(controller_->database().table("guests").size(), 1u);
}

TEST_F(ControllerTest, PersistWritesDirtyDocumentsInFirstMarkedOrderAndNotifiesOnce) {
  auto& db = controller_->database();
  db.upsert({"guests", "g", Json{{"name", "A"}}});
  db.nextNumber("bookings", "BKG-");
  db.setSettings(Json{{"business", "Inn"}});
  int before = notifications_;
  runSync(controller_->persist());
  // The written list holds temp file names in the order the documents were first marked dirty:
  // guests by the upsert, counters by nextNumber, settings by setSettings.
  EXPECT_EQ(ops_->written, (std::vector<std::string>{"guests.json.json.tmp", "counters.json.json.tmp",
                                                      "settings.json.json.tmp"}));
  EXPECT_EQ(notifications_, before + 1);
  runSync(controller_->persist());  // nothing dirty: no writes, still a notification
  EXPECT_EQ(ops_->written.size(), 3u);
  EXPECT_EQ(notifications_, before + 2);
}

TEST_F(ControllerTest, AFailedWriteStopsPropagatesAndKeepsTheRestForTheNextPersist) {
  auto& db = controller_->database();
  db.upsert({"guests", "g", Json{{"name", "A"}}});
  db.nextNumber("bookings", "BKG-");
  db.upsert({"charges", "c", Json{{"amount", 1}}});
  // Counters fail after guests are written; charges is never tried. The failed document and every
  // later one stay dirty in their order, and no notification is sent.
  ops_->failingFiles = {"counters.json.json.tmp"};
  int before = notifications_;
  EXPECT_THROW(runSync(controller_->persist()), std::runtime_error);
  EXPECT_EQ(notifications_, before);
  EXPECT_TRUE(fs::exists(file("guests.json.json")));
  EXPECT_FALSE(fs::exists(file("charges.json.json")));
  EXPECT_EQ(db.dirty(), (std::vector<std::string>{"_counters", "charges"}));
  EXPECT_EQ(db.table("charges").size(), 1u);  // the change stays in memory

  ops_->failingFiles.clear();
  runSync(controller_->persist());
  // A persist with the failure cleared writes what was held back, and the counter value 1 drawn
  // earlier is kept.
  EXPECT_EQ(slurp(file("counters.json.json")), R"({"bookings":1})");
  EXPECT_TRUE(fs::exists(file("charges.json.json")));
}

TEST_F(ControllerTest, SettingsAndSampleData) {
  // Before any settings are saved, the money format reports "Rs".
  EXPECT_EQ(controller_->moneyFormat().currency, "Rs");
  runSync(controller_->saveSettings(Json{{"currency", "$"}, {"decimals", 2}}));
  EXPECT_EQ(controller_->moneyFormat().currency, "$");
  EXPECT_EQ(controller_->moneyFormat().decimals, 2);
  // The settings document holds exactly the saved object, with no defaults merged in.
  EXPECT_EQ(slurp(file("settings.json.json")), R"({"currency":"$","decimals":2})");
  runSync(controller_->addSampleData());
  EXPECT_EQ(controller_->database().table("guests").size(), 1u);
  // Every collection is written, even the empty ones.
  EXPECT_EQ(slurp(file("charges.json.json")), "[]");
}

// The saves come 60 ms apart, each inside the short interval. The engine's clock restarts at the
// last save, so runStartedAt measures from it: no run after 100 ms, exactly one run within the
// next 250 ms.
TEST_F(ControllerTest, SavesWithinTheDebounceLeadToOneSyncAfterTheLast) {
  auto* engine = installFakeSync();
  QElapsedTimer t;
  guest("A");
  spin(60);
  guest("B");
  spin(60);
  guest("C");
  engine->clock.restart();
  spin(100);
  EXPECT_EQ(engine->runs, 0);
  spin(250);
  ASSERT_EQ(engine->runs, 1);
  EXPECT_GE(engine->runStartedAt[0], 120);  // counted from the last save
  EXPECT_FALSE(controller_->syncing());
}

TEST_F(ControllerTest, AppliedRemoteChangesArePersistedWithoutSchedulingAnotherSync) {
  auto* engine = installFakeSync();
  engine->applyNext = 2;
  // Two remote guests are applied and written to disk. Writing them must not start the debounce,
  // or every sync would schedule another one.
  runSync(controller_->syncNow());
  EXPECT_EQ(engine->runs, 1);
  EXPECT_NE(slurp(file("guests.json.json")).find("From elsewhere"), std::string::npos);
  EXPECT_FALSE(controller_->debounceActive());
  EXPECT_FALSE(controller_->applyingSync());
}

TEST_F(ControllerTest, SyncNowDuringARunDoesNothingAndOffMeansNoRuns) {
  auto* engine = installFakeSync();
  engine->runMs = 100;
  // The first run is left suspended in its timer; the nested syncNow returns at once without
  // starting a run, and runs stays at 1.
  auto first = controller_->syncNow();
  EXPECT_TRUE(controller_->syncing());
  runSync(controller_->syncNow());
  runSync(std::move(first));
  EXPECT_EQ(engine->runs, 1);
  EXPECT_FALSE(controller_->syncing());

  // With sync off, a save starts no debounce and syncNow runs nothing. Turning it on runs once
  // right away and starts the periodic timer.
  runSync(controller_->turnSyncOff());
  guest("A");
  EXPECT_FALSE(controller_->debounceActive());
  runSync(controller_->syncNow());
  EXPECT_EQ(engine->runs, 1);
  runSync(controller_->turnSyncOn(SyncSetup{}));
  EXPECT_EQ(engine->runs, 2);
  EXPECT_TRUE(controller_->periodicActive());
}

TEST_F(ControllerTest, TurningOnDuringARunRunsAgainWithTheNewSetupOnceThatRunEnds) {
  auto* engine = installFakeSync();
  engine->runMs = 100;
  // The run is left in flight. turnSyncOn waits for it to end before running again, so there are
  // two runs and no overlap; the first task is awaited only to finish it.
  auto running = controller_->syncNow();
  ASSERT_TRUE(controller_->syncing());
  runSync(controller_->turnSyncOn(SyncSetup{}));
  EXPECT_EQ(engine->runs, 2);
  EXPECT_FALSE(engine->overlapped);  // the second began after the first had ended
  EXPECT_FALSE(controller_->syncing());
  runSync(std::move(running));
}

// A language needs a file in assets/l10n. "he-IL" and "xx" have none, so English is chosen;
// "pt-BR" matches pt.json by its language part.
TEST(LocalizationTest, StoredChoiceElseSystemLanguageElseEnglish) {
  auto assets = fs::temp_directory_path() / ("lodgera-l10n-" + std::to_string(::getpid()));
  fs::create_directories(assets / "l10n");
  std::ofstream(assets / "l10n" / "pt.json") << R"({"Yes":"Sim"})";
  // fr.json is cut off, so it cannot be parsed, and that case is tested at setLanguage("fr").
  std::ofstream(assets / "l10n" / "fr.json") << R"({"Yes":)";
  MemorySecureStore store;
  Localization l10n(store, assets);
  EXPECT_EQ(Localization::pickSystemLanguage({"he-IL", "xx"}), "en");
  EXPECT_EQ(Localization::pickSystemLanguage({"he-IL", "pt-BR", "en-US"}), "pt");

  runSync(l10n.startUp({"pt-BR"}));
  EXPECT_TRUE(l10n.ready());
  EXPECT_EQ(l10n.code(), "pt");
  EXPECT_EQ(tr("Yes"), "Sim");
  // Detection sets the language in use but stores nothing; only setLanguage writes the
  // "vm.lang.v1" key.
  EXPECT_TRUE(store.values().empty());  // detection does not store a choice

  runSync(l10n.setLanguage("fr"));  // broken file: French stays chosen, texts in English
  EXPECT_EQ(l10n.code(), "fr");
  EXPECT_EQ(tr("Yes"), "Yes");
  EXPECT_EQ(store.values().at("vm.lang.v1"), "fr");

  runSync(l10n.setLanguage("ur"));
  EXPECT_TRUE(l10n.rightToLeft());
  // A stored code with no known language overrides the system list, yet still loads English rather
  // than Portuguese.
  runSync(store.write("vm.lang.v1", "xx"));
  Localization again(store, assets);
  runSync(again.startUp({"pt-BR"}));
  EXPECT_EQ(again.code(), "en");  // a stored code we do not know loads English
  // Clears the process-wide translations, so later tests see English texts.
  installTranslations(nullptr);
  fs::remove_all(assets);
}
