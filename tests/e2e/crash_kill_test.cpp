// Kills a process that is writing through the real controller with SIGKILL at random moments
// and checks what the next start finds. The writer is a fork of this test process, made before
// any thread exists here (this program never creates a QCoreApplication of its own), so each
// round costs a fork rather than a program start with its loader and sanitizer set-up.
//
// The child reports on a pipe: "R" once started, then one line per change the controller has
// reported written ("A <id>" a saved guest, "B <id>" a booking stored with its charge and
// payment, "X <id>" a delete about to start, "D <id>" a booking deleted, "S <A|B>" a restore done, "I" an import done). A line
// is written only after the awaited call returned, so anything reported must survive a kill.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <qcoro/qcorotimer.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "session/app_controller.h"
#include "core/database_io.h"
#include "hotel/hotel_definition.h"
#include "session/dialogs.h"
#include "support/run_sync.h"
#include "transfer/backup.h"
#include "session/backup_service.h"
#include "session/transfer_flows.h"

namespace lodgera {
namespace {

namespace fs = std::filesystem;
using testing::runSync;

enum class Work { saves, deletes, restores, imports, startOnly };

const Clock& clock() { return systemClock(); }

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two complete data sets a restore swaps between: all of one or all of the other.
RecordDatabase dataSet(char which) {
  RecordDatabase db(clock());
  const int guests = which == 'A' ? 40 : 60;
  for (int i = 0; i < guests; ++i)
    db.upsert({"guests", std::string(1, which) + "g" + std::to_string(i), Json{{"name", std::string(1, which) + " guest " + std::to_string(i)}}});
  for (int i = 0; i < 8; ++i) {
    std::string booking = std::string(1, which) + "b" + std::to_string(i);
    db.upsert({"bookings", booking, Json{{"guest", std::string(1, which) + "g" + std::to_string(i)}, {"rate", 90 + i}}});
    db.upsert({"payments", booking + "p", Json{{"booking", booking}, {"amount", 50}}});
  }
  db.setSettings(Json{{"business", which == 'A' ? "Old Inn" : "New Inn"}});
  db.setCounters(Json{{"bookings", which == 'A' ? 8 : 16}});
  return db;
}

std::vector<std::string> documentEntries(const AppDefinition& definition) {
  std::vector<std::string> entries{"_settings", "_counters"};
  for (const auto& c : definition.collections) entries.push_back(c.key);
  return entries;
}

// Every document's text as a start would find it.
std::map<std::string, std::string> documentTexts(const AppDefinition& definition, const RecordDatabase& db) {
  std::map<std::string, std::string> texts;
  for (const auto& entry : documentEntries(definition)) texts[entry] = documentText(db, entry);
  return texts;
}

void say(int fd, const std::string& line) {
  std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(fd, text.data(), text.size());
}

QCoro::Task<> childWork(Work work, AppController& controller, int fd) {
  const AppDefinition& def = controller.definition();
  auto& db = controller.database();
  if (work == Work::startOnly) {
    // Started (and the clean-up written): wait to be killed.
    for (;;) co_await QCoro::sleepFor(std::chrono::seconds(1));
  }
  if (work == Work::restores) {
    auto* service = new BackupService(controller);
    const std::string a = backupText(def, dataSet('A')), b = backupText(def, dataSet('B'));
    for (int round = 0;; ++round) {
      const char which = round % 2 ? 'A' : 'B';
      // Every argument is a named value: g++ 12 destroys temporaries inside a co_await
      // expression twice.
      QByteArray bytes = QByteArray::fromStdString(which == 'A' ? a : b);
      QString name = "lodgera-stays-backup-2025-01-01.json";
      RestoreApproval yes = [](const BackupContents&) { return true; };
      auto restoring = service->restoreBackupBytes(std::move(bytes), std::move(name), std::move(yes));
      co_await std::move(restoring);
      say(fd, std::string("S ") + which);
    }
  }
  std::string csv = "Name,Phone\n";
  for (int i = 0; i < 40; ++i) csv += "Imported " + std::to_string(i) + ",555 01" + std::to_string(i) + "\n";
  std::vector<std::string> live;
  for (int round = 0;; ++round) {
    if (work == Work::saves || work == Work::imports) {
      Json fields = Json{{"name", "Guest " + std::to_string(round)}};
      Record guest = controller.newRecord(def.collection("guests"), fields);
      auto saving = controller.save(guest);
      guest = co_await std::move(saving);
      say(fd, "A " + guest.id);
      if (work == Work::imports) {
        PickedFile file{"guests.csv", QByteArray::fromStdString(csv)};
        // The same rows each round: imported again every time.
        ConfirmQuestion importAgain = [](const QString&, const QString&, const QString&) { return true; };
        auto importing = importFile(controller, def.collection("guests"), std::move(file), std::move(importAgain));
        co_await std::move(importing);
        say(fd, "I");
      }
    } else {
      std::string id = db.newId();
      db.upsert({"bookings", id, Json{{"in", "2025-01-01"}, {"out", "2025-01-03"}, {"rate", 100}}});
      db.insert("charges", Json{{"booking", id}, {"amount", 20}});
      db.insert("payments", Json{{"booking", id}, {"amount", 220}});
      co_await controller.persist();
      say(fd, "B " + id);
      live.push_back(id);
      if (round % 2) {
        // Announced first: a kill during the delete may leave it done but not reported.
        say(fd, "X " + live.front());
        Record doomed = *db.recordById("bookings", live.front());
        co_await controller.deleteRecord(doomed);
        say(fd, "D " + live.front());
        live.erase(live.begin());
      }
    }
  }
}

[[noreturn]] void runChild(Work work, const fs::path& base, int fd) {
  int argc = 1;
  char name[] = "crash-child";
  char* argv[] = {name, nullptr};
  try {
    QCoreApplication app(argc, argv);
    auto store = std::make_shared<FileStore>("lodgera-stays", [base] { return base; });
    AppController controller(buildHotelDefinition(), store, clock());
    runSync(controller.startUp());
    say(fd, "R");
    runSync(childWork(work, controller, fd));
  } catch (const std::exception& e) {
    say(fd, std::string("E ") + e.what());
  }
  ::_exit(3);
}

struct Round {
  bool started = false;
  std::vector<std::string> lines;
};

class CrashKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Kills test ordering between the process's and the kernel's view of a file, not the disk:
    // a memory-backed folder keeps fsync from dominating the time.
    fs::path root = fs::exists("/dev/shm") && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    base_ = root / ("lodgera-kill-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    const char* seed = std::getenv("LODGERA_CRASH_SEED");
    seed_ = seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : std::random_device{}();
    random_.seed(seed_);
    std::cerr << "LODGERA_CRASH_SEED=" << seed_ << "\n";
  }
  void TearDown() override { fs::remove_all(base_); }
  fs::path folder() const { return base_ / "lodgera-stays"; }

  // Forks a child doing `work`, kills it `delayMs` after it reported its start (or, with
  // `duringStart`, that long after the fork), and returns what it reported.
  Round runRound(Work work, int delayMs, bool duringStart) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      runChild(work, base_, fds[1]);
    }
    ::close(fds[1]);
    Round round;
    std::string pending;
    QElapsedTimer since;
    since.start();
    qint64 killAt = duringStart ? delayMs : -1;
    bool killed = false;
    for (;;) {
      if (!killed && killAt >= 0 && since.elapsed() >= killAt) {
        ::kill(pid, SIGKILL);
        killed = true;
      }
      pollfd p{fds[0], POLLIN, 0};
      int wait = killed ? 10'000 : killAt >= 0 ? static_cast<int>(std::max<qint64>(0, killAt - since.elapsed())) : 20'000;
      int ready = ::poll(&p, 1, wait);
      if (ready == 0 && killAt < 0) {
        ADD_FAILURE() << "the child did not start";
        ::kill(pid, SIGKILL);
        killed = true;
        continue;
      }
      if (ready <= 0) continue;
      char buffer[4096];
      ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;  // the child is gone and everything it wrote has been read
      pending.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        std::string line = pending.substr(0, end);
        if (line == "R") {
          round.started = true;
          if (killAt < 0) killAt = since.elapsed() + delayMs;
        } else {
          round.lines.push_back(line);
        }
      }
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child ended on its own: " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                                   : "exit " + std::to_string(WEXITSTATUS(status)));
    for (const auto& line : round.lines) EXPECT_NE(line.rfind("E ", 0), 0u) << line;
    return round;
  }

  // Every JSON file of the data folder parses, whatever moment the kill hit.
  void expectEveryFileParses() {
    if (!fs::exists(folder())) return;
    for (const auto& entry : fs::directory_iterator(folder())) {
      const std::string name = entry.path().filename().string();
      if (!name.ends_with(".json")) continue;
      EXPECT_TRUE(parseJson(slurp(entry.path()))) << name << " does not parse";
    }
  }

  // Every guest the child reported saved ("A <id>") before the kill is there at the next
  // start. Returns how many were checked.
  std::size_t expectAcknowledgedSavesKept(const Round& round, int kill) {
    RecordDatabase db = load();
    std::size_t checked = 0;
    for (const auto& line : round.lines) {
      if (line.rfind("A ", 0) != 0) continue;
      ++checked;
      EXPECT_TRUE(db.table("guests").contains(line.substr(2))) << "kill " << kill << ": lost " << line;
    }
    return checked;
  }

  // The database as the next start loads it.
  RecordDatabase load() {
    FileStore store("lodgera-stays", [b = base_] { return b; });
    return loadDatabase(store, definition_, clock());
  }
  std::optional<Json> rawDocument(const std::string& collection) {
    FileStore store("lodgera-stays", [b = base_] { return b; });
    return readDocument(store, collection + ".json");
  }

  int delay(int maxMs) { return std::uniform_int_distribution<int>(0, maxMs)(random_); }
  bool oneIn(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_) == 0; }

  AppDefinition definition_ = buildHotelDefinition();
  fs::path base_;
  unsigned seed_ = 0;
  std::mt19937 random_;
};

constexpr int kKills = 200;

TEST_F(CrashKillTest, SavesReportedWrittenSurviveAKillAtAnyMoment) {
  QElapsedTimer timer;
  timer.start();
  std::size_t acknowledged = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    // A fresh folder now and then keeps the documents, and the time per round, small.
    if (kill % 25 == 0) fs::remove_all(base_);
    Round round = runRound(Work::saves, delay(25), oneIn(8));
    expectEveryFileParses();
    acknowledged += expectAcknowledgedSavesKept(round, kill);
    if (HasFailure()) break;
  }
  EXPECT_GT(acknowledged, 0u);
  std::cerr << "saves: " << kKills << " kills, " << acknowledged << " saves checked, " << timer.elapsed() << " ms\n";
}

TEST_F(CrashKillTest, ADeleteKilledAtAnyMomentNeverLeavesABookingWithoutItsPayments) {
  QElapsedTimer timer;
  timer.start();
  std::set<std::string> complete, deleting, deleted;
  std::size_t withOrphans = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    if (kill % 25 == 0) {
      fs::remove_all(base_);
      complete.clear();
      deleting.clear();
      deleted.clear();
    }
    Round round = runRound(Work::deletes, delay(25), oneIn(8));
    for (const auto& line : round.lines) {
      if (line.rfind("B ", 0) == 0) complete.insert(line.substr(2));
      if (line.rfind("X ", 0) == 0) deleting.insert(line.substr(2));
      if (line.rfind("D ", 0) == 0) deleted.insert(line.substr(2));
    }
    expectEveryFileParses();
    // The documents exactly as the kill left them, before any start has cleaned them.
    auto bookings = rawDocument("bookings"), charges = rawDocument("charges"), payments = rawDocument("payments");
    std::multiset<std::string> chargeOf, paymentOf;
    if (charges)
      for (const auto& c : *charges) chargeOf.insert(c.value("booking", ""));
    if (payments)
      for (const auto& p : *payments) paymentOf.insert(p.value("booking", ""));
    std::set<std::string> present;
    if (bookings)
      for (const auto& b : *bookings) present.insert(b.value("id", ""));
    for (const auto& id : present) {
      if (!complete.count(id)) continue;  // stored during the kill: its children may not be in yet
      EXPECT_EQ(paymentOf.count(id), 1u) << "kill " << kill << ": booking " << id << " shows its whole amount as due";
      EXPECT_EQ(chargeOf.count(id), 1u) << "kill " << kill << ": booking " << id << " lost its charge";
    }
    for (const auto& id : complete) {
      if (deleting.count(id)) continue;
      EXPECT_TRUE(present.count(id)) << "kill " << kill << ": a stored booking vanished";
    }
    for (const auto& id : deleted) EXPECT_FALSE(present.count(id)) << "kill " << kill << ": a deleted booking is back";
    for (const auto* of : {&chargeOf, &paymentOf})
      for (const auto& id : *of)
        if (!present.count(id)) ++withOrphans;

    // The next start leaves no child without its booking, in memory or on disk.
    runRound(Work::startOnly, 0, false);
    auto afterBookings = rawDocument("bookings");
    std::set<std::string> kept;
    if (afterBookings)
      for (const auto& b : *afterBookings) kept.insert(b.value("id", ""));
    for (const char* key : {"charges", "payments"}) {
      if (auto doc = rawDocument(key)) {
        for (const auto& child : *doc)
          EXPECT_TRUE(kept.count(child.value("booking", ""))) << "kill " << kill << ": an orphan " << key << " stayed";
      }
    }
    if (HasFailure()) break;
  }
  std::cerr << "deletes: " << kKills << " kills, " << withOrphans << " orphans left by kills and removed at start, "
            << timer.elapsed() << " ms\n";
}

TEST_F(CrashKillTest, ARestoreOrImportKilledAtAnyMomentLeavesWholeData) {
  QElapsedTimer timer;
  timer.start();
  const auto textsA = documentTexts(definition_, readBackup(definition_, backupText(definition_, dataSet('A')), clock()));
  const auto textsB = documentTexts(definition_, readBackup(definition_, backupText(definition_, dataSet('B')), clock()));
  // The folder starts out holding set A, written as documents.
  auto writeSetA = [&] {
    fs::remove_all(base_);
    FileStore store("lodgera-stays", [b = base_] { return b; });
    for (const auto& [entry, text] : textsA) store.writeText(documentNameOf(entry), text);
  };
  writeSetA();
  int sawA = 0, sawB = 0;
  for (int kill = 0; kill < kKills / 2; ++kill) {
    // Restores are slower (every document and a copy of the data each time): longer delays.
    runRound(Work::restores, delay(60), oneIn(8));
    expectEveryFileParses();
    auto texts = documentTexts(definition_, load());
    if (texts == textsA) ++sawA;
    else if (texts == textsB) ++sawB;
    else ADD_FAILURE() << "kill " << kill << ": a restore left a mix of old and restored data";
    if (HasFailure()) break;
  }
  EXPECT_GT(sawA, 0);
  EXPECT_GT(sawB, 0);

  std::size_t acknowledged = 0;
  for (int kill = 0; kill < kKills / 2; ++kill) {
    if (kill % 20 == 0) fs::remove_all(base_);
    Round round = runRound(Work::imports, delay(40), oneIn(8));
    expectEveryFileParses();
    acknowledged += expectAcknowledgedSavesKept(round, kill);
    if (HasFailure()) break;
  }
  EXPECT_GT(acknowledged, 0u);
  std::cerr << "restores and imports: " << kKills << " kills (old " << sawA << ", restored " << sawB << "), "
            << timer.elapsed() << " ms\n";
}

}  // namespace
}  // namespace lodgera

// No QCoreApplication here: the children make their own after the fork.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
