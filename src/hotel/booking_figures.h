#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/record.h"

namespace lodgera {

class RecordDatabase;

// Stored texts of booking statuses; compared exactly.
inline constexpr const char* statusReserved = "Reserved";
inline constexpr const char* statusCheckedIn = "Checked in";
inline constexpr const char* statusCheckedOut = "Checked out";
inline constexpr const char* statusCancelled = "Cancelled";
inline constexpr const char* statusNoShow = "No-show";

// The money figures of one booking, in double precision without intermediate rounding.
struct BookingFigures {
  int nights = 0;
  double roomCharges = 0;  // nights × rate − discount, not clamped
  double extras = 0;       // sum of the booking's charges
  double tax = 0;          // on the room charges only
  double total = 0;
  double paid = 0;  // sum of the booking's payments
  double balanceDue = 0;
};

// "Reserved" or "Checked in".
bool isActiveBooking(const Record& booking);
// 0 when either date is unreadable; at least 1 otherwise.
int bookingNights(const Record& booking);
// The stay covers the nights from check-in up to, not including, the end day (check-out,
// or the day after check-in when check-out is not after it). Unreadable dates cover nothing.
bool bookingCovers(const Record& booking, Date day);

// Never fails; missing or malformed values count 0.
BookingFigures bookingFigures(const Record& booking, const RecordDatabase& database);
double bookingExtras(const Record& booking, const RecordDatabase& database);
double bookingPaid(const Record& booking, const RecordDatabase& database);

// The booking's charges and payments (their `booking` text equals the booking id), in
// table order. Pointers stay valid until that collection next changes.
std::vector<const Record*> bookingCharges(const std::string& bookingId, const RecordDatabase& database);
std::vector<const Record*> bookingPayments(const std::string& bookingId, const RecordDatabase& database);
// Bookings whose status text is exactly `status`, in table order.
std::vector<const Record*> bookingsWithStatus(const std::string& status, const RecordDatabase& database);
// Bookings whose `room` (or `guest`) text equals the given text, in table order.
std::vector<const Record*> bookingsOfRoom(const std::string& roomId, const RecordDatabase& database);
std::vector<const Record*> bookingsOfGuest(const std::string& guestId, const RecordDatabase& database);

// The first active booking of the room, in table order, that covers the day; or nothing.
const Record* roomBookingOn(const Record& room, Date day, const RecordDatabase& database);
// "Out of service", "Available", "Occupied" or "Reserved".
std::string roomStatusOn(const Record& room, Date day, const RecordDatabase& database);
// The days of today's month that at least one reserved, checked-in or checked-out stay covers.
int nightsSoldThisMonth(const Record& room, const RecordDatabase& database);
// For each of `days` days from `first`, whether the room was taken: a day before today by a
// reserved, checked-in or checked-out stay (as nights sold count it), today and later by an
// active stay (as the availability report shows it: a guest who left early frees the rest).
std::vector<bool> roomTakenDays(const Record& room, Date first, int days, const RecordDatabase& database);
// The room's `closed` holds the boolean true.
bool roomOutOfService(const Record& room);

// Bookings of the guest that are reserved, checked in or checked out.
int guestStays(const Record& guest, const RecordDatabase& database);
// Paid over the guest's bookings that are not cancelled.
double guestTotalSpent(const Record& guest, const RecordDatabase& database);

bool sameMonth(Date a, Date b);

}  // namespace lodgera
