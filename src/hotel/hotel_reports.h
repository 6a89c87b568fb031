#pragma once
#include <vector>

#include "core/definition.h"

namespace lodgera {

class RecordDatabase;

// The reports in menu order.
std::vector<ReportDef> hotelReports();

// Every room for today and the 13 days after: "X" checked in, "R" reserved, "" free, "—" out
// of service. Rooms in character-code order of their number.
ReportTable roomAvailabilityReport(const RecordDatabase& database);
// This month's live bookings per source, highest room revenue first.
ReportTable revenueBySourceReport(const RecordDatabase& database);
// Checked-in bookings with their totals, payments and balance.
ReportTable nightAuditReport(const RecordDatabase& database);
// Payments per month key (first 7 characters of the date, "?" when shorter), newest first.
ReportTable monthlyRevenueReport(const RecordDatabase& database);

}  // namespace lodgera
