/*
 * Tests writing a database as backup text and reading it back. Backup text is compared byte for
 * byte. readBackup builds a fresh RecordDatabase from the text or throws a UserError whose message
 * is shown as is. A restored database must reproduce the same text and mark every document for
 * writing. Other tests cover the names around a restore: the dated backup file name and the day
 * read back from it, the per-collection counts shown before a restore, and which timestamped
 * safety copies are dropped. A FixedClock keeps every date in these names stable.
 */
#include "transfer/backup.h"

#include <gtest/gtest.h>

#include "core/database_io.h"
#include "core/file_store.h"
#include "core/user_error.h"
#include "hotel/hotel_definition.h"
#include "hotel/sample_data.h"

namespace lodgera {
namespace {

using namespace std::chrono;

// Builds a field whose label is its key; ref names the collection that a reference field points
// at.
FieldDef field(std::string key, FieldType type, std::optional<std::string> ref = {}) {
  FieldDef f;
  f.key = std::move(key);
  f.label = f.key;
  f.type = type;
  f.refCollection = std::move(ref);
  return f;
}

// Three collections: rooms with a text and a money field, numbered bookings that refer to rooms,
// and payments with no fields, so tests can see an empty table written and counted.
AppDefinition smallDefinition() {
  AppDefinition def;
  def.id = "lodgera-stays";
  def.name = "Lodgera";
  CollectionDef rooms;
  rooms.key = "rooms";
  rooms.fields = {field("number", FieldType::text), field("rate", FieldType::money)};
  CollectionDef bookings;
  bookings.key = "bookings";
  bookings.numberPrefix = "BKG-";
  bookings.fields = {field("room", FieldType::ref, "rooms")};
  CollectionDef payments;
  payments.key = "payments";
  def.collections = {rooms, bookings, payments};
  return def;
}

// Every table, the settings and the counters as one comparable value.
Json contentOf(const AppDefinition& def, const RecordDatabase& db) {
  Json tables = Json::object();
  for (const auto& c : def.collections) {
    Json rows = Json::array();
    // Rows follow table order and tables follow definition order, so two databases holding the
    // same records compare equal as one Json value.
    for (const auto& r : db.table(c.key)) rows.push_back(r.toJson());
    tables[c.key] = rows;
  }
  return Json{{"settings", db.settings()}, {"counters", db.counters()}, {"tables", tables}};
}

// Returns the UserError message from reading bytes as a backup, or "(accepted)" when the read
// succeeds; any other exception escapes and fails the test.
std::string userErrorOf(const AppDefinition& def, std::string_view bytes) {
  FixedClock clock(2024y / May / 1d);
  try {
    readBackup(def, bytes, clock);
  } catch (const UserError& e) {
    return e.what();
  }
  return "(accepted)";
}

TEST(Backup, TextHasFixedMemberOrderAndStoreNumberForms) {
  AppDefinition def = smallDefinition();
  FixedClock clock(2024y / May / 1d);
  RecordDatabase db(clock);
  db.setSettings(Json{{"business", "Café \"Nord\""}, {"decimals", 2}});
  Record room{"rooms", "r1", Json{{"number", "101"}, {"rate", 1500.0}, {"tiny", 1e-7}, {"big", 1e21}}};
  db.upsert(room);
  db.upsert(Record{"rooms", "r2", Json{{"rate", 0.1}, {"note", "a\\b\n\t\x01"}, {"open", true}, {"gone", nullptr}}});
  // Inserting with a prefix draws the next number, which is why the counter reads 1 and the
  // booking carries BKG-0001.
  db.insert("bookings", Json{{"room", "r1"}, {"adults", -2}}, std::string("BKG-"));
  // The booking id is generated, so it is read back to build the expected text.
  const std::string bookingId = db.table("bookings").records().front()->id;

  EXPECT_EQ(backupText(def, db),
            R"({"format":"velmora-lodgera-stays-backup","version":1,)"
            R"("settings":{"business":"Café \"Nord\"","decimals":2},"counters":{"bookings":1},)"
            R"("tables":{"rooms":[{"id":"r1","number":"101","rate":1500.0,"tiny":1e-7,"big":1e+21},)"
            R"({"id":"r2","rate":0.1,"note":"a\\b\n\t\u0001","open":true,"gone":null}],)"
            R"("bookings":[{"id":")" + bookingId + R"(","room":"r1","adults":-2,"number":"BKG-0001"}],"payments":[]}})");
  // The file name puts the clock's day, in year-month-day form, after the definition id.
  EXPECT_EQ(backupFileName(def, clock), "lodgera-stays-backup-2024-05-01.json");
}

TEST(Backup, SeededHotelRoundTripsWithEveryDocumentToWrite) {
  AppDefinition def = buildHotelDefinition();
  FixedClock clock(2025y / March / 10d);
  RecordDatabase db(clock);
  db.setSettings(Json{{"business", "Hotel Nord"}, {"currency", "€"}, {"decimals", 2}});
  // Sample hotel records make the round trip cover every field kind the hotel uses rather than a
  // hand-picked few.
  seedSampleData(db);
  const std::string text = backupText(def, db);

  RecordDatabase restored = readBackup(def, text, clock);
  EXPECT_EQ(contentOf(def, restored), contentOf(def, db));
  // Writing the restored database must give back the very same text, so a backup of a restore
  // matches the original.
  EXPECT_EQ(backupText(def, restored), text);
  // Every table is written, then the settings and the counters; the file store's text of
  // each document matches what was backed up.
  std::vector<std::string> expected;
  for (const auto& c : def.collections) expected.push_back(c.key);
  expected.push_back("_settings");
  expected.push_back("_counters");
  EXPECT_EQ(restored.dirty(), expected);
  for (const auto& entry : expected) EXPECT_EQ(documentText(restored, entry), documentText(db, entry)) << entry;
}

TEST(Backup, RefusalsCarryTheirMessage) {
  const AppDefinition def = smallDefinition();
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"another application of the same kind", R"({"format":"velmora-lodgera-shops-backup","tables":{}})",
       "This is not a Lodgera backup file."},
      {"tag with different case", R"({"format":"VELMORA-lodgera-stays-backup"})", "This is not a Lodgera backup file."},
      {"tag not a string", R"({"format":["velmora-lodgera-stays-backup"]})", "This is not a Lodgera backup file."},
      {"no tag", R"({"version":1,"tables":{}})", "This is not a Lodgera backup file."},
      {"an array", R"([{"format":"velmora-lodgera-stays-backup"}])", "This is not a Lodgera backup file."},
      {"a bare string", R"("velmora-lodgera-stays-backup")", "This is not a Lodgera backup file."},
      {"Latin-1 text", "{\"format\":\"caf\xe9\"}", "The file is not UTF-8 text (invalid byte at offset 14)."},
      {"an encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", "The file is not UTF-8 text (invalid byte at offset 6)."},
      {"cut after the first member", R"({"format":"velmora-lodgera-stays-backup",)",
       "The file is not valid JSON (parse error at line 1, column 42: syntax error while parsing object key - "
       "unexpected end of input; expected string literal)."},
      {"byte-order mark", "\xef\xbb\xbf{}", "The file is not valid JSON."},
      {"empty file", "",
       "The file is not valid JSON (parse error at line 1, column 1: syntax error while parsing value - unexpected "
       "end of input; expected '[', '{', or a literal)."},
      {"counter as text", R"({"format":"velmora-lodgera-stays-backup","counters":{"bookings":"12"}})",
       "The counter bookings in this file is not a number."},
      {"counter null", R"({"format":"velmora-lodgera-stays-backup","counters":{"bookings":null}})",
       "The counter bookings in this file is not a number."},
      {"counter beyond exact whole numbers", R"({"format":"velmora-lodgera-stays-backup","counters":{"x":1e300}})",
       "The counter x in this file is out of range."},
      {"counter that would overflow", R"({"format":"velmora-lodgera-stays-backup","counters":{"x":9223372036854775807}})",
       "The counter x in this file is out of range."},
      {"a table the store could not write back",
       R"({"format":"velmora-lodgera-stays-backup","tables":{"rooms":[{"id":"r","note":")" +
           std::string(FileStore::maxDocumentSize, 'x') + R"("}]}})",
       "This backup cannot be restored: its rooms would take more than 8 MB."},
  };
  // Invalid UTF-8 is refused with the offset of the first bad byte; offset 14 is the byte right
  // after caf. Parse errors give the parser's line and column. The format tag must be a string
  // equal to the expected tag in exact case. Counters must be numbers within range. Each table
  // must fit within one store document.
  for (const auto& c : cases) EXPECT_EQ(userErrorOf(def, c.bytes), c.message) << c.name;
  // Just under the limit is still restored.
  const std::string fits = R"({"format":"velmora-lodgera-stays-backup","tables":{"rooms":[{"id":"r","note":")" +
                           std::string(FileStore::maxDocumentSize - 22, 'x') + R"("}]}})";
  EXPECT_EQ(userErrorOf(def, fits), "(accepted)");
}

TEST(Backup, LenientPartsOfTheFormat) {
  const AppDefinition def = smallDefinition();
  FixedClock clock(2024y / May / 1d);
  // Version 2, records without ids (the later one wins under the id "null"), a table that is
  // not an array, elements that are not objects, an unknown table, a fractional counter.
  RecordDatabase db = readBackup(def,
                                 R"({"format":"velmora-lodgera-stays-backup","version":2,"settings":{"currency":"$"},)"
                                 R"("counters":{"bookings":7.9,"rooms":-1},"tables":{)"
                                 R"("rooms":[{"number":"101"},1,"x",null,[],{"id":null,"number":"102"},{"id":5,"n":1},)"
                                 R"({"id":"a","rate":2.5}],)"
                                 R"("bookings":{"id":"b1"},"guests":[{"id":"g1"}]}})",
                                 clock);
  // The record without an id and the one with id null both land on "null", and the later one
  // replaces the earlier whole (number 102, no trace of 101) while keeping the first one's place.
  // The id 5 becomes the text "5". Non-object elements and the non-array bookings table are
  // skipped. The counter 7.9 loses its fraction, and -1 is kept.
  EXPECT_EQ(contentOf(def, db), (Json{{"settings", {{"currency", "$"}}},
                                      {"counters", {{"bookings", 7}, {"rooms", -1}}},
                                      {"tables",
                                       {{"rooms",
                                         Json::array({{{"id", "null"}, {"number", "102"}},
                                                      {{"id", "5"}, {"n", 1}},
                                                      {{"id", "a"}, {"rate", 2.5}}})},
                                        {"bookings", Json::array()},
                                        {"payments", Json::array()}}}}));
  // A table the definition does not name is not loaded, though it is in the file.
  EXPECT_FALSE(db.table("guests").contains("g1"));
  EXPECT_EQ(db.counter("bookings"), 7);
}

TEST(Backup, EmptyBackupKeepsSettingsAndMissingSettingsComeBackEmpty) {
  const AppDefinition def = smallDefinition();
  FixedClock clock(2024y / May / 1d);
  RecordDatabase empty(clock);
  empty.setSettings(Json{{"business", "Nord"}});
  RecordDatabase restored = readBackup(def, backupText(def, empty), clock);
  EXPECT_EQ(contentOf(def, restored), contentOf(def, empty));
  // Each table plus settings and counters is marked for writing even when every table is empty.
  EXPECT_EQ(restored.dirty().size(), def.collections.size() + 2);

  // A settings value that is not an object comes back as an empty object, and absent counters and
  // tables come back empty.
  RecordDatabase bare = readBackup(def, R"({"format":"velmora-lodgera-stays-backup","settings":"x"})", clock);
  EXPECT_EQ(bare.settings(), Json::object());
  EXPECT_EQ(bare.counters(), Json::object());
  for (const auto& c : def.collections) EXPECT_TRUE(bare.table(c.key).empty());
}

TEST(Backup, TheSavedDayComesOnlyFromANameOfTheFormASaveOffers) {
  const AppDefinition def = smallDefinition();
  FixedClock clock(2024y / March / 5d);
  struct Case {
    std::string name;
    std::optional<Date> day;
  } cases[] = {
      {backupFileName(def, clock), 2024y / March / 5d},
      {"lodgera-stays-backup-2023-12-31.json", 2023y / December / 31d},
      {"lodgera-stays-backup-2024-02-30.json", std::nullopt},      // no such day
      {"lodgera-stays-backup-2024-3-5.json", std::nullopt},        // not zero-padded
      {"lodgera-stays-backup-2024-03-05 (1).json", std::nullopt},  // a renamed copy
      {"lodgera-stays-backup-2024-03-05.json.json", std::nullopt},
      {"lodgera-stays-backup-2024-03-05.JSON", std::nullopt},
      {"lodgera-shops-backup-2024-03-05.json", std::nullopt},  // another application
      {"backup-2024-03-05.json", std::nullopt},
      {"", std::nullopt},
  };
  // Only a name of exactly the form backupFileName gives, with a real, zero-padded date and
  // lower-case .json, yields a day; every other name gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(backupFileDate(def, c.name), c.day) << c.name;
}

TEST(Backup, ContentsCountEveryCollectionInDefinitionOrder) {
  const AppDefinition def = smallDefinition();
  FixedClock clock(2024y / May / 1d);
  const std::string text =
      R"({"format":"velmora-lodgera-stays-backup","version":1,"settings":{},"counters":{},)"
      R"("tables":{"payments":[{"id":"p1"},{"id":"p2"},{"id":"p2"}],"rooms":[{"id":"r1"}],"other":[{"id":"x"}]}})";
  // Counts follow definition order and include the empty bookings; the table other, which the
  // definition lacks, is not counted.
  const BackupContents contents =
      backupContents(def, readBackup(def, text, clock), "lodgera-stays-backup-2024-04-30.json");
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const auto& c : contents.counts) counts.emplace_back(c.collection, c.records);
  // A repeated id is one record, as the restored data will hold it.
  EXPECT_EQ(counts, (std::vector<std::pair<std::string, std::size_t>>{{"rooms", 1}, {"bookings", 0}, {"payments", 2}}));
  // savedOn comes from the file name passed in, not from the backup's contents.
  EXPECT_EQ(contents.savedOn, 2024y / April / 30d);
}

TEST(Backup, OnlyTheOldestCopiesTakenBeforeARestoreAreDropped) {
  const AppDefinition def = smallDefinition();
  // The stamp is used as given; a second copy in the same stamp appends its number after a dash.
  EXPECT_EQ(safetyCopyName(def, "2024-03-05-091500"), "lodgera-stays-before-restore-2024-03-05-091500.json");
  EXPECT_EQ(safetyCopyName(def, "2024-03-05-091500", 2), "lodgera-stays-before-restore-2024-03-05-091500-2.json");

  std::vector<std::string> names;
  // Eleven within one second: by plain text "-10" and "-11" would sort before "-2".
  for (int n = 1; n <= 11; ++n) names.push_back(safetyCopyName(def, "2024-03-05-091500", n));
  names.push_back(safetyCopyName(def, "2024-03-04-235959"));
  names.push_back(safetyCopyName(def, "2024-03-06-000000"));
  // Names of another form are the user's own files and stay.
  const std::vector<std::string> foreign = {
      "bookings.json.json",
      "lodgera-stays-backup-2024-03-05.json",
      "lodgera-stays-before-restore-notes.json",
      "lodgera-stays-before-restore-2024-03-05-091500-01.json",
      "lodgera-stays-before-restore-2024-03-05-091500.json.tmp",
      "lodgera-shops-before-restore-2024-03-01-000000.json",
  };
  // Foreign names are put among the copies, so their position in the input has no bearing on what
  // is dropped.
  names.insert(names.begin() + 3, foreign.begin(), foreign.end());

  std::vector<std::string> expected = {safetyCopyName(def, "2024-03-04-235959")};
  for (int n = 1; n <= 8; ++n) expected.push_back(safetyCopyName(def, "2024-03-05-091500", n));
  // Thirteen copies with 4 kept means 9 dropped, oldest first: the copy from the day before, then
  // the same-second copies by numeric suffix up to 8. Copies 9, 10 and 11 stay, and so does the
  // next day's copy.
  EXPECT_EQ(safetyCopiesToDrop(def, names, 4), expected);
  // Keeping at least as many as exist drops nothing.
  EXPECT_TRUE(safetyCopiesToDrop(def, names, 13).empty());
  // Keeping none drops all 13 copies and still none of the foreign names.
  EXPECT_EQ(safetyCopiesToDrop(def, names, 0).size(), 13u);
}

}  // namespace
}  // namespace lodgera
