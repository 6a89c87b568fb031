/*
 * Works out dashboard and report figures from bookings, rooms and payments, measured against
 * database.today(). revenueBySource groups this month's arriving bookings that are not cancelled
 * or no-show by their source, and monthRoomFigures builds ADR and RevPAR on those groups.
 * receiptsByMonth sums payments under the first seven characters of their date text, and
 * receivedByMonth picks the last calendar months from those sums. occupancyByDay counts taken
 * rooms per day among the rooms in service, and hotelCharts joins these into the two dashboard
 * charts.
 */
#include "hotel/hotel_figures.h"

#include <unordered_map>

#include "core/formatting.h"
#include "core/record_database.h"
#include "hotel/booking_figures.h"

namespace lodgera {

namespace {

// The occupancy window starts 30 days before today and runs 60 days, so it covers today and the 29
// days after it.
constexpr int pastDays = 30;
constexpr int comingDays = 30;
constexpr int chartMonths = 12;

// The first `count` characters of a UTF-8 text, or nothing when it has fewer.
std::optional<std::string> leadingCharacters(const std::string& text, std::size_t count) {
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (top bits 10): a two-byte
  // "é" counts once. A text shorter than count, including an empty one, gives nothing.
  std::size_t chars = 0, i = 0;
  while (i < text.size() && chars < count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  if (chars < count) return std::nullopt;
  return text.substr(0, i);
}

// Lookups in receivedByMonth only hit when stored payment dates begin with the same seven
// characters that dateText writes for a month's first day.
std::string monthKey(std::chrono::year_month month) {
  return dateText(month / std::chrono::day{1}).substr(0, 7);
}

std::vector<ChartPoint> occupancyPoints(const RecordDatabase& database) {
  std::vector<ChartPoint> points;
  for (const DayOccupancy& d : occupancyByDay(database, addDays(database.today(), -pastDays), pastDays + comingDays))
    points.push_back(ChartPoint{d.day, d.percent(), d.taken, d.rooms});
  return points;
}

std::vector<ChartPoint> revenuePoints(const RecordDatabase& database) {
  std::vector<ChartPoint> points;
  for (const auto& [month, sum] : receivedByMonth(database, chartMonths))
    points.push_back(ChartPoint{month / std::chrono::day{1}, sum, 0, 0});
  return points;
}

}  // namespace

// Bookings whose arrival date is missing or unreadable are skipped, as are those arriving outside
// today's month.
std::vector<SourceRevenue> revenueBySource(const RecordDatabase& database) {
  Date today = database.today();
  std::vector<SourceRevenue> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (const auto& b : database.table("bookings")) {
    std::string status = readText(b, "status");
    if (status == statusCancelled || status == statusNoShow) continue;
    auto in = readDate(b, "in");
    if (!in || !sameMonth(*in, today)) continue;
    std::string source = readText(b, "source");
    // groupOf maps a source text to its index in groups, which keeps first-seen order; an empty
    // source forms its own group.
    auto [it, added] = groupOf.try_emplace(source, groups.size());
    if (added) groups.push_back(SourceRevenue{source});
    SourceRevenue& g = groups[it->second];
    BookingFigures f = bookingFigures(b, database);
    g.bookings += 1;
    g.nights += f.nights;
    // Revenue counts only room charges, so tax and extras never reach the source figures, ADR or
    // RevPAR.
    g.revenue += f.roomCharges;
  }
  return groups;
}

std::map<std::string, double, std::greater<>> receiptsByMonth(const RecordDatabase& database) {
  // Keys in descending character order: "?" (undated) sorts above every year.
  std::map<std::string, double, std::greater<>> sums;
  for (const auto& p : database.table("payments")) {
    // Payments whose date text has fewer than seven characters, including empty dates, are summed
    // under "?".
    auto key = leadingCharacters(readText(p, "date"), 7);
    sums[key ? *key : "?"] += readNumber(p, "amount");
  }
  return sums;
}

std::vector<DayOccupancy> occupancyByDay(const RecordDatabase& database, Date first, int days) {
  std::vector<DayOccupancy> out;
  // Every day is created up front, so with no rooms in service each day still appears with 0 of 0
  // and a percent of 0.
  for (int d = 0; d < days; ++d) out.push_back(DayOccupancy{addDays(first, d)});
  for (const auto& room : database.table("rooms")) {
    // A room out of service offers nothing, as the availability report shows it all along.
    if (roomOutOfService(room)) continue;
    // Indexed by day offset below, so this is read as holding one entry for each of the days days.
    std::vector<bool> taken = roomTakenDays(room, first, days, database);
    for (int d = 0; d < days; ++d) {
      auto& day = out[static_cast<std::size_t>(d)];
      day.rooms += 1;
      if (taken[static_cast<std::size_t>(d)]) day.taken += 1;
    }
  }
  return out;
}

std::vector<std::pair<std::chrono::year_month, double>> receivedByMonth(const RecordDatabase& database, int months) {
  const auto sums = receiptsByMonth(database);
  const Date today = database.today();
  const std::chrono::year_month current = today.year() / today.month();
  std::vector<std::pair<std::chrono::year_month, double>> out;
  // Counts down from months-1 so the output runs oldest first; with months 12 it spans eleven
  // months back through the current one, and months of 0 or less give an empty list.
  for (int i = months - 1; i >= 0; --i) {
    // Calendar month arithmetic, so stepping back from the first month of a year lands on the last
    // month of the year before.
    std::chrono::year_month month = current - std::chrono::months{i};
    auto it = sums.find(monthKey(month));
    out.emplace_back(month, it == sums.end() ? 0.0 : it->second);
  }
  return out;
}

MonthRoomFigures monthRoomFigures(const RecordDatabase& database) {
  MonthRoomFigures f;
  for (const SourceRevenue& g : revenueBySource(database)) {
    f.roomRevenue += g.revenue;
    f.nightsSold += g.nights;
  }
  const Date today = database.today();
  // The day number of the month's last day, for example 30 for a thirty-day month.
  const int monthDays = static_cast<int>(static_cast<unsigned>((today.year() / today.month() / std::chrono::last).day()));
  int rooms = 0;
  // Rooms are counted as in service today, not day by day across the month.
  for (const auto& room : database.table("rooms")) rooms += roomOutOfService(room) ? 0 : 1;
  f.roomNights = rooms * monthDays;
  // For example 1200 of revenue over 15 nights gives an ADR of 80; with 10 rooms in a 30-day
  // month, 300 room-nights give a RevPAR of 4.
  f.adr = f.nightsSold > 0 ? f.roomRevenue / f.nightsSold : 0.0;
  f.revpar = f.roomNights > 0 ? f.roomRevenue / f.roomNights : 0.0;
  return f;
}

std::vector<DashboardChart> hotelCharts() {
  DashboardChart occupancy;
  occupancy.title = "Occupancy, last 30 and next 30 days";
  occupancy.period = ChartPeriod::day;
  occupancy.unit = ChartUnit::percent;
  occupancy.shareText = "{count} of {total} rooms";
  occupancy.compute = occupancyPoints;
  occupancy.figures = {
      DashboardTile{"ADR this month",
                    [](const RecordDatabase& db, const MoneyFormat& format) {
                      return formatMoney(format, monthRoomFigures(db).adr);
                    },
                    std::nullopt},
      DashboardTile{"RevPAR this month",
                    [](const RecordDatabase& db, const MoneyFormat& format) {
                      return formatMoney(format, monthRoomFigures(db).revpar);
                    },
                    std::nullopt},
  };

  DashboardChart revenue;
  revenue.title = "Received per month";
  revenue.period = ChartPeriod::month;
  revenue.unit = ChartUnit::money;
  revenue.compute = revenuePoints;
  return {std::move(occupancy), std::move(revenue)};
}

}  // namespace lodgera
