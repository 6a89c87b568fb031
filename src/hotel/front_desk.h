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

}  // namespace lodgera
