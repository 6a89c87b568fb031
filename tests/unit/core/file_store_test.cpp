/*
 * Checks that FileStore keeps each document as a file with a second .json suffix, written to a
 * .tmp file and renamed into place through its FileOps, and that loadDatabase reads a damaged
 * folder without failing. slurp and put go around FileStore, so tests can see and plant bytes it
 * would refuse. FailingOps fails a write part way or refuses the rename. The fixture gives each
 * test its own folder two levels deep, so the first write must create the missing parents.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/database_io.h"
#include "core/file_store.h"

using namespace lodgera;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes directly, making parent folders as needed, to plant files that FileStore would
// refuse to write itself.
void put(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Writes like the real thing but gives up after `budget` bytes, or just before the rename
// (a crash between the two steps looks the same on disk).
class FailingOps final : public FileOps {
 public:
  // Only a write longer than this budget is cut off; when it is unset, or when the bytes fit, the
  // real write runs in full.
  std::optional<std::size_t> failAfterBytes;
  bool failAtRename = false;

  // Leaves exactly the first failAfterBytes bytes in the file before throwing. With a budget of 10
  // and a 44-byte text, 10 bytes are on disk when the error reaches the store.
  void writeDurably(const fs::path& file, std::string_view bytes) override {
    if (failAfterBytes && bytes.size() > *failAfterBytes) {
      std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(*failAfterBytes));
      throw std::runtime_error("disk full");
    }
    real_.writeDurably(file, bytes);
  }
  void replace(const fs::path& from, const fs::path& to) override {
    if (failAtRename) throw std::runtime_error("power lost");
    real_.replace(from, to);
  }
  void syncFolder(const fs::path& folder) override { real_.syncFolder(folder); }

 private:
  PosixFileOps real_;
};

class FileStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("lodgera-store-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
  }
  void TearDown() override { fs::remove_all(base_); }
  FileStore store(std::shared_ptr<FileOps> ops = std::make_shared<PosixFileOps>()) {
    return FileStore("lodgera-stays", [b = base_ / "deep" / "er"] { return b; }, ops);
  }
  fs::path folder() const { return base_ / "deep" / "er" / "lodgera-stays"; }
  fs::path base_;
};

}  // namespace

TEST_F(FileStoreTest, FirstWriteCreatesTheFolderAndLeavesNoTemporaryFile) {
  auto s = store();
  s.writeText("settings.json", R"({"business":"Sea View"})");
  EXPECT_EQ(slurp(folder() / "settings.json.json"), R"({"business":"Sea View"})");
  EXPECT_FALSE(fs::exists(folder() / "settings.json.json.tmp"));
  EXPECT_EQ(s.readText("settings.json"), R"({"business":"Sea View"})");
  EXPECT_EQ(s.readText("counters.json"), std::nullopt);
}

// Each bad name breaks one rule: an upper-case letter, a leading dot, a double dot, emptiness, a
// slash, a leading dash, and 65 characters against the 64 accepted below. The folder never
// appears, so names are checked before any disk access, and the constructor checks the app id the
// same way.
TEST_F(FileStoreTest, NameRuleRefusesBeforeAnyFileIsTouched) {
  for (const std::string& bad : std::vector<std::string>{"Settings.json", ".hidden", "a..b", "", "a/b", "-x", std::string(65, 'a')}) {
    auto s = store();
    EXPECT_THROW(s.writeText(bad, "{}"), std::invalid_argument) << bad;
    EXPECT_EQ(s.readText(bad), std::nullopt) << bad;
  }
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(FileStore::isValidName(std::string(64, 'a')));
  EXPECT_TRUE(FileStore::isValidName("sync-state.json"));
  EXPECT_THROW(FileStore("Bad", [] { return fs::path("/tmp"); }), std::invalid_argument);
}

// exact is limit bytes counting its two quotes, and over is one byte more. A refused write keeps
// the old document, and a planted file past the limit reads as nullopt. accented holds limit/2
// two-byte pairs plus two quotes, which is one or two bytes over the limit depending on its
// parity.
TEST_F(FileStoreTest, SizeLimitsOnWriteAndRead) {
  auto s = store();
  const std::size_t limit = FileStore::maxDocumentSize;
  std::string exact = "\"" + std::string(limit - 2, 'x') + "\"";
  EXPECT_NO_THROW(s.writeText("big.json", exact));
  EXPECT_EQ(s.readText("big.json")->size(), limit);
  std::string over = exact + " ";
  EXPECT_THROW(s.writeText("big.json", over), DocumentTooLarge);
  EXPECT_EQ(s.readText("big.json")->size(), limit);  // the old document stays
  put(folder() / "big.json.json", over);
  EXPECT_EQ(s.readText("big.json"), std::nullopt);
  // Fewer characters than the limit but more bytes: refused, since it could not be read back.
  std::string accented = "\"";
  for (std::size_t i = 0; i < limit / 2; ++i) accented += "\xC3\xA9";
  accented += "\"";
  s.writeText("big.json", exact);
  EXPECT_THROW(s.writeText("big.json", accented), DocumentTooLarge);
  EXPECT_EQ(s.readText("big.json"), exact);
}

TEST_F(FileStoreTest, NonUtf8FilesReadAsAbsent) {
  auto s = store();
  put(folder() / "guests.json.json", "[{\"name\":\"Jos\xE9\"}]");
  EXPECT_EQ(s.readText("guests.json"), std::nullopt);
  put(folder() / "guests.json.json", "[\"\xED\xA0\x80\"]");  // an encoded surrogate
  EXPECT_EQ(s.readText("guests.json"), std::nullopt);
}

// Every budget is below the 44-byte new text, so all four attempts fail; once the budget is
// cleared, a normal write succeeds.
TEST_F(FileStoreTest, AWriteThatFailsPartWayLeavesThePreviousDocumentWhole) {
  auto ops = std::make_shared<FailingOps>();
  auto s = store(ops);
  s.writeText("bookings.json", R"([{"id":"a"}])");
  for (std::size_t n : {0u, 1u, 10u, 30u}) {
    ops->failAfterBytes = n;
    EXPECT_THROW(s.writeText("bookings.json", R"([{"id":"a"},{"id":"b","note":"longer text"}])"), std::runtime_error);
    EXPECT_EQ(slurp(folder() / "bookings.json.json"), R"([{"id":"a"}])") << n;
    // The half-written temporary file goes at once: on a full disk it holds space back.
    EXPECT_FALSE(fs::exists(folder() / "bookings.json.json.tmp")) << n;
  }
  ops->failAfterBytes.reset();
  s.writeText("bookings.json", R"([{"id":"c"}])");
  EXPECT_EQ(s.readText("bookings.json"), R"([{"id":"c"}])");
  EXPECT_FALSE(fs::exists(folder() / "bookings.json.json.tmp"));
}

// The stale .tmp survives both the end of the first store and the construction of a new one, yet
// readText still returns the last text that was renamed into place.
TEST_F(FileStoreTest, ACrashBetweenTemporaryWriteAndRenameKeepsTheOldTextOnRestart) {
  auto ops = std::make_shared<FailingOps>();
  {
    auto s = store(ops);
    s.writeText("rooms.json", R"([{"id":"r1"}])");
    ops->failAtRename = true;
    EXPECT_THROW(s.writeText("rooms.json", R"([{"id":"r1"},{"id":"r2"}])"), std::runtime_error);
  }
  auto restarted = store();
  EXPECT_TRUE(fs::exists(folder() / "rooms.json.json.tmp"));
  EXPECT_EQ(restarted.readText("rooms.json"), R"([{"id":"r1"}])");
}

// Declares four collections and plants one file per kind of damage. Settings keep an unknown key
// in its place. Counter 12.9 truncates to 12 and the text "x" gives 0. rooms as an object loads
// empty. guests drops the bare 7, turns id 2 into "2", and lets the second g1 replace the first
// where it stood. The cut-off bookings text loads empty. payments is not declared, so its file is
// ignored. Nothing is marked dirty, so the damaged files stay as they were.
TEST_F(FileStoreTest, LoadAbsorbsDamagedDocumentsAndLeavesThemOnDisk) {
  AppDefinition def;
  def.id = "lodgera-stays";
  for (const char* key : {"rooms", "guests", "bookings", "charges"}) {
    CollectionDef c;
    c.key = key;
    c.fields = {{"name", "Name"}};
    def.collections.push_back(c);
  }
  put(folder() / "settings.json.json", R"({"business":"Inn","zz":1,"currency":"$"})");
  put(folder() / "counters.json.json", R"({"bookings":12.9,"rooms":"x","guests":3})");
  put(folder() / "rooms.json.json", R"({})");
  put(folder() / "guests.json.json", R"([{"id":"g1","name":"Ann"},7,{"id":2,"name":"Bo"},{"id":"g1","name":"Ann B"}])");
  put(folder() / "bookings.json.json", R"([{"id":"b1")");
  put(folder() / "payments.json.json", R"([{"id":"p1"}])");  // not declared: not read

  auto s = store();
  RecordDatabase db = loadDatabase(s, def, systemClock());
  EXPECT_EQ(db.settings().dump(), R"({"business":"Inn","zz":1,"currency":"$"})");
  EXPECT_EQ(db.counter("bookings"), 12);
  EXPECT_EQ(db.counter("rooms"), 0);
  EXPECT_EQ(db.counter("guests"), 3);
  EXPECT_TRUE(db.table("rooms").empty());
  ASSERT_EQ(db.table("guests").size(), 2u);
  EXPECT_EQ(readText(*db.table("guests").find("g1"), "name"), "Ann B");  // replaced in place
  EXPECT_EQ(db.table("guests").begin()->id, "g1");
  EXPECT_TRUE(db.table("guests").contains("2"));
  EXPECT_TRUE(db.table("bookings").empty());
  EXPECT_TRUE(db.table("payments").empty());
  EXPECT_TRUE(db.dirty().empty());
  EXPECT_EQ(slurp(folder() / "bookings.json.json"), R"([{"id":"b1")");

  // Written back in the stored shape: id first, fields in their own order.
  EXPECT_EQ(documentText(db, "guests"), R"([{"id":"g1","name":"Ann B"},{"id":"2","name":"Bo"}])");
  EXPECT_EQ(documentNameOf("_counters"), "counters.json");
  EXPECT_EQ(documentNameOf("guests"), "guests.json");
}
