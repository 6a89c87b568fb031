#include "hotel/hotel_reports.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "core/record_database.h"
#include "hotel/booking_figures.h"

namespace lodgera {

namespace {

constexpr int availabilityDays = 14;

std::string dayHeading(Date day) {
  return std::to_string(static_cast<unsigned>(day.day())) + "/" + std::to_string(static_cast<unsigned>(day.month()));
}

// The first `count` characters of a UTF-8 text, or nothing when it has fewer.
std::optional<std::string> leadingCharacters(const std::string& text, std::size_t count) {
  std::size_t chars = 0, i = 0;
  while (i < text.size() && chars < count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  if (chars < count) return std::nullopt;
  return text.substr(0, i);
}

}  // namespace

ReportTable roomAvailabilityReport(const RecordDatabase& database) {
  ReportTable table;
  Date today = database.today();
  table.columns.push_back("Room");
  for (int d = 0; d < availabilityDays; ++d) {
    table.columns.push_back(dayHeading(addDays(today, d)));
    table.centredColumns.insert(d + 1);
  }

  std::vector<std::pair<std::string, const Record*>> rooms;
  for (const auto& room : database.table("rooms")) rooms.emplace_back(readText(room, "number"), &room);
  // std::string compares bytes as unsigned, so "1010" falls between "101" and "102".
  std::stable_sort(rooms.begin(), rooms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  for (const auto& [number, room] : rooms) {
    std::vector<CellValue> row{number};
    bool closed = roomOutOfService(*room);
    for (int d = 0; d < availabilityDays; ++d) {
      if (closed) {
        row.emplace_back(std::string("\u2014"));
        continue;
      }
      const Record* booking = roomBookingOn(*room, addDays(today, d), database);
      std::string code;
      if (booking) code = readText(*booking, "status") == statusCheckedIn ? "X" : "R";
      row.emplace_back(std::move(code));
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

ReportTable revenueBySourceReport(const RecordDatabase& database) {
  struct Group {
    std::string source;
    int bookings = 0;
    int nights = 0;
    double revenue = 0;
  };
  Date today = database.today();
  std::vector<Group> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (const auto& b : database.table("bookings")) {
    std::string status = readText(b, "status");
    if (status == statusCancelled || status == statusNoShow) continue;
    auto in = readDate(b, "in");
    if (!in || !sameMonth(*in, today)) continue;
    std::string source = readText(b, "source");
    auto [it, added] = groupOf.try_emplace(source, groups.size());
    if (added) groups.push_back(Group{source});
    Group& g = groups[it->second];
    BookingFigures f = bookingFigures(b, database);
    g.bookings += 1;
    g.nights += f.nights;
    g.revenue += f.roomCharges;
  }
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.revenue > b.revenue; });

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
  // Keys in descending character order: "?" (undated) sorts above every year.
  std::map<std::string, double, std::greater<>> sums;
  for (const auto& p : database.table("payments")) {
    auto key = leadingCharacters(readText(p, "date"), 7);
    sums[key ? *key : "?"] += readNumber(p, "amount");
  }
  ReportTable table;
  table.columns = {"Month", "Received"};
  table.moneyColumns = {1};
  table.monthColumns = {0};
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
  };
}

}  // namespace lodgera
