#pragma once
#include <map>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/definition.h"

namespace lodgera {

class RecordDatabase;

// This month's live bookings per booking channel, in first-seen order; the revenue-by-source
// report and the month's room figures both read these.
struct SourceRevenue {
  std::string source;
  int bookings = 0;
  int nights = 0;
  double revenue = 0;  // room charges: nights × rate − discount, no tax, no extras
};
std::vector<SourceRevenue> revenueBySource(const RecordDatabase& database);

// Payments summed per month key (the first 7 characters of the date, "?" when shorter),
// newest key first; the monthly revenue report lists exactly these.
std::map<std::string, double, std::greater<>> receiptsByMonth(const RecordDatabase& database);

// Rooms taken on each of `days` days from `first`, out of the rooms in service now.
struct DayOccupancy {
  Date day;
  int taken = 0;
  int rooms = 0;
  double percent() const { return rooms > 0 ? taken * 100.0 / rooms : 0.0; }
};
std::vector<DayOccupancy> occupancyByDay(const RecordDatabase& database, Date first, int days);

// Received per calendar month for the `months` months that end with this one, oldest first;
// months without payments give 0.
std::vector<std::pair<std::chrono::year_month, double>> receivedByMonth(const RecordDatabase& database, int months);

// This month's room figures: revenue and nights of the bookings arriving this month (as the
// revenue-by-source report totals them), the room-nights the rooms in service offer over the
// month, the average daily rate (revenue / nights, 0 without nights) and the revenue per
// available room (revenue / room-nights, 0 without rooms).
struct MonthRoomFigures {
  double roomRevenue = 0;
  int nightsSold = 0;
  int roomNights = 0;
  double adr = 0;
  double revpar = 0;
};
MonthRoomFigures monthRoomFigures(const RecordDatabase& database);

// The dashboard's charts: occupancy for the last 30 and next 30 days (with the month's ADR
// and RevPAR beside it) and the money received in each of the last 12 months.
std::vector<DashboardChart> hotelCharts();

}  // namespace lodgera
