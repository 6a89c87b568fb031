/*
 * Tests the backup service against a real FileStore in a folder of its own for each test: saving,
 * restoring from a path or from picked bytes, refused files, the approval question, the safety
 * copy taken before a restore and how many such copies are kept, reading off the UI thread, and
 * failing file writes. The fixture builds an AppController with sample data and counts its changed
 * signals and the service's busyChanged values. Helpers snapshot every byte in the data folder to
 * prove a refused or declined restore touched nothing. The tests show the order a restore keeps:
 * check the file, ask with the file's counts, write the safety copy, then replace the documents.
 */
#include "session/backup_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

#include "session/app_controller.h"
#include "core/database_io.h"
#include "core/user_error.h"
#include "hotel/hotel_definition.h"
#include "hotel/sample_data.h"
#include "support/run_sync.h"
#include "transfer/backup.h"

namespace lodgera {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::runSync;

// Reads the whole file as raw bytes.
std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates any earlier content, so the file holds exactly the bytes given.
void spit(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Only the folder's own entries, keyed by file name; comparing two snapshots compares both names
  // and bytes.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename().string()] = slurp(entry.path());
  return files;
}

// Safety copies are recognised by this marker in their names.
bool isSafetyCopy(const std::string& name) { return name.find("-before-restore-") != std::string::npos; }

// The copies taken before a restore, by name.
std::vector<std::string> safetyCopies(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : snapshot(folder))
    if (isSafetyCopy(name)) names.push_back(name);
  return names;
}

// The local time of `micros` as a copy's name carries it, worked out without Qt.
std::string localStamp(std::int64_t micros) {
  const std::time_t seconds = static_cast<std::time_t>(micros / 1'000'000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d-%H%M%S", &local);
  return text;
}

// File operations that fail at one step of a write and otherwise write for real.
class FailingFileOps final : public FileOps {
 public:
  // The single step that throws: a write fails after the bytes are really written, while rename
  // and folder sync fail before doing anything.
  enum class Step { write, rename, folderSync };
  explicit FailingFileOps(Step step) : step_(step) {}
  void writeDurably(const fs::path& file, std::string_view bytes) override {
    real_.writeDurably(file, bytes);
    if (step_ == Step::write) fail();
  }
  void replace(const fs::path& from, const fs::path& to) override {
    if (step_ == Step::rename) fail();
    real_.replace(from, to);
  }
  void syncFolder(const fs::path& folder) override {
    if (step_ == Step::folderSync) fail();
    real_.syncFolder(folder);
  }

 private:
  // ENOSPC, so the message the service shows carries the system's text for a full device.
  [[noreturn]] static void fail() { throw std::system_error(ENOSPC, std::generic_category(), "cannot write"); }
  Step step_;
  // Does the real work for every step that is not set to fail.
  PosixFileOps real_;
};

// Sync that is on and never runs within a test (its timers are set far out).
class IdleSyncEngine final : public SyncEngine {
 public:
  QCoro::Task<> initialise() override { co_return; }
  // Reporting on is what makes a restore schedule a sync; run and the switches do nothing.
  bool isOn() const override { return true; }
  QCoro::Task<SyncRunResult> run(SyncTarget) override { co_return SyncRunResult{}; }
  QCoro::Task<> turnOn(SyncSetup) override { co_return; }
  QCoro::Task<> turnOff() override { co_return; }
};

class BackupServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name holds the process id and test name, so parallel runs and tests do not share
    // files; anything left from an earlier run is removed first.
    base_ = fs::temp_directory_path() / ("lodgera-backup-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    fs::create_directories(base_ / "files");
    store_ = std::make_shared<FileStore>("lodgera-stays", [b = base_ / "data"] { return b; });
    controller_ = std::make_unique<AppController>(buildHotelDefinition(), store_, clock_);
    service_ = new BackupService(*controller_);
    runSync(controller_->startUp());
    runSync(controller_->addSampleData());
    // The store adds .json to each key, so this is read back on disk as sync-state.json.json.
    store_->writeText("sync-state.json", R"({"on":true,"cursor":42})");
    // Connected only after start-up and the sample data, so the counters start at zero for each
    // test.
    QObject::connect(controller_.get(), &AppController::changed, [this] { ++notifications_; });
    QObject::connect(service_, &BackupService::busyChanged, [this](bool busy) { busyLog_.push_back(busy); });
  }
  void TearDown() override {
    // The controller goes before its folder is removed.
    controller_.reset();
    fs::remove_all(base_);
  }

  const AppDefinition& definition() const { return controller_->definition(); }
  fs::path dataFolder() const { return base_ / "data" / "lodgera-stays"; }
  // The live data written as backup text, used as the state to compare.
  std::string currentText() const { return backupText(definition(), controller_->database()); }

  // A backup of a different state: other settings, other ids, and no payments at all.
  RecordDatabase otherData() {
    // Its own clock gives different ids and times from the live data.
    RecordDatabase other(otherClock_);
    other.setSettings(Json{{"business", "Pension Nord"}, {"currency", "€"}, {"decimals", 2}});
    seedSampleData(other);
    // The payments are copied out before removal, so the table is not changed while its records
    // are being walked.
    std::vector<Record> payments;
    for (const Record* p : other.table("payments").records()) payments.push_back(*p);
    for (const auto& p : payments) other.remove(p);
    return other;
  }

  fs::path writeFile(const std::string& name, const std::string& bytes) {
    fs::path file = base_ / "files" / name;
    spit(file, bytes);
    return file;
  }

  // Answers every question with `answer`, keeping what was asked.
  RestoreApproval answer(bool answer) {
    // Each question's contents are kept so tests can check what was asked and how often.
    return [this, answer](const BackupContents& contents) {
      questions_.push_back(contents);
      return answer;
    };
  }
  std::optional<QString> restore(const fs::path& file) {
    // Always approves; a refused file reaches the caller as a UserError thrown through runSync.
    return runSync(service_->restoreBackup(QString::fromStdString(file.string()), answer(true)));
  }

  // The date appears in the suggested backup file name; the other clock also sets a starting time
  // in micros.
  FixedClock clock_{2025y / March / 10d};
  FixedClock otherClock_{2024y / January / 5d, 1'600'000'000'000'000};
  fs::path base_;
  std::shared_ptr<FileStore> store_;
  std::unique_ptr<AppController> controller_;
  BackupService* service_ = nullptr;
  int notifications_ = 0;
  std::vector<bool> busyLog_;
  std::vector<BackupContents> questions_;
};

TEST_F(BackupServiceTest, RestoreWritesEveryDocumentAnewAndLeavesTheSyncState) {
  RecordDatabase other = otherData();
  const std::string text = backupText(definition(), other);
  // Trailing white space is still JSON: a file of exactly 15 MB is accepted.
  const fs::path file = writeFile("full.json", text + std::string(maxBackupFileSize - text.size(), ' '));
  const std::string syncState = slurp(dataFolder() / "sync-state.json.json");
  ASSERT_FALSE(controller_->database().table("payments").empty());

  restore(file);

  // One busy span and one changed notification for the whole restore.
  EXPECT_EQ(busyLog_, (std::vector<bool>{true, false}));
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(currentText(), text);
  EXPECT_TRUE(controller_->database().dirty().empty());
  for (const auto& c : definition().collections)
    EXPECT_EQ(slurp(dataFolder() / (c.key + ".json.json")), documentText(other, c.key)) << c.key;
  // An emptied collection is written as an empty JSON array, not left as it was.
  EXPECT_EQ(slurp(dataFolder() / "payments.json.json"), "[]");
  EXPECT_EQ(slurp(dataFolder() / "settings.json.json"), other.settings().dump());
  EXPECT_EQ(slurp(dataFolder() / "counters.json.json"), other.counters().dump());
  EXPECT_EQ(slurp(dataFolder() / "sync-state.json.json"), syncState);

  // The same file again gives the same data: ids and numbers are those of the file.
  auto afterFirst = snapshot(dataFolder());
  restore(file);
  auto afterSecond = snapshot(dataFolder());
  // Each restore adds a safety copy with a new name, so copies are dropped before comparing.
  std::erase_if(afterFirst, [](const auto& entry) { return isSafetyCopy(entry.first); });
  std::erase_if(afterSecond, [](const auto& entry) { return isSafetyCopy(entry.first); });
  EXPECT_EQ(afterSecond, afterFirst);
}

TEST_F(BackupServiceTest, RefusedFilesLeaveDataAndFolderAsTheyWere) {
  AppDefinition otherApp = definition();
  otherApp.id = "lodgera-shops";
  const std::string valid = backupText(definition(), otherData());
  std::string badCounter = valid;
  // The match is 12 characters long, so an extra text counter is put at the front of the counters
  // object.
  badCounter.replace(badCounter.find(R"("counters":{)"), 12, R"("counters":{"extra":"x",)");
  // A record's name holding a surrogate: as its encoded bytes, and as a lone escape.
  const std::size_t name = valid.find(R"("name":")") + 8;
  const std::string encodedSurrogate = valid.substr(0, name) + "\xED\xA0\x80" + valid.substr(name);
  const std::string escapedSurrogate = valid.substr(0, name) + "\\udc00" + valid.substr(name);
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nothing: no such file
    std::string message;               // the start of the message
  } cases[] = {
      {"another application", backupText(otherApp, otherData()), "This is not a Lodgera backup file."},
      {"one byte over 15 MB", valid + std::string(maxBackupFileSize + 1 - valid.size(), ' '),
       "The file is larger than 15 MB."},
      {"Latin-1 text", valid.substr(0, 40) + "caf\xe9" + valid.substr(40), "The file is not UTF-8 text"},
      {"a counter that is text", badCounter, "The counter extra in this file is not a number."},
      {"a record holding an encoded surrogate", encodedSurrogate, "The file is not UTF-8 text (invalid byte at offset"},
      {"a record holding a lone surrogate escape", escapedSurrogate, "The file is not valid JSON ("},
      {"no such file", std::nullopt, "The file could not be read ("},
  };
  const auto before = snapshot(dataFolder());
  const std::string textBefore = currentText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    busyLog_.clear();
    // Without bytes the path points at a file that does not exist.
    const fs::path file = c.bytes ? writeFile("bad.json", *c.bytes) : base_ / "files" / "missing.json";
    try {
      restore(file);
      ADD_FAILURE() << "accepted";
    } catch (const UserError& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
    }
    // The same bytes handed over by the file picker meet the same checks.
    if (c.bytes) {
      try {
        // The same bytes handed over as picked-file bytes must meet the same checks.
        runSync(service_->restoreBackupBytes(QByteArray::fromStdString(*c.bytes), "bad.json", answer(true)));
        ADD_FAILURE() << "accepted as bytes";
      } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message) << e.what();
      }
    }
    EXPECT_EQ(snapshot(dataFolder()), before);
    EXPECT_EQ(currentText(), textBefore);
    EXPECT_EQ(notifications_, 0);
    EXPECT_TRUE(questions_.empty());  // a refused file is never offered
    // A case with bytes runs twice, by path and then as bytes, giving two busy spans; the missing
    // file runs once.
    EXPECT_EQ(busyLog_, c.bytes ? (std::vector<bool>{true, false, true, false}) : (std::vector<bool>{true, false}));
  }
}

TEST_F(BackupServiceTest, TheFileIsReadAwayFromTheUiThread) {
  const std::string text = backupText(definition(), otherData());
  const std::string textBefore = currentText();
  // A pipe holds the reading worker until the test writes into it.
  const fs::path pipe = base_ / "files" / "backup.pipe";
  // Opening the pipe for reading blocks until a writer comes, which keeps the worker's read
  // pending.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  // The call comes back to the event loop while the file is still being read: the data is
  // still the old one, the page sees the busy state, and a second start is refused.
  QCoro::Task<std::optional<QString>> restoring =
      service_->restoreBackup(QString::fromStdString(pipe.string()), answer(true));
  EXPECT_TRUE(service_->busy());
  EXPECT_EQ(currentText(), textBefore);
  // A second operation while one is running throws logic_error, not a UserError.
  EXPECT_THROW(runSync(service_->saveBackup(QString::fromStdString((base_ / "files" / "x.json").string()))),
               std::logic_error);

  // Writing the whole text and closing gives the reader its end of file, so the restore can
  // finish.
  spit(pipe, text);
  runSync(std::move(restoring));
  EXPECT_FALSE(service_->busy());
  EXPECT_EQ(currentText(), text);
}

TEST_F(BackupServiceTest, SavedBackupRestoresIntoAnotherDataFolder) {
  // The suggested name is the application id plus the clock's date.
  EXPECT_EQ(service_->suggestedFileName(), "lodgera-stays-backup-2025-03-10.json");
  // The save must replace this older content.
  const fs::path file = writeFile("lodgera-stays-backup-2025-03-10.json", "an older backup");
  runSync(service_->saveBackup(QString::fromStdString(file.string())));
  EXPECT_EQ(slurp(file), currentText());
  EXPECT_EQ(service_->backupBytes().toStdString(), currentText());
  EXPECT_EQ(busyLog_, (std::vector<bool>{true, false}));

  auto otherStore = std::make_shared<FileStore>("lodgera-stays", [b = base_ / "elsewhere"] { return b; });
  AppController second(buildHotelDefinition(), otherStore, clock_);
  runSync(second.startUp());
  auto* restorer = new BackupService(second);
  // A controller over another folder takes the bytes and ends with the same backup text.
  runSync(restorer->restoreBackupBytes(QByteArray::fromStdString(slurp(file)), "b.json", answer(true)));
  EXPECT_EQ(backupText(second.definition(), second.database()), currentText());

  try {
    runSync(service_->saveBackup(QString::fromStdString((base_ / "no-such-folder" / "b.json").string())));
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const UserError& e) {
    // rfind at position 0 checks that the message starts with this prefix.
    EXPECT_EQ(std::string(e.what()).rfind("The backup could not be saved (", 0), 0u) << e.what();
  }
}

TEST_F(BackupServiceTest, RestoreWithSyncOnSchedulesASync) {
  controller_->setSyncEngine(std::make_unique<IdleSyncEngine>());
  // Intervals of a minute and more keep the scheduled sync from running during the test.
  controller_->setSyncIntervals(60'000, 600'000);
  const fs::path file = writeFile("backup.json", backupText(definition(), otherData()));
  ASSERT_FALSE(controller_->debounceActive());
  restore(file);
  // The restore started the debounce that leads to a sync.
  EXPECT_TRUE(controller_->debounceActive());
}

TEST_F(BackupServiceTest, TheQuestionTellsWhatTheFileHoldsAndADeclineChangesNothing) {
  RecordDatabase other = otherData();
  const std::string text = backupText(definition(), other);
  std::vector<std::pair<std::string, std::size_t>> held;
  for (const auto& c : definition().collections) held.emplace_back(c.key, other.table(c.key).size());
  // The file's counts, not those of the data in place: that has payments, the file none.
  ASSERT_FALSE(controller_->database().table("payments").empty());
  const auto before = snapshot(dataFolder());
  const std::string textBefore = currentText();

  struct Case {
    const char* how;
    std::string name;
    bool fromPath;  // else handed over as the picked file's bytes
    std::optional<Date> day;
  } cases[] = {
      {"picked, named as a save names it", "lodgera-stays-backup-2024-01-05.json", false, 2024y / January / 5d},
      {"read from a path, named as a save names it", "lodgera-stays-backup-2024-01-05.json", true,
       2024y / January / 5d},
      {"picked, renamed", "front desk.json", false, std::nullopt},
      {"read from a path, renamed", "lodgera-stays-backup-2024-01-05 (2).json", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    questions_.clear();
    busyLog_.clear();
    std::optional<QString> kept =
        c.fromPath ? runSync(service_->restoreBackup(QString::fromStdString(writeFile(c.name, text).string()),
                                                     answer(false)))
                   : runSync(service_->restoreBackupBytes(QByteArray::fromStdString(text),
                                                          QString::fromStdString(c.name), answer(false)));
    // A declined restore returns no copy name.
    EXPECT_FALSE(kept);
    ASSERT_EQ(questions_.size(), 1u);
    std::vector<std::pair<std::string, std::size_t>> asked;
    for (const auto& count : questions_[0].counts) asked.emplace_back(count.collection, count.records);
    // The counts come from the file in collection order, so payments shows 0 even though the live
    // data has some.
    EXPECT_EQ(asked, held);
    EXPECT_EQ(questions_[0].savedOn, c.day);
    EXPECT_EQ(snapshot(dataFolder()), before);
    EXPECT_EQ(currentText(), textBefore);
    EXPECT_EQ(notifications_, 0);
    // The question is asked inside the busy span, which still closes once.
    EXPECT_EQ(busyLog_, (std::vector<bool>{true, false}));
  }
}

TEST_F(BackupServiceTest, AnApprovedRestoreFirstKeepsTheDataItReplaces) {
  const std::string textBefore = currentText();
  const auto before = snapshot(dataFolder());
  const std::string text = backupText(definition(), otherData());
  const fs::path file = writeFile("older.json", text);
  // In UTC this moment is 2025-03-10 10:00:05.25; the copy name drops the fraction.
  const std::int64_t micros = 1'741'600'805'250'000;
  clock_.setMicros(micros);

  bool untouchedWhenAsked = false;
  RestoreApproval approve = [&](const BackupContents&) {
    // Records whether data and folder were still unchanged when the question came, proving the
    // copy is written only after approval.
    untouchedWhenAsked = currentText() == textBefore && snapshot(dataFolder()) == before;
    return true;
  };
  std::optional<QString> kept = runSync(service_->restoreBackup(QString::fromStdString(file.string()), approve));

  EXPECT_TRUE(untouchedWhenAsked);
  ASSERT_TRUE(kept);
  const std::string name = kept->toStdString();
  // The copy name is the application id, the marker, the local time stamp and .json.
  EXPECT_EQ(name, "lodgera-stays-before-restore-" + localStamp(micros) + ".json");
  EXPECT_EQ(slurp(dataFolder() / name), textBefore);
  EXPECT_EQ(currentText(), text);
  EXPECT_EQ(notifications_, 1);
  EXPECT_EQ(busyLog_, (std::vector<bool>{true, false}));
  // No temporary file is left beside the copy.
  EXPECT_EQ(safetyCopies(dataFolder()), std::vector<std::string>{name});

  // Restoring the copy brings the earlier data back.
  restore(dataFolder() / name);
  EXPECT_EQ(currentText(), textBefore);
}

TEST_F(BackupServiceTest, SixRestoresKeepTheFiveNewestCopies) {
  const std::string original = currentText();
  const std::string text = backupText(definition(), otherData());
  const fs::path file = writeFile("other.json", text);
  std::vector<std::string> names;
  std::int64_t micros = 1'741'600'805'000'000;
  // Three within one second, then one a minute.
  for (int i = 0; i < 6; ++i) {
    // The first three restores share one second and the rest are a minute apart.
    if (i >= 3) micros += 60'000'000;
    clock_.setMicros(micros);
    std::optional<QString> kept = restore(file);
    ASSERT_TRUE(kept);
    names.push_back(kept->toStdString());
  }
  const std::string first = names[0];
  // Copies made within the same second get -2, -3 before .json; substr strips the 5 characters of
  // .json.
  EXPECT_EQ(names[1], first.substr(0, first.size() - 5) + "-2.json");
  EXPECT_EQ(names[2], first.substr(0, first.size() - 5) + "-3.json");

  // The oldest copy, the only one holding the data from before the first restore, is gone.
  std::vector<std::string> newest(names.begin() + 1, names.end());
  // safetyCopies comes from a map and is therefore in name order; the expected list is sorted to
  // match.
  std::sort(newest.begin(), newest.end());
  EXPECT_EQ(safetyCopies(dataFolder()), newest);
  // Every copy after the first was taken of data already restored from the file, so each holds
  // that file's text.
  for (const auto& name : safetyCopies(dataFolder())) EXPECT_EQ(slurp(dataFolder() / name), text) << name;
}

TEST_F(BackupServiceTest, ACopyThatCannotBeWrittenRefusesTheRestore) {
  const std::string textBefore = currentText();
  const auto before = snapshot(dataFolder());
  const fs::path file = writeFile("other.json", backupText(definition(), otherData()));
  const std::string expected = "The current data could not be saved before the restore (" +
                               std::make_error_code(std::errc::no_space_on_device).message() +
                               "). Nothing was changed.";
  using Step = FailingFileOps::Step;
  // Each step in turn: even when the write step has already put bytes on disk, the folder must end
  // as it was.
  for (Step step : {Step::write, Step::rename, Step::folderSync}) {
    SCOPED_TRACE(static_cast<int>(step));
    auto* failing = new BackupService(*controller_, std::make_shared<FailingFileOps>(step));
    std::vector<bool> busy;
    QObject::connect(failing, &BackupService::busyChanged, [&busy](bool b) { busy.push_back(b); });
    questions_.clear();
    try {
      runSync(failing->restoreBackup(QString::fromStdString(file.string()), answer(true)));
      ADD_FAILURE() << "restored without a copy";
    } catch (const UserError& e) {
      EXPECT_EQ(e.what(), expected);
    }
    // The question comes before the copy, so it is asked once even though the restore then fails.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(snapshot(dataFolder()), before);
    EXPECT_EQ(currentText(), textBefore);
    EXPECT_EQ(notifications_, 0);
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // Each failing service is freed before the next step builds its own.
    delete failing;
  }
}

}  // namespace
}  // namespace lodgera
