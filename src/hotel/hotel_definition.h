#pragma once
#include <optional>
#include <string>

#include "core/definition.h"

namespace lodgera {

class RecordDatabase;
struct MoneyFormat;

// The front-desk application: five collections with their rules, actions, documents,
// dashboard, reports and sample data. Built once; immutable afterwards.
AppDefinition buildHotelDefinition();

// The save check of a booking: the refusal text, or nothing when the booking may be stored.
// `booking` may be new or an edited copy of a stored booking (same id).
std::optional<std::string> validateBooking(const Record& booking, const RecordDatabase& database);
// The other active booking of the same room whose nights overlap the booking's, or nothing;
// nothing as well while the booking is not active or its dates are missing or out of order.
const Record* clashingBooking(const Record& booking, const RecordDatabase& database);
// Refuses a room whose number another room already has.
std::optional<std::string> validateRoom(const Record& room, const RecordDatabase& database);
std::optional<BadgeValue> bookingBadge(const Record& booking, const RecordDatabase& database);
std::optional<BadgeValue> roomBadge(const Record& room, const RecordDatabase& database);
// The confirmation text for the booking's guest; nothing when the guest record is missing.
std::optional<ReminderMessage> bookingConfirmationMessage(const Record& booking, const RecordDatabase& database,
                                                          const MoneyFormat& format);

}  // namespace lodgera
