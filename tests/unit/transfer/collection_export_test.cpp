/*
 * Tests CSV export of a stored collection and of a built report table. Every file starts with a
 * byte-order mark and a header line, then one line per record or row. Collection cells are written
 * by field type: references as the target's title, dates for display, toggles as Yes or No, and
 * amounts as reals. Report cells are written raw, as their variant holds them. Cells starting with
 * = @ or + get a leading apostrophe, and cells holding a comma, quote or line break are quoted
 * with inner quotes doubled.
 */
#include "transfer/collection_export.h"

#include <gtest/gtest.h>

#include "core/formatting.h"
#include "core/record_database.h"
#include "hotel/hotel_definition.h"

namespace lodgera {
namespace {

Date day(int y, unsigned m, unsigned d) { return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}; }

FieldDef field(std::string key, std::string label, FieldType type) {
  FieldDef f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.type = type;
  return f;
}

// Numbered orders that point at customers, with one field of each kind an export writes
// differently and a computed column that yields a date.
AppDefinition shopDefinition() {
  AppDefinition def;
  CollectionDef customers;
  customers.key = "customers";
  customers.pluralLabel = "Customers";
  customers.titleField = "name";
  customers.fields = {field("name", "Name", FieldType::text)};

  CollectionDef orders;
  orders.key = "orders";
  orders.pluralLabel = "Orders";
  orders.numberPrefix = "ORD-";
  orders.fields = {field("customer", "Customer", FieldType::ref), field("note", "Note", FieldType::text),
                   field("total", "Total", FieldType::money),     field("share", "Share", FieldType::percent),
                   field("placed", "Placed on", FieldType::date), field("paid", "Paid", FieldType::toggle)};
  orders.fields[0].refCollection = "customers";
  ComputedColumn due;
  due.label = "Due";
  // Due is 30 days after placed, or empty when placed is no date; 2025-03-05 gives 2025-04-04.
  due.compute = [](const Record& r, const RecordDatabase&) -> CellValue {
    if (auto placed = readDate(r, "placed")) return addDays(*placed, 30);
    return std::monostate{};
  };
  ComputedColumn items;
  items.label = "Items";
  // Items always yields a whole real, so the export shows it keeps its ".0".
  items.compute = [](const Record&, const RecordDatabase&) -> CellValue { return 3.0; };
  orders.computed = {due, items};
  def.collections = {customers, orders};
  return def;
}

class CollectionExportTest : public ::testing::Test {
 protected:
  FixedClock clock{day(2025, 3, 10)};
  RecordDatabase db{clock};
  AppDefinition definition = shopDefinition();
  MoneyFormat format;

  std::string exportOf(const std::string& key) {
    return collectionCsv(definition, db, format, definition.collection(key)).text;
  }
};

TEST_F(CollectionExportTest, WritesNumberFieldsAndComputedColumnsInHeaderOrder) {
  Record ana = db.insert("customers", Json{{"name", "Ana, \"the\" guest"}});
  // The stored integer total 1500 comes out as 1500.0, the reference as the customer's name, the
  // placed date in display form and the toggle as Yes; the computed Due is written as an ISO date
  // instead.
  db.insert("orders", Json{{"customer", ana.id}, {"note", "=1+1"}, {"total", 1500}, {"share", 12.5},
                           {"placed", "2025-03-05"}, {"paid", true}},
            std::string("ORD-"));
  // Stored without a number, with text where amounts belong and a note a sheet must not run.
  db.insert("orders", Json{{"customer", "gone"}, {"note", "-5"}, {"total", "abc"}, {"share", "12.5"},
                           {"placed", "soon"}, {"paid", "true"}});
  // Expected second line: no prefix means an empty Number cell, an unknown customer id gives an
  // empty cell, "-5" gets no apostrophe, text amounts read as 0.0 while "12.5" as text still reads
  // as 12.5, "soon" gives no date and the text "true" gives No. A missing paid field, as in the
  // third line, gives an empty cell rather than No.
  db.insert("orders", Json{{"note", "line one\nline two"}, {"total", "-abc"}}, std::string("ORD-"));

  CsvFile file = collectionCsv(definition, db, format, definition.collection("orders"));
  // The file name is the collection key with .csv.
  EXPECT_EQ(file.name, "orders.csv");
  EXPECT_EQ(file.text,
            "\xEF\xBB\xBF"
            "Number,Customer,Note,Total,Share,Placed on,Paid,Due,Items\n"
            "ORD-0001,\"Ana, \"\"the\"\" guest\",'=1+1,1500.0,12.5,05 Mar 2025,Yes,2025-04-04,3.0\n"
            ",,-5,0.0,12.5,,No,,3.0\n"
            "ORD-0002,,\"line one\nline two\",0.0,0.0,,,,3.0\n");
}

TEST_F(CollectionExportTest, ACollectionWithoutNumbersHasNoNumberColumn) {
  db.insert("customers", Json{{"name", "@home"}});
  // Without a numberPrefix there is no Number column, and a leading @ is prefixed like =.
  EXPECT_EQ(exportOf("customers"), "\xEF\xBB\xBFName\n'@home\n");
}

TEST_F(CollectionExportTest, AnEmptyCollectionGivesTheHeaderOnly) {
  EXPECT_EQ(exportOf("orders"), "\xEF\xBB\xBFNumber,Customer,Note,Total,Share,Placed on,Paid,Due,Items\n");
}

TEST(ReportExport, WritesLabelsAsDefinedAndRawCells) {
  ReportDef report;
  report.title = "Revenue (by source)";
  ReportTable table;
  table.columns = {"Source", "Day", "Amount", "Nights"};
  // A count stays digits while a whole real amount keeps its ".0".
  table.rows = {{std::string("Walk-in"), day(2025, 3, 5), 1500.0, std::int64_t{3}},
                {std::string("+Phone"), std::monostate{}, 12.5, std::int64_t{-2}},
                {std::string("Short row")}};
  CsvFile file = reportCsv(report, table);
  // The title is lower-cased and each run of other characters becomes one dash, so " (" gives one
  // dash and the closing parenthesis leaves a trailing dash before .csv.
  EXPECT_EQ(file.name, "revenue-by-source-.csv");
  // A date cell is written in ISO form, a monostate cell is empty, and a short row writes only its
  // own cells with no padding commas.
  EXPECT_EQ(file.text,
            "\xEF\xBB\xBF"
            "Source,Day,Amount,Nights\n"
            "Walk-in,2025-03-05,1500.0,3\n"
            "'+Phone,,12.5,-2\n"
            "Short row\n");
}

TEST(ReportExport, HotelCountsAreWrittenAsPlainDigits) {
  FixedClock clock{day(2025, 3, 10)};
  RecordDatabase db{clock};
  AppDefinition hotel = buildHotelDefinition();
  Record room = db.insert("rooms", Json{{"number", "101"}});
  Record guest = db.insert("guests", Json{{"name", "Ana"}});
  db.insert("bookings", Json{{"room", room.id}, {"guest", guest.id}, {"in", "2025-03-02"}, {"out", "2025-03-05"},
                             {"rate", 100}, {"status", "Checked out"}, {"source", "Phone"}});
  // Check-in on the 2nd and check-out on the 5th make 3 nights at 100, so revenue is 300.0 and the
  // average rate 100.0, while the counts 1 and 3 stay digits.
  EXPECT_EQ(reportCsv(hotel.reports[1], hotel.reports[1].build(db)).text,
            "\xEF\xBB\xBFSource,Bookings,Nights,Room revenue,Average rate\nPhone,1,3,300.0,100.0\n");
  // The collections' counts: a booking's nights, a room's nights sold, a guest's stays.
  const std::string bookings = collectionCsv(hotel, db, MoneyFormat{}, hotel.collection("bookings")).text;
  // Searching for adjacent cells checks the nights and the total without fixing the whole column
  // layout.
  EXPECT_NE(bookings.find(",3,300.0,"), std::string::npos) << bookings;
  const std::string rooms = collectionCsv(hotel, db, MoneyFormat{}, hotel.collection("rooms")).text;
  EXPECT_NE(rooms.find(",Available,,3,"), std::string::npos) << rooms;
  const std::string guests = collectionCsv(hotel, db, MoneyFormat{}, hotel.collection("guests")).text;
  EXPECT_EQ(guests.substr(guests.size() - 7), ",1,0.0\n") << guests;  // one stay; nothing paid yet
}

TEST(ReportExport, EveryHotelReportExportsItsTable) {
  FixedClock clock{day(2025, 3, 10)};
  RecordDatabase db{clock};
  AppDefinition hotel = buildHotelDefinition();
  hotel.seeder(db);
  for (const ReportDef& report : hotel.reports) {
    ReportTable table = report.build(db);
    CsvFile file = reportCsv(report, table);
    std::size_t lines = 0;
    // Each line, the last included, ends in a newline, so counting them counts lines.
    for (char c : file.text) lines += c == '\n';
    EXPECT_EQ(lines, table.rows.size() + 1) << report.title;  // report cells hold no line breaks
    EXPECT_EQ(file.name.substr(file.name.size() - 4), ".csv");
  }
}

}  // namespace
}  // namespace lodgera
