/*
 * Tests the import path from raw rows to stored records. A header row and data rows become a table
 * with distinct column keys and trimmed, padded cells. Fields are then paired with columns, and an
 * ImportRun adds rows in slices through a record factory while building the notice shown
 * afterwards. A separate count finds rows whose title repeats a stored record. The ImportRunTest
 * fixture fixes today's date, so field defaults can be seen to survive empty cells.
 */
#include "transfer/import_mapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/database_io.h"
#include "core/record_database.h"
#include "core/translator.h"
#include "exchange/import_error.h"
#include "hotel/hotel_definition.h"
#include "unit/exchange/xlsx_builder.h"

namespace lodgera {
namespace {

Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

// Returns the ImportError message, or "no error" when the table is built.
std::string importErrorOf(ImportRows rows) {
  try {
    buildImportTable(std::move(rows));
  } catch (const ImportError& e) {
    return e.what();
  }
  return "no error";
}

TEST(BuildImportTable, MakesDistinctColumnKeysFromTheHeader) {
  ImportTable table = buildImportTable({{"Name", "name ", "NAME", "", "!!", "Prototype", "constructor",
                                         " Check-in\t  date ", "check_in_date", "İD"},
                                        {"x"}});
  // Keys are lower-cased with spaces, dashes, tabs and underscores removed. A header that leaves
  // nothing becomes column plus its 1-based position (column4, column5). Prototype and constructor
  // do not keep their own keys but become column_6 and column_7. A repeated key gets _2, then _3,
  // and İD folds to id.
  EXPECT_EQ(table.columns, (std::vector<std::string>{"name", "name_2", "name_3", "column4", "column5", "column_6",
                                                     "column_7", "checkindate", "checkindate_2", "id"}));
}

TEST(BuildImportTable, TrimsCellsPadsShortRowsAndDropsBlankOnes) {
  ImportTable table = buildImportTable({{"A", "B", "C"},
                                        {"  one ", "\xC2\xA0two\xE3\x80\x80", "three", "ignored"},
                                        {" ", "\t", ""},
                                        {"short"}});
  // The cell beyond the header's width is dropped, cells lose ASCII and non-ASCII spaces at both
  // ends, a row of only white space is dropped and a short row is padded with empty strings.
  ASSERT_EQ(table.rows.size(), 2u);
  EXPECT_EQ(table.rows[0], (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(table.rows[1], (std::vector<std::string>{"short", "", ""}));
}

TEST(BuildImportTable, NeedsAHeaderAndADataRow) {
  const std::string message = "The file needs a header row and at least one data row.";
  EXPECT_EQ(importErrorOf({}), message);
  EXPECT_EQ(importErrorOf({{"Name"}}), message);
  // A row of only white space is dropped, so it does not count as the needed data row.
  EXPECT_EQ(importErrorOf({{"Name"}, {"  "}}), message);
}

TEST(MatchImportFields, FirstColumnNamedByLabelOrKeyWins) {
  const AppDefinition hotel = buildHotelDefinition();
  const CollectionDef& bookings = hotel.collection("bookings");
  ImportTable table = buildImportTable(
      {{"Gast", "rate", "CHECK IN DATE", "in", "Check-out date", "Booked through", "Nights"}, {"x"}});
  // Headers match regardless of case, spaces and dashes: by label for in, out and source, by key
  // for rate. The later column also named "in" loses to the first match. Results follow the
  // collection's field order, not column order.
  std::vector<std::pair<std::string, std::size_t>> matched;
  for (const FieldColumn& m : matchImportFields(bookings, table)) matched.emplace_back(m.field->key, m.column);
  // A translated header ("Gast") matches nothing; a computed column is never imported.
  EXPECT_EQ(matched, (std::vector<std::pair<std::string, std::size_t>>{{"in", 2}, {"out", 4}, {"rate", 1}, {"source", 5}}));
}

// A hotel database whose today is fixed, with records made as the controller makes them.
class ImportRunTest : public ::testing::Test {
 protected:
  FixedClock clock{day(2025, 3, 10)};
  RecordDatabase db{clock};
  const AppDefinition hotel = buildHotelDefinition();

  // A "today" default becomes today's date text, any other non-null default is copied, and a
  // choice field without a default takes its first choice.
  Record newRecord(const CollectionDef& collection) {
    Record record;
    record.collection = collection.key;
    record.id = db.newId();
    for (const FieldDef& field : collection.fields) {
      if (field.defaultValue == "today") record.set(field.key, dateText(db.today()));
      else if (!field.defaultValue.is_null()) record.set(field.key, field.defaultValue);
      else if (field.type == FieldType::choice && !field.choices.empty()) record.set(field.key, field.choices.front());
    }
    return record;
  }

  // The table is built and prepared for the named collection, and each new record comes from
  // newRecord.
  ImportRun run(const std::string& collection, ImportRows rows) {
    const CollectionDef& def = hotel.collection(collection);
    return ImportRun(hotel, db, MoneyFormat{}, def, prepareImport(def, buildImportTable(std::move(rows))),
                     [this](const CollectionDef& c) { return newRecord(c); });
  }

  std::vector<Record> records(const std::string& collection) const {
    return std::vector<Record>(db.table(collection).begin(), db.table(collection).end());
  }
};

TEST_F(ImportRunTest, SkipsRowsMissingARequiredValueAndSaysSoOnce) {
  // Clearing the marks left by setup lets the final dirty() show only what the import touched.
  db.takeDirty();
  ImportRun import = run("guests", {{"Name", "Phone", "Company"},
                                    {"Ana Silva", "+351 912", ""},
                                    {"", "555", "Acme"},
                                    {"Bo Chen", "", "=cmd"},
                                    {" ", "777", ""},
                                    {"Chen Wu"},
                                    {"Dana Rossi", "1"}});
  EXPECT_TRUE(import.addRows(100));
  // The empty name and the blank name are both skipped, so 4 of 6 rows are added and the skip is
  // mentioned once.
  EXPECT_EQ(import.added(), 4u);
  EXPECT_EQ(import.notice(), "Imported 4 guests. Skipped a row with a missing required value.");
  std::vector<Record> guests = records("guests");
  ASSERT_EQ(guests.size(), 4u);
  // Empty cells set no field at all, and =cmd is stored as written.
  EXPECT_EQ(guests[0].fields, (Json{{"name", "Ana Silva"}, {"phone", "+351 912"}}));
  EXPECT_EQ(guests[1].fields, (Json{{"name", "Bo Chen"}, {"company", "=cmd"}}));
  EXPECT_EQ(guests[2].fields, (Json{{"name", "Chen Wu"}}));
  // Guests carry no number: nothing but the collection itself is marked for writing.
  EXPECT_EQ(db.dirty(), (std::vector<std::string>{"guests"}));
}

TEST_F(ImportRunTest, ReadsBookingCellsByTypeAndNumbersOnlyKeptRows) {
  Record room = db.insert("rooms", Json{{"number", "101"}, {"type", "Double"}, {"rate", 100}});
  Record ana = db.insert("guests", Json{{"name", "Ana Silva"}});
  db.insert("guests", Json{{"name", "ANA SILVA"}});  // a later namesake is never picked
  // With the counter at 7, the kept rows draw BKG-0008 and BKG-0009.
  db.setCounter("bookings", 7, false);
  db.takeDirty();
  ImportRun import = run("bookings", {{"Number", "Guest", "Room", "Check-in date", "Check-out date", "Adults",
                                       "Rate per night", "Tax on room", "Booked through", "Status"},
                                      {"BKG-9999", "ana silva", "101", "05/03/2025", "March 8th, 2025", "abc",
                                       "Rs 1,500.00", "12%", "Website", ""},
                                      {"", "Nobody", "101", "", "", "", "100", "", "", ""},
                                      {"", "Ana Silva", "101", "31/04/2025", "2025-03-12T10:00", "", "(250)", "",
                                       "Carrier pigeon", "Checked in"}});
  // Nobody matches no stored guest, so the required guest stays empty and that row is skipped.
  // Guests match regardless of case, and the first stored one wins. The date 05/03/2025 reads day
  // first, and a spelled-out date or one with a time keeps only its day. The text "abc" gives the
  // integer 0, a currency sign, comma and trailing zeros give 1500.0, 12% gives 12.0, and the
  // parenthesised 250 gives -250.0.
  EXPECT_TRUE(import.addRows(100));
  EXPECT_EQ(import.notice(), "Imported 2 bookings. Not used: Number. Skipped a row with a missing required value.");
  std::vector<Record> bookings = records("bookings");
  ASSERT_EQ(bookings.size(), 2u);
  const Json& first = bookings[0].fields;
  EXPECT_EQ(first["number"], "BKG-0008");  // the file's number is not used
  EXPECT_EQ(first["guest"], ana.id);
  EXPECT_EQ(first["room"], room.id);
  EXPECT_EQ(first["in"], "2025-03-05");
  EXPECT_EQ(first["out"], "2025-03-08");
  EXPECT_TRUE(first["adults"].is_number_integer());
  EXPECT_EQ(first["adults"], 0);
  EXPECT_TRUE(first["rate"].is_number_float());
  EXPECT_EQ(first["rate"], 1500.0);
  EXPECT_EQ(first["tax"], 12.0);
  EXPECT_EQ(first["source"], "Website");
  EXPECT_EQ(first["status"], "Reserved");  // an empty cell keeps the default
  const Json& second = bookings[1].fields;
  EXPECT_EQ(second["number"], "BKG-0009");  // the skipped row drew no number
  EXPECT_EQ(second["in"], "2025-03-10");    // 31 April is no date: today's default stays
  EXPECT_EQ(second["out"], "2025-03-12");
  EXPECT_EQ(second["adults"], 2);
  EXPECT_EQ(second["rate"], -250.0);
  EXPECT_EQ(second["source"], "Carrier pigeon");  // choices are stored as written
  EXPECT_EQ(second["status"], "Checked in");
  // Only kept rows draw numbers, so the counter ends at 9, and both the counters document and the
  // bookings table are marked for writing.
  EXPECT_EQ(db.counter("bookings"), 9);
  EXPECT_EQ(db.dirty(), (std::vector<std::string>{"_counters", "bookings"}));
}

TEST_F(ImportRunTest, CountsRowsWhoseTitleIsAlreadyStored) {
  db.insert("rooms", Json{{"number", "101"}});
  db.insert("rooms", Json{{"number", ""}});
  db.insert("guests", Json{{"name", "Ana Silva"}});
  db.insert("bookings", Json{{"number", "BKG-0001"}});
  auto repeated = [&](const std::string& collection, ImportRows rows) {
    const CollectionDef& def = hotel.collection(collection);
    return rowsLikeStored(db, def, prepareImport(def, buildImportTable(std::move(rows))));
  };
  // Case and surrounding spaces aside; an empty title is no sign of a repeat.
  RepeatedRows rooms = repeated("rooms", {{"Room number", "Floor"}, {" 101 ", "1"}, {"102", "1"}, {"", "2"}});
  // Only " 101 " repeats a stored room; "102" is new and the empty title is not compared.
  EXPECT_EQ(rooms.count, 1u);
  ASSERT_NE(rooms.field, nullptr);
  EXPECT_EQ(rooms.field->label, "Room number");
  // Each of the two case variants counts as its own repeat.
  EXPECT_EQ(repeated("guests", {{"Name"}, {"ANA SILVA"}, {"ana silva"}}).count, 2u);
  // Without the title column there is nothing to compare; a running number is drawn afresh.
  EXPECT_EQ(repeated("guests", {{"Phone"}, {"Ana Silva"}}).count, 0u);
  EXPECT_EQ(repeated("bookings", {{"Number", "Rate per night"}, {"BKG-0001", "1"}}).count, 0u);
}

TEST_F(ImportRunTest, SaysOneRecordInTheSingularAndNamesTheColumnsNotUsed) {
  ImportRun import = run("guests", {{"Name", "ID", "", "Phone", "Loyalty tier"}, {"Ana Silva", "7", "x", "1", "gold"}});
  import.addRows(100);
  // Headers that match no field are named in the notice; the column with an empty header is not
  // named.
  EXPECT_EQ(import.notice(), "Imported 1 guest. Not used: ID, Loyalty tier.");
}

// German capitalises its nouns and changes them with the count ("1 Gast", "5 Gäste"); a
// lower-cased label in a template read "5 gäste importiert.".
TEST_F(ImportRunTest, NamesTheRecordsAsTheLanguageWritesThem) {
  // LODGERA_SOURCE_DIR must be defined for this file to compile; the German strings are read from
  // the source tree.
  auto german = readTranslationFile(std::filesystem::path(LODGERA_SOURCE_DIR) / "assets" / "l10n" / "de.json");
  ASSERT_TRUE(german);
  // installTranslations takes no run or database, so the install outlasts this test unless it is
  // cleared with nullptr at the end.
  installTranslations(std::make_shared<const TranslationMap>(std::move(*german)));
  const struct {
    const char* collection;
    ImportRows rows;
    const char* notice;
  } cases[] = {
      {"guests", {{"Name"}, {"Ana"}, {"Ben"}, {"Cleo"}, {"Dev"}, {"Eli"}}, "5 Gäste importiert."},
      {"guests", {{"Name"}, {"Fay"}}, "1 Gast importiert."},
      {"rooms", {{"Room number", "Standard rate per night"}, {"101", "90"}, {"102", "90"}}, "2 Zimmer importiert."},
  };
  for (const auto& c : cases) {
    ImportRun import = run(c.collection, c.rows);
    import.addRows(100);
    EXPECT_EQ(import.notice(), c.notice);
  }
  installTranslations(nullptr);
}

TEST_F(ImportRunTest, StoresBookingsTheValidatorWouldRefuse) {
  db.insert("rooms", Json{{"number", "101"}});
  db.insert("guests", Json{{"name", "Ana"}});
  ImportRun import = run("bookings", {{"guest", "room", "in", "out", "rate"},
                                      {"Ana", "101", "2025-03-10", "2025-03-12", "100"},
                                      {"Ana", "101", "2025-03-11", "2025-03-09", "100"}});
  import.addRows(100);
  // Both rows are stored although the second leaves before it arrives, so the import applies no
  // check on the order of the dates.
  EXPECT_EQ(import.notice(), "Imported 2 bookings.");
}

TEST_F(ImportRunTest, ReadsTogglesAndFindsRoomsInAnyCase) {
  ImportRun import = run("rooms", {{"Room number", "Out of service", "Standard rate per night"},
                                   {"A1", "Y", "1"},   {"a2", "TRUE", "1"}, {"A3", "1", "1"}, {"A4", "yes", "1"},
                                   {"A5", "no", "1"},  {"A6", "0", "1"},    {"A7", "x", "1"}, {"A8", "", "1"}});
  import.addRows(100);
  std::vector<Json> closed;
  for (const Record& r : records("rooms")) closed.push_back(r.value("closed"));
  // Y, TRUE, 1 and yes read as true in any case, while no, 0 and other text read as false; an
  // empty cell leaves the field unset (null).
  EXPECT_EQ(closed, (std::vector<Json>{true, true, true, true, false, false, false, nullptr}));
  db.insert("guests", Json{{"name", "Solo"}});
  // A2 finds the room stored as a2, and SOLO finds the guest Solo, so both lookups ignore case.
  ImportRun bookings = run("bookings", {{"Room", "Guest", "Rate per night", "Check-out date"},
                                        {"A2", "SOLO", "1", "2025-03-11"},
                                        {"Z9", "Solo", "1", "2025-03-11"}});
  bookings.addRows(100);
  ASSERT_EQ(bookings.added(), 1u);  // an unknown room leaves the required reference empty
  EXPECT_EQ(readText(records("bookings")[0], "room"), records("rooms")[1].id);
  EXPECT_EQ(readText(records("bookings")[0], "guest"), records("guests")[0].id);
}

TEST_F(ImportRunTest, ReadsAHugeNumberCellWithoutRunningOutOfStack) {
  ImportRun import = run("rooms", {{"Room number", "Standard rate per night"},
                                   {"A1", std::string(200000, '0') + "5"},
                                   {"A2", std::string(200000, '9')}});
  import.addRows(100);
  std::vector<Record> rooms = records("rooms");
  ASSERT_EQ(rooms.size(), 2u);
  // Leading zeros, 200000 of them, still read as 5, and 200000 nines, too large to be a number,
  // leave the rate at 0.
  EXPECT_EQ(rooms[0].value("rate"), 5.0);
  EXPECT_EQ(rooms[1].value("rate"), 0);  // too large to be a number
}

TEST_F(ImportRunTest, SlicesAddTheSameAsOneGoAndAgainAddsEveryRowAgain) {
  ImportRows rows = {{"Name"}, {"A"}, {"B"}, {"C"}, {"D"}, {"E"}};
  ImportRun sliced = run("guests", rows);
  EXPECT_FALSE(sliced.addRows(2));
  EXPECT_FALSE(sliced.addRows(2));
  // Five rows in slices of two take three calls, and only the call that handles the last row
  // returns true; the total matches one call of 100.
  EXPECT_TRUE(sliced.addRows(2));
  EXPECT_EQ(sliced.added(), 5u);
  ImportRun again = run("guests", rows);
  EXPECT_TRUE(again.addRows(100));
  std::vector<std::string> names;
  std::set<std::string> ids;
  for (const Record& r : records("guests")) {
    names.push_back(readText(r, "name"));
    ids.insert(r.id);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C", "D", "E", "A", "B", "C", "D", "E"}));
  // A second run adds all five again under new ids, so ten distinct ids result, and an ImportRun
  // does not skip names already stored.
  EXPECT_EQ(ids.size(), 10u);
}

TEST_F(ImportRunTest, ReadsAWholeFile) {
  const CollectionDef& guests = hotel.collection("guests");
  // Semicolons, a byte-order mark, CR LF line ends and a quoted name holding the separator.
  std::string bytes = "\xEF\xBB\xBFName;Email\r\n\"Silva; Ana\";ana@example.com\r\n;\r\nBo;bo@example.com\r\n";
  // The row holding only a separator has two empty cells, so it is blank and dropped, leaving two
  // guests.
  PreparedImport prepared = readImport(guests, "guests.csv", bytes);
  ImportRun import(hotel, db, MoneyFormat{}, guests, std::move(prepared), [this](const CollectionDef& c) { return newRecord(c); });
  import.addRows(100);
  std::vector<Record> added = records("guests");
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(added[0].fields, (Json{{"name", "Silva; Ana"}, {"email", "ana@example.com"}}));
  // Empty bytes are refused with ImportError rather than giving an empty import.
  EXPECT_THROW(readImport(guests, "empty.csv", ""), ImportError);
}

TEST_F(ImportRunTest, RefusesRowsWithBrokenTextInAReadCellAndAddsTheOthers) {
  // A guest whose name, phone or company cell is not valid UTF-8 is left out whole; broken
  // bytes in a column the import does not read keep nothing out.
  db.takeDirty();
  ImportRun import = run("guests", {{"Name", "Phone", "Company", "Remarks"},
                                    {"Ana Silva", "1", "", ""},
                                    {"Bo \xED\xA0\x80" "Chen", "2", "", ""},
                                    {"Cy", "3\xC0\xAF", "", ""},
                                    {"Di", "4", "caf\xE9", ""},
                                    {"Ed", "5", "", "\xFF"},
                                    {"Fay", "", "\xF4\x90\x80\x80", ""}});
  EXPECT_TRUE(import.addRows(100));
  std::vector<std::string> names;
  for (const Record& r : records("guests")) names.push_back(readText(r, "name"));
  EXPECT_EQ(names, (std::vector<std::string>{"Ana Silva", "Ed"}));
  // Four of the six rows are skipped for broken text, and the notice says so once; the unread
  // Remarks column is named as not used.
  EXPECT_EQ(import.notice(), "Imported 2 guests. Not used: Remarks. Skipped a row with text that is not valid UTF-8.");
}

TEST_F(ImportRunTest, AWorkbookCellNamingASurrogateKeepsTheWorkbookOut) {
  // A character reference can name what UTF-8 cannot hold; such a sheet is not well-formed
  // XML, so the workbook is refused before any of its rows could reach the store.
  const std::string sheet = test::sheetXml(
      R"(<row><c t="inlineStr"><is><t>Name</t></is></c></row>)"
      R"(<row><c t="inlineStr"><is><t>Ana</t></is></c></row>)"
      R"(<row><c t="inlineStr"><is><t>B&#xD800;o</t></is></c></row>)");
  const std::string file =
      test::makeZip({{"xl/workbook.xml", test::kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheet}});
  const CollectionDef& guests = hotel.collection("guests");
  try {
    readImport(guests, "guests.xlsx", file);
    // readImport must throw; reaching this line marks the test failed.
    ADD_FAILURE() << "the workbook was read";
  } catch (const ImportError& e) {
    EXPECT_STREQ(e.what(), "The XLSX file contains invalid first worksheet.");
  }
  EXPECT_TRUE(records("guests").empty());
}

}  // namespace
}  // namespace lodgera
