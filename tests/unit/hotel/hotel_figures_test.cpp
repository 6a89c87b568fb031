#include <numeric>

#include "core/formatting.h"

#include "hotel/booking_figures.h"
#include "hotel/hotel_figures.h"
#include "hotel/hotel_reports.h"
#include "hotel_fixture.h"

namespace lodgera::testing {
namespace {

// The charts and the month's figures must say what the reports say about the same records.
class SeededFigures : public HotelFixture {
 protected:
  void SetUp() override { definition.seeder(db); }

  static double number(const CellValue& v) {
    if (const auto* whole = std::get_if<std::int64_t>(&v)) return static_cast<double>(*whole);
    return std::get<double>(v);
  }
};

TEST_F(SeededFigures, OccupancyAheadMatchesTheAvailabilityReport) {
  Record closed = *db.recordsWhere("rooms", "number", Json("203")).front();
  closed.set("closed", true);
  db.upsert(closed);
  ReportTable availability = roomAvailabilityReport(db);
  std::vector<DayOccupancy> days = occupancyByDay(db, db.today(), 14);
  ASSERT_EQ(days.size(), 14u);
  int busyDays = 0;
  for (std::size_t d = 0; d < days.size(); ++d) {
    SCOPED_TRACE(d);
    int taken = 0, rooms = 0;
    for (const auto& row : availability.rows) {
      const auto& code = std::get<std::string>(row[d + 1]);
      if (code == "\u2014") continue;
      ++rooms;
      taken += code.empty() ? 0 : 1;
    }
    EXPECT_EQ(days[d].rooms, rooms);
    EXPECT_EQ(days[d].taken, taken);
    busyDays += taken > 0 ? 1 : 0;
  }
  EXPECT_GT(busyDays, 0);  // the sample has stays ahead, so the comparison means something
}

TEST_F(SeededFigures, OccupancyOverTheMonthAddsUpToTheRoomsNightsSold) {
  const Date today = db.today();
  const Date first = today.year() / today.month() / std::chrono::day{1};
  const int monthDays = static_cast<int>(static_cast<unsigned>((today.year() / today.month() / std::chrono::last).day()));
  int fromChart = 0;
  for (const auto& d : occupancyByDay(db, first, monthDays)) fromChart += d.taken;
  int fromRooms = 0;
  for (const auto& r : db.table("rooms"))
    fromRooms += static_cast<int>(number(computed("rooms", "Nights sold this month").compute(r, db)));
  EXPECT_GT(fromRooms, 0);
  EXPECT_EQ(fromChart, fromRooms);
}

TEST_F(SeededFigures, MonthFiguresMatchRevenueBySource) {
  ReportTable bySource = revenueBySourceReport(db);
  double revenue = 0, nights = 0;
  for (const auto& row : bySource.rows) {
    nights += number(row[2]);
    revenue += number(row[3]);
  }
  MonthRoomFigures f = monthRoomFigures(db);
  ASSERT_GT(nights, 0);
  EXPECT_DOUBLE_EQ(f.roomRevenue, revenue);
  EXPECT_EQ(f.nightsSold, static_cast<int>(nights));
  EXPECT_DOUBLE_EQ(f.adr, revenue / nights);
  EXPECT_EQ(f.roomNights, 7 * 31);  // seven rooms in service through March
  EXPECT_DOUBLE_EQ(f.revpar, revenue / (7 * 31));

  // The tiles beside the chart show these figures in the money format.
  const DashboardChart& occupancy = definition.charts.at(0);
  ASSERT_EQ(occupancy.figures.size(), 2u);
  MoneyFormat format = screenMoneyFormat(db.settings());
  EXPECT_EQ(occupancy.figures[0].compute(db, format), formatMoney(format, f.adr));
  EXPECT_EQ(occupancy.figures[1].compute(db, format), formatMoney(format, f.revpar));
}

TEST_F(SeededFigures, RevenueChartMatchesTheMonthlyRevenueReport) {
  payment(*db.table("bookings").records().front(), 700,
          "2024-04-30");  // the oldest month the chart shows
  payment(*db.table("bookings").records().front(), 900, "2024-03-31");  // a month too old for it
  ReportTable monthly = monthlyRevenueReport(db);
  const DashboardChart& revenue = definition.charts.at(1);
  EXPECT_EQ(revenue.period, ChartPeriod::month);
  std::vector<ChartPoint> points = revenue.compute(db);
  ASSERT_EQ(points.size(), 12u);
  EXPECT_EQ(points.front().date, day(2024, 4, 1));
  EXPECT_EQ(points.back().date, day(2025, 3, 1));
  for (const auto& p : points) {
    SCOPED_TRACE(dateText(p.date));
    double reported = 0;
    for (const auto& row : monthly.rows)
      if (std::get<std::string>(row[0]) == dateText(p.date).substr(0, 7)) reported = number(row[1]);
    EXPECT_DOUBLE_EQ(p.value, reported);
  }
  EXPECT_DOUBLE_EQ(points.front().value, 700);
  EXPECT_GT(points.back().value, 0);
}

TEST_F(SeededFigures, OccupancyChartCoversThirtyDaysEachSideOfToday) {
  const DashboardChart& occupancy = definition.charts.at(0);
  std::vector<ChartPoint> points = occupancy.compute(db);
  ASSERT_EQ(points.size(), 60u);
  EXPECT_EQ(points.front().date, addDays(db.today(), -30));
  EXPECT_EQ(points[30].date, db.today());
  std::vector<DayOccupancy> today = occupancyByDay(db, db.today(), 1);
  EXPECT_EQ(points[30].count, today[0].taken);
  EXPECT_EQ(points[30].total, 7);
  EXPECT_DOUBLE_EQ(points[30].value, today[0].taken * 100.0 / 7);
}

using Occupancy = HotelFixture;

// Before today a stay counts as it was sold; from today on only a live stay holds the room,
// so a guest who left early frees the rest of their booking, and a cancelled stay never counts.
TEST_F(Occupancy, PastDaysCountSoldStaysAndComingDaysLiveOnes) {
  Record r = room("101"), other = room("102");
  booking(r, "Checked out", -3, 6);   // left early: booked until the 13th
  booking(other, "Cancelled", -1, 3);
  booking(other, "Reserved", 2, 1);
  std::vector<DayOccupancy> days = occupancyByDay(db, addDays(db.today(), -4), 8);
  std::vector<int> taken;
  for (const auto& d : days) taken.push_back(d.taken);
  EXPECT_EQ(taken, (std::vector<int>{0, 1, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(days[0].rooms, 2);
  EXPECT_DOUBLE_EQ(days[6].percent(), 50);
}

}  // namespace
}  // namespace lodgera::testing
