/*
 * Checks the hotel reports against hand-built records: the fourteen-day room availability grid,
 * revenue by source for this month, the night audit of guests in house, and payments grouped by
 * month. It also checks how any ReportTable converts to a PrintDoc. Rows are compared whole as
 * CellValue variants, so each expected cell needs the right type as well as the right value: int64
 * for counts, double for money, monostate for a missing date. text() and codes() read string
 * cells, and std::get fails the test if a cell holds another type.
 */
#include "core/formatting.h"
#include "core/translator.h"
#include "documents/report_document.h"
#include "hotel/hotel_reports.h"
#include "hotel_fixture.h"

namespace lodgera::testing {
namespace {

using Row = std::vector<CellValue>;
using HotelReports = HotelFixture;

std::string text(const CellValue& v) { return std::get<std::string>(v); }

// Skips the first cell, the room number, leaving the fourteen day codes.
std::vector<std::string> codes(const Row& row) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < row.size(); ++i) out.push_back(text(row[i]));
  return out;
}

TEST_F(HotelReports, AvailabilityShowsFourteenDaysPerRoomInCharacterOrder) {
  // Even with no rooms, the header has Room plus fourteen days, today 10/3 through 23/3.
  ReportTable empty = roomAvailabilityReport(db);
  ASSERT_EQ(empty.columns.size(), 15u);
  EXPECT_EQ(empty.columns[0], "Room");
  EXPECT_EQ(empty.columns[1], "10/3");
  EXPECT_EQ(empty.columns[14], "23/3");
  EXPECT_TRUE(empty.rows.empty());

  // The rooms are inserted out of order. The rows sort as text, so 1010 comes between 101 and 102,
  // and 9 comes last.
  Record r102 = room("102"), r1010 = room("1010"), r101 = room("101"), r9 = room("9");
  booking(r101, "Reserved", 0, 3);      // 10th to 13th
  booking(r101, "Checked in", 4, 2);    // 14th and 15th
  booking(r101, "Cancelled", 3, 1);     // 13th, never shown
  booking(r102, "Reserved", -2, 4);     // arrival passed, two nights left
  booking(r1010, "Checked in", 0, 2);
  r1010.set("closed", true);
  db.upsert(r1010);

  ReportTable t = roomAvailabilityReport(db);
  ASSERT_EQ(t.rows.size(), 4u);
  std::vector<std::string> order;
  for (const auto& row : t.rows) order.push_back(text(row[0]));
  EXPECT_EQ(order, (std::vector<std::string>{"101", "1010", "102", "9"}));

  using Codes = std::vector<std::string>;
  // Room 101: the Reserved stay shows R for 10 to 12 March, and the cancelled 13th stays blank.
  // The Checked-in stay shows X on the 14th and 15th; check-out days are free.
  EXPECT_EQ(codes(t.rows[0]), (Codes{"R", "R", "R", "", "X", "X", "", "", "", "", "", "", "", ""}));
  // A closed room shows a dash on every day, even over its own booking.
  EXPECT_EQ(codes(t.rows[1]), Codes(14, "\u2014"));
  // Room 102 arrived on the 8th for four nights, so only the 10th and 11th remain.
  EXPECT_EQ(codes(t.rows[2]), (Codes{"R", "R", "", "", "", "", "", "", "", "", "", "", "", ""}));
  EXPECT_EQ(codes(t.rows[3]), Codes(14, ""));
  EXPECT_TRUE(t.moneyColumns.empty());
}

// Worked: Phone is 3 × 100 − 50 = 250 plus 2 × 120 = 240, so 490 over 5 nights, an average of 98.
// Corporate's tax of 50 is not added to its revenue. Cancelled, No-show, the February arrival and
// the undated booking with no status count nowhere. Rows come out by falling revenue, and Airbnb's
// 0 nights give an average of 0.
TEST_F(HotelReports, RevenueBySourceGroupsThisMonthsLiveBookings) {
  Record r = room("101");
  // Builds the check-out text from the arrival and a night count.
  auto add = [&](const char* status, const char* in, int nights, double rate, Json extra) {
    Json fields{{"room", r.id}, {"in", in}, {"out", dateText(addDays(*parseIsoDate(in), nights))},
                {"rate", rate}, {"status", status}};
    for (auto it = extra.begin(); it != extra.end(); ++it) fields[it.key()] = it.value();
    db.insert("bookings", fields);
  };
  add("Checked out", "2025-03-01", 3, 100, Json{{"source", "Phone"}, {"discount", 50}});
  add("Reserved", "2025-03-28", 2, 120, Json{{"source", "Phone"}});
  add("Checked in", "2025-03-09", 1, 60, Json::object());  // no source
  add("Cancelled", "2025-03-05", 5, 900, Json{{"source", "Website"}});
  add("No-show", "2025-03-05", 5, 900, Json{{"source", "Agoda"}});
  add("Reserved", "2025-02-27", 5, 900, Json{{"source", "Website"}});  // last month
  add("Pending", "2025-03-20", 1, 700, Json{{"source", "Corporate"}, {"tax", 50}});  // any other status counts
  db.insert("bookings", Json{{"room", r.id}, {"in", "10 Mar 2025"}, {"rate", 999}, {"source", "Phone"}});
  db.insert("bookings", Json{{"room", r.id}, {"in", "2025-03-12"}, {"rate", 999}, {"source", "Airbnb"},
                             {"status", "Reserved"}});  // no check-out: 0 nights

  ReportTable t = revenueBySourceReport(db);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Source", "Bookings", "Nights", "Room revenue", "Average rate"}));
  EXPECT_EQ(t.moneyColumns, (std::set<int>{3, 4}));
  std::vector<Row> expected{
      // Bookings and nights are counts (whole numbers), revenue and rate are reals.
      {std::string("Corporate"), std::int64_t{1}, std::int64_t{1}, 700.0, 700.0},
      {std::string("Phone"), std::int64_t{2}, std::int64_t{5}, 490.0, 98.0},
      {std::string(""), std::int64_t{1}, std::int64_t{1}, 60.0, 60.0},
      {std::string("Airbnb"), std::int64_t{1}, std::int64_t{0}, 0.0, 0.0},
  };
  EXPECT_EQ(t.rows, expected);
}

// BKG-0001 leaves on the 12th after 3 nights: 3 × 100 + 20 = 320, less 120 paid leaves 200. The
// booking rate is used, not the room's 14,000. BKG-0002 keeps its row with an empty name, no date
// and zero money, since its guest is removed and its check-out is not a date. The reserved booking
// is not in house.
TEST_F(HotelReports, NightAuditListsGuestsInHouseEvenWhenRecordsAreGone) {
  Record r = room("201", 14000);
  Record g = guest("Ana Costa");
  Record b1 = booking(r, "Checked in", -1, 3, 100, Json{{"guest", g.id}});
  charge(b1, 20);
  payment(b1, 120);
  Record gone = guest("Gone Guest");
  Record b2 = booking(r, "Checked in", 0, 1, 50, Json{{"guest", gone.id}, {"out", "later"}});
  booking(r, "Reserved", 0, 1);
  db.remove(gone);

  ReportTable t = nightAuditReport(db);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Booking", "Guest", "Room", "Check-out", "Total", "Paid", "Balance"}));
  EXPECT_EQ(t.moneyColumns, (std::set<int>{4, 5, 6}));
  std::vector<Row> expected{
      {std::string("BKG-0001"), std::string("Ana Costa"), std::string("201"), day(2025, 3, 12), 320.0, 120.0, 200.0},
      {std::string("BKG-0002"), std::string(""), std::string("201"), std::monostate{}, 0.0, 0.0, 0.0},
  };
  EXPECT_EQ(t.rows, expected);
}

// Worked: "?" collects 5 with an empty date, 10 dated "2025-3" and 1 with no date, 16 in all.
// "2025-03" takes 100 plus the text "25", and "1,000" counts as 0 but still makes a January row.
// Undated comes first, then the months, newest first.
TEST_F(HotelReports, MonthlyRevenuePutsUndatedFirstThenNewest) {
  EXPECT_TRUE(monthlyRevenueReport(db).rows.empty());
  Record b = booking(room("101"), "Checked in", 0, 1);
  payment(b, 100, "2025-03-05");
  payment(b, 50, "2024-12-31");
  payment(b, "25", "2025-03");
  payment(b, 10, "2025-3");
  payment(b, 5, "");
  payment(b, "1,000", "2025-01-02");
  db.insert("payments", Json{{"booking", b.id}, {"amount", 1}});

  ReportTable t = monthlyRevenueReport(db);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Month", "Received"}));
  EXPECT_EQ(t.moneyColumns, (std::set<int>{1}));
  std::vector<Row> expected{
      {std::string("?"), 16.0},
      {std::string("2025-03"), 125.0},
      {std::string("2025-01"), 0.0},
      {std::string("2024-12"), 50.0},
  };
  EXPECT_EQ(t.rows, expected);
}

// Cells are formatted by type: the whole double 3 prints as 3, and 2.5 prints as 2.50. Money gets
// the currency, and dates print as day, month and year. A cell past the last column is dropped,
// and short rows are padded with empty text. Cell text is translated but headings are not, and the
// number and money columns are right-aligned while the date column is not.
TEST_F(HotelReports, ReportPrintsWithFormattedCellsAndUntranslatedHeadings) {
  ReportTable t;
  t.columns = {"Source", "Nights", "Room revenue", "Since"};
  t.moneyColumns = {2};
  t.rows = {
      {std::string("Walk-in"), 3.0, 1234.5, day(2025, 3, 5), std::string("ignored")},
      {std::string("Phone"), 2.5},
      {},
  };
  // The translations apply to the whole process. They are replaced with nullptr straight after the
  // build, before any check can fail and leave them in place for later tests.
  installTranslations(std::make_shared<TranslationMap>(TranslationMap{{"Walk-in", "Au comptoir"}, {"Source", "Origine"}}));
  PrintDoc doc = reportToPrintDoc("Revenue by source", t, MoneyFormat{"Rs", 2}, day(2025, 3, 10));
  installTranslations(nullptr);

  EXPECT_EQ(doc.title, "Revenue by source");
  EXPECT_EQ(doc.subtitle, "");
  EXPECT_EQ(doc.dateText, "10 Mar 2025");
  EXPECT_TRUE(doc.details.empty());
  EXPECT_TRUE(doc.totals.empty());
  EXPECT_TRUE(doc.signatures.empty());
  ASSERT_EQ(doc.itemTables.size(), 1u);
  const PrintTable& table = doc.itemTables[0];
  // The table prints without its own title; the document title names the report.
  EXPECT_FALSE(table.title);
  EXPECT_EQ(table.columns, t.columns);
  using Cells = std::vector<std::string>;
  EXPECT_EQ(table.rows, (std::vector<Cells>{{"Au comptoir", "3", "Rs 1,234.50", "05 Mar 2025"},
                                            {"Phone", "2.50", "", ""},
                                            {"", "", "", ""}}));
  EXPECT_EQ(table.rightAligned, (std::set<int>{1, 2}));
}

}  // namespace
}  // namespace lodgera::testing
