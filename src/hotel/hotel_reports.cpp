/*
 * Builds four hotel reports as ReportTables and lists them, with the housekeeping report, in
 * hotelReports. Each report reads the database afresh when run. The availability grid asks
 * roomBookingOn for every room and day; revenue by source sorts the groups from revenueBySource;
 * the night audit lists checked-in bookings with their figures; and monthly revenue copies the
 * sums from receiptsByMonth.
 */
#include "hotel/hotel_reports.h"

#include <algorithm>

#include "core/record_database.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_figures.h"
#include "hotel/housekeeping.h"

namespace lodgera {

namespace {

constexpr int availabilityDays = 14;

// Day and month without padding or year: day 5 of month 3 becomes "5/3".
std::string dayHeading(Date day) {
  return std::to_string(static_cast<unsigned>(day.day())) + "/" + std::to_string(static_cast<unsigned>(day.month()));
}

}  // namespace

ReportTable roomAvailabilityReport(const RecordDatabase& database) {
  ReportTable table;
  Date today = database.today();
  table.columns.push_back("Room");
  for (int d = 0; d < availabilityDays; ++d) {
    table.columns.push_back(dayHeading(addDays(today, d)));
    // Column 0 holds the room number, so the day columns 1 to 14 are the ones centred.
    table.centredColumns.insert(d + 1);
  }

  std::vector<std::pair<std::string, const Record*>> rooms;
  // Pointers into the rooms table, which the report only reads while it holds them.
  for (const auto& room : database.table("rooms")) rooms.emplace_back(readText(room, "number"), &room);
  // std::string compares bytes as unsigned, so "1010" falls between "101" and "102".
  std::stable_sort(rooms.begin(), rooms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [number, room] : rooms) {
    std::vector<CellValue> row{number};
    bool closed = roomOutOfService(*room);
    for (int d = 0; d < availabilityDays; ++d) {
      // An out-of-service room shows a dash on every day, with no booking lookup.
      if (closed) {
        row.emplace_back(std::string("\u2014"));
        continue;
      }
      const Record* booking = roomBookingOn(*room, addDays(today, d), database);
      std::string code;
      // A checked-in booking marks "X", any other booking that roomBookingOn returns marks "R",
      // and no booking leaves the cell empty.
      if (booking) code = readText(*booking, "status") == statusCheckedIn ? "X" : "R";
      row.emplace_back(std::move(code));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

ReportTable revenueBySourceReport(const RecordDatabase& database) {
  std::vector<SourceRevenue> groups = revenueBySource(database);
  // Stable sort, so sources with equal revenue keep their first-seen order.
  std::stable_sort(groups.begin(), groups.end(), [](const SourceRevenue& a, const SourceRevenue& b) { return a.revenue > b.revenue; });

  ReportTable table;
  table.columns = {"Source", "Bookings", "Nights", "Room revenue", "Average rate"};
  table.moneyColumns = {3, 4};
  for (const auto& g : groups)
    table.rows.push_back({g.source, std::int64_t{g.bookings}, std::int64_t{g.nights}, g.revenue,
                          g.nights > 0 ? g.revenue / g.nights : 0.0});
  return table;
}

ReportTable nightAuditReport(const RecordDatabase& database) {
  ReportTable table;
  table.columns = {"Booking", "Guest", "Room", "Check-out", "Total", "Paid", "Balance"};
  table.moneyColumns = {4, 5, 6};
  for (const Record* b : bookingsWithStatus(statusCheckedIn, database)) {
    const Record* guest = database.recordById("guests", readText(*b, "guest"));
    const Record* room = database.recordById("rooms", readText(*b, "room"));
    auto out = readDate(*b, "out");
    BookingFigures f = bookingFigures(*b, database);
    table.rows.push_back({readText(*b, "number"), guest ? readText(*guest, "name") : std::string(),
                          room ? readText(*room, "number") : std::string(),
                          out ? CellValue(*out) : CellValue(std::monostate{}), f.total, f.paid, f.total - f.paid});
  }
  return table;
}

ReportTable monthlyRevenueReport(const RecordDatabase& database) {
  const auto sums = receiptsByMonth(database);
  ReportTable table;
  table.columns = {"Month", "Received"};
  table.moneyColumns = {1};
  table.monthColumns = {0};
  // Rows follow the map's descending key order, so the "?" row of undated payments comes first and
  // then the newest month.
  for (const auto& [key, sum] : sums) table.rows.push_back({key, sum});
  return table;
}

std::vector<ReportDef> hotelReports() {
  return {
      ReportDef{"Room availability, next 14 days",
                "Every room for the next two weeks: R = reserved, X = occupied, blank = free.", roomAvailabilityReport},
      ReportDef{"Revenue by source", "Bookings, nights and room revenue per booking channel, this month.",
                revenueBySourceReport},
      ReportDef{"Night audit", "Guests in house now with charges, payments and balance.", nightAuditReport},
      ReportDef{"Monthly revenue", "Payments received per month.", monthlyRevenueReport},
      ReportDef{"Housekeeping", "Rooms to clean today: departures, stay-overs and rooms left dirty.",
                housekeepingReport},
  };
}

}  // namespace lodgera
