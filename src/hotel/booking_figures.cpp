#include "hotel/booking_figures.h"

#include <unordered_map>

#include "core/record_database.h"

namespace lodgera {

namespace {

// True when the stored value is exactly this text. A stored number or boolean never equals
// a status word, so comparing strings only is the same as comparing their texts.
bool textIs(const Record& record, const std::string& key, std::string_view expected) {
  const Json& v = record.value(key);
  return v.is_string() && v.get_ref<const std::string&>() == expected;
}

// Records of one child collection grouped by the text of their `booking` field, with the sum
// of their amounts, so a list of bookings with balances costs one pass over the children.
struct ChildLedger {
  struct Entry {
    double sum = 0;
    std::vector<const Record*> records;
  };
  std::unordered_map<std::string, Entry> byBooking;
};

std::shared_ptr<const ChildLedger> ledgerOf(const std::string& collection, const RecordDatabase& database) {
  return database.derived<ChildLedger>("hotel.ledger." + collection, {collection}, [&] {
    ChildLedger ledger;
    for (const auto& r : database.table(collection)) {
      auto& entry = ledger.byBooking[readText(r, "booking")];
      entry.sum += readNumber(r, "amount");
      entry.records.push_back(&r);
    }
    return ledger;
  });
}

enum class StayKind { reserved, checkedIn, checkedOut, other };

// A booking with readable dates, reduced to what the day-by-day room rules need.
struct Stay {
  const Record* booking;
  Date in;
  Date end;  // first day not covered
  StayKind kind;
  bool active() const { return kind == StayKind::reserved || kind == StayKind::checkedIn; }
  bool sold() const { return kind != StayKind::other; }
  bool covers(Date day) const { return !(day < in) && day < end; }
};

struct RoomIndex {
  struct Entry {
    std::vector<const Record*> bookings;
    std::vector<Stay> stays;
  };
  std::unordered_map<std::string, Entry> byRoom;
};

StayKind stayKindOf(const Record& booking) {
  const Json& v = booking.value("status");
  if (!v.is_string()) return StayKind::other;
  const auto& s = v.get_ref<const std::string&>();
  if (s == statusReserved) return StayKind::reserved;
  if (s == statusCheckedIn) return StayKind::checkedIn;
  if (s == statusCheckedOut) return StayKind::checkedOut;
  return StayKind::other;
}

std::optional<Date> endDayOf(Date in, std::optional<Date> out) {
  if (!out) return std::nullopt;
  return in < *out ? *out : addDays(in, 1);
}

std::shared_ptr<const RoomIndex> roomIndex(const RecordDatabase& database) {
  return database.derived<RoomIndex>("hotel.rooms.bookings", {"bookings"}, [&] {
    RoomIndex index;
    for (const auto& b : database.table("bookings")) {
      auto& entry = index.byRoom[readText(b, "room")];
      entry.bookings.push_back(&b);
      auto in = readDate(b, "in");
      if (!in) continue;
      auto end = endDayOf(*in, readDate(b, "out"));
      if (!end) continue;
      entry.stays.push_back(Stay{&b, *in, *end, stayKindOf(b)});
    }
    return index;
  });
}

using GuestIndex = std::unordered_map<std::string, std::vector<const Record*>>;

std::shared_ptr<const GuestIndex> guestIndex(const RecordDatabase& database) {
  return database.derived<GuestIndex>("hotel.guests.bookings", {"bookings"}, [&] {
    GuestIndex index;
    for (const auto& b : database.table("bookings")) index[readText(b, "guest")].push_back(&b);
    return index;
  });
}

std::vector<const Record*> childrenOf(const std::string& collection, const std::string& bookingId,
                                      const RecordDatabase& database) {
  auto ledger = ledgerOf(collection, database);
  auto it = ledger->byBooking.find(bookingId);
  return it == ledger->byBooking.end() ? std::vector<const Record*>{} : it->second.records;
}

double childSum(const std::string& collection, const std::string& bookingId, const RecordDatabase& database) {
  auto ledger = ledgerOf(collection, database);
  auto it = ledger->byBooking.find(bookingId);
  return it == ledger->byBooking.end() ? 0.0 : it->second.sum;
}

}  // namespace

bool isActiveBooking(const Record& booking) {
  return textIs(booking, "status", statusReserved) || textIs(booking, "status", statusCheckedIn);
}

int bookingNights(const Record& booking) {
  auto in = readDate(booking, "in");
  auto out = readDate(booking, "out");
  if (!in || !out) return 0;
  int n = daysBetween(*in, *out);
  return n <= 0 ? 1 : n;
}

bool bookingCovers(const Record& booking, Date day) {
  auto in = readDate(booking, "in");
  if (!in) return false;
  auto end = endDayOf(*in, readDate(booking, "out"));
  return end && !(day < *in) && day < *end;
}

double bookingExtras(const Record& booking, const RecordDatabase& database) {
  return childSum("charges", booking.id, database);
}

double bookingPaid(const Record& booking, const RecordDatabase& database) {
  return childSum("payments", booking.id, database);
}

BookingFigures bookingFigures(const Record& booking, const RecordDatabase& database) {
  BookingFigures f;
  f.nights = bookingNights(booking);
  f.roomCharges = f.nights * readNumber(booking, "rate") - readNumber(booking, "discount");
  f.extras = bookingExtras(booking, database);
  f.tax = f.roomCharges * readNumber(booking, "tax") / 100;
  f.total = f.roomCharges + f.extras + f.tax;
  f.paid = bookingPaid(booking, database);
  f.balanceDue = f.total - f.paid;
  return f;
}

std::vector<const Record*> bookingCharges(const std::string& bookingId, const RecordDatabase& database) {
  return childrenOf("charges", bookingId, database);
}

std::vector<const Record*> bookingPayments(const std::string& bookingId, const RecordDatabase& database) {
  return childrenOf("payments", bookingId, database);
}

std::vector<const Record*> bookingsOfRoom(const std::string& roomId, const RecordDatabase& database) {
  auto index = roomIndex(database);
  auto it = index->byRoom.find(roomId);
  return it == index->byRoom.end() ? std::vector<const Record*>{} : it->second.bookings;
}

std::vector<const Record*> bookingsOfGuest(const std::string& guestId, const RecordDatabase& database) {
  auto index = guestIndex(database);
  auto it = index->find(guestId);
  return it == index->end() ? std::vector<const Record*>{} : it->second;
}

bool roomOutOfService(const Record& room) {
  const Json& v = room.value("closed");
  return v.is_boolean() && v.get<bool>();
}

const Record* roomBookingOn(const Record& room, Date day, const RecordDatabase& database) {
  auto index = roomIndex(database);
  auto it = index->byRoom.find(room.id);
  if (it == index->byRoom.end()) return nullptr;
  for (const auto& stay : it->second.stays)
    if (stay.active() && stay.covers(day)) return stay.booking;
  return nullptr;
}

std::string roomStatusOn(const Record& room, Date day, const RecordDatabase& database) {
  if (roomOutOfService(room)) return "Out of service";
  const Record* booking = roomBookingOn(room, day, database);
  if (!booking) return "Available";
  return textIs(*booking, "status", statusCheckedIn) ? "Occupied" : "Reserved";
}

bool sameMonth(Date a, Date b) { return a.year() == b.year() && a.month() == b.month(); }

int nightsSoldThisMonth(const Record& room, const RecordDatabase& database) {
  auto index = roomIndex(database);
  auto it = index->byRoom.find(room.id);
  if (it == index->byRoom.end()) return 0;
  Date today = database.today();
  Date first = today.year() / today.month() / std::chrono::day{1};
  Date afterLast = Date{std::chrono::sys_days{(today.year() / today.month() / std::chrono::last)} + std::chrono::days{1}};
  // Mark the covered days of the month rather than testing every day against every stay.
  std::vector<bool> sold(static_cast<std::size_t>(daysBetween(first, afterLast)), false);
  for (const auto& stay : it->second.stays) {
    if (!stay.sold() || !(stay.in < afterLast) || !(first < stay.end)) continue;
    Date from = stay.in < first ? first : stay.in;
    Date to = stay.end < afterLast ? stay.end : afterLast;
    for (int d = daysBetween(first, from), last = daysBetween(first, to); d < last; ++d)
      sold[static_cast<std::size_t>(d)] = true;
  }
  int count = 0;
  for (bool s : sold) count += s ? 1 : 0;
  return count;
}

int guestStays(const Record& guest, const RecordDatabase& database) {
  int count = 0;
  for (const Record* b : bookingsOfGuest(guest.id, database))
    if (stayKindOf(*b) != StayKind::other) ++count;
  return count;
}

double guestTotalSpent(const Record& guest, const RecordDatabase& database) {
  double sum = 0;
  for (const Record* b : bookingsOfGuest(guest.id, database))
    if (!textIs(*b, "status", statusCancelled)) sum += bookingPaid(*b, database);
  return sum;
}

}  // namespace lodgera
