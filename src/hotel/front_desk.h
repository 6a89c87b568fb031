#pragma once
#include <vector>

#include "core/definition.h"

namespace lodgera {

// Check in, Add charge, Receive payment and Check out, in button order.
std::vector<RecordAction> bookingActions();
// Occupancy, arrivals, departures, revenue this month, balance due in house.
std::vector<DashboardTile> hotelTiles();
// Arriving today, leaving today, in house; each in table order.
std::vector<DashboardList> hotelLists();
// The bookings list's status filter: the dashboard's three lists (same rules), then Reserved,
// Checked out and Cancelled by the booking's status.
ListFilterMenu bookingListFilters();

}  // namespace lodgera
