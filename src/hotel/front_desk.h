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
// Rooms by type and number against the days; a bar per reserved, in-house or past stay (a
// cancelled booking or a no-show frees its room), named after the guest and marked while a
// balance is due.
BoardDef roomBoard();

}  // namespace lodgera
