/*
 * Checks the seeded sample hotel from end to end. Each test starts from a database that the hotel
 * definition's seeder has filled, then compares booking figures, dashboard tiles and lists, room
 * statuses, visible actions and guest id numbers with fixed expected values. The helpers find a
 * record by its number, turn query results into their numbers in order, and list the booking
 * actions whose visibility test passes.
 */
#include <regex>

#include "core/formatting.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_reports.h"
#include "hotel/sample_data.h"
#include "hotel_fixture.h"

namespace lodgera::testing {
namespace {

class SeededHotel : public HotelFixture {
 protected:
  void SetUp() override { definition.seeder(db); }

  // Throws unless exactly one record carries the number, so duplicate numbers after reseeding fail
  // here too.
  const Record& numbered(const std::string& collection, const std::string& number) {
    auto found = db.recordsWhere(collection, "number", Json(number));
    if (found.size() != 1) throw std::logic_error("missing " + number);
    return *found.front();
  }
  std::vector<std::string> numbers(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(readText(r, "number"));
    return out;
  }
  // Labels come out in the definition's action order, and the expected vectors rely on that order.
  std::vector<std::string> visibleActions(const Record& booking) {
    std::vector<std::string> out;
    for (const auto& a : definition.collection("bookings").actions)
      if (a.visibleWhen(booking, db)) out.push_back(a.label);
    return out;
  }
};

TEST_F(SeededHotel, BookingFiguresMatchTheSampleStory) {
  struct Case {
    std::string number;
    double total, paid, balance;
  } cases[] = {
      {"BKG-0001", 40200, 18000, 22200}, {"BKG-0002", 43500, 42000, 1500}, {"BKG-0003", 44000, 0, 44000},
      {"BKG-0004", 45000, 0, 45000},     {"BKG-0005", 28500, 28500, 0},
  };
  // In each row the balance is total minus paid, e.g. 40200 − 18000 = 22200 for BKG-0001.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    BookingFigures f = bookingFigures(numbered("bookings", c.number), db);
    EXPECT_DOUBLE_EQ(f.total, c.total);
    EXPECT_DOUBLE_EQ(f.paid, c.paid);
    EXPECT_DOUBLE_EQ(f.balanceDue, c.balance);
  }
  EXPECT_EQ(db.table("rooms").size(), 7u);
  EXPECT_EQ(db.table("guests").size(), 5u);
  EXPECT_EQ(db.table("charges").size(), 2u);
  EXPECT_EQ(readText(numbered("payments", "RCT-0003"), "method"), "Bank transfer");
}

TEST_F(SeededHotel, DashboardShowsTodaysFigures) {
  MoneyFormat money;
  // 29% agrees with two of the seven rooms being Occupied below (2/7 ≈ 28.6%).
  EXPECT_EQ(tile("Occupancy today").compute(db, money), "29%");
  EXPECT_EQ(tile("Arrivals today").compute(db, money), "1");
  EXPECT_EQ(tile("Departures today").compute(db, money), "0");
  // 23,700 is the two in-house balances added together: 22,200 for BKG-0001 and 1,500 for
  // BKG-0002.
  EXPECT_EQ(tile("Balance due (in house)").compute(db, money), "Rs 23,700");
  // 88,500 equals the paid figures above added together: 18,000 + 42,000 + 28,500.
  EXPECT_EQ(tile("Revenue this month").compute(db, money), "Rs 88,500");

  EXPECT_EQ(numbers(list("In house").query(db)), (std::vector<std::string>{"BKG-0001", "BKG-0002"}));
  EXPECT_EQ(numbers(list("Arriving today").query(db)), (std::vector<std::string>{"BKG-0003"}));
  EXPECT_TRUE(list("Leaving today").query(db).empty());
}

TEST_F(SeededHotel, RoomsShowTheirStatusToday) {
  std::map<std::string, std::string> expected{{"101", "Available"}, {"102", "Occupied"}, {"103", "Available"},
                                              {"104", "Available"}, {"201", "Occupied"}, {"202", "Reserved"},
                                              {"203", "Available"}};
  for (const auto& room : db.table("rooms"))
    EXPECT_EQ(roomStatusOn(room, db.today(), db), expected[readText(room, "number")]) << readText(room, "number");

  ReportTable availability = roomAvailabilityReport(db);
  ASSERT_EQ(availability.rows.size(), 7u);
  // Rows are assumed to follow room order; the ASSERT on the number cell stops the test if they do
  // not.
  const auto& room103 = availability.rows[2];
  ASSERT_EQ(std::get<std::string>(room103[0]), "103");
  EXPECT_EQ(std::get<std::string>(room103[1]), "");
  EXPECT_EQ(std::get<std::string>(room103[2]), "");
  EXPECT_EQ(std::get<std::string>(room103[3]), "R");  // today + 2
}

TEST_F(SeededHotel, ActionsFollowTheBookingStatus) {
  EXPECT_EQ(visibleActions(numbered("bookings", "BKG-0003")),
            (std::vector<std::string>{"Check in", "Add charge", "Receive payment"}));
  EXPECT_TRUE(visibleActions(numbered("bookings", "BKG-0005")).empty());
}

TEST_F(SeededHotel, SeedingAgainAddsASecondSetNumberedAfterTheFirst) {
  // A second seeder run on the same database, so the new records continue the numbering past the
  // first set.
  definition.seeder(db);
  EXPECT_EQ(db.table("bookings").size(), 10u);
  EXPECT_NO_THROW(numbered("bookings", "BKG-0010"));
  EXPECT_NO_THROW(numbered("payments", "RCT-0006"));
}

TEST_F(SeededHotel, GuestIdNumbersAreStableSevenDigitNumbers) {
  std::set<std::string> seen;
  for (const auto& g : db.table("guests")) {
    std::string idno = readText(g, "idno");
    // A P and seven digits with no leading zero, equal to what sampleIdNumber derives from the
    // guest's phone.
    EXPECT_TRUE(std::regex_match(idno, std::regex("P[1-9][0-9]{6}"))) << idno;
    EXPECT_EQ(idno, sampleIdNumber(readText(g, "phone")));
    seen.insert(idno);
  }
  // Five distinct values for five guests means no two phones gave the same number.
  EXPECT_EQ(seen.size(), 5u);
}

}  // namespace
}  // namespace lodgera::testing
