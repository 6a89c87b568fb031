#include "hotel/booking_figures.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_map>

#include "core/record_database.h"
#include "core/text_index.h"

namespace lodgera {

using namespace std::string_view_literals;

namespace {

// True when the stored value is exactly this text. A stored number or boolean never equals
// a status word, so comparing strings only is the same as comparing their texts.
bool textIs(const Record& record, const std::string& key, std::string_view expected) {
  const Json& v = record.value(key);
  return v.is_string() && v.get_ref<const std::string&>() == expected;
}

// The charges and payments of every booking with their sums, so a list of bookings with
// balances costs one pass over the children instead of one per row. Keys view the stored
// `booking` texts (valid while neither collection changes, which is also when this is rebuilt).
class BookingLedger {
 public:
  struct Group {
    double extras = 0;
    double paid = 0;
    std::uint32_t chargeFirst = 0, chargeCount = 0;
    std::uint32_t paymentFirst = 0, paymentCount = 0;
  };

  explicit BookingLedger(const RecordDatabase& db) {
    const Table& charges = db.table("charges");
    const Table& payments = db.table("payments");
    // Most keys name an existing booking; the index grows if strays are many.
    groupOf_ = TextIndex(std::min(charges.size() + payments.size(), db.table("bookings").size() + 16));
    std::vector<std::uint32_t> chargeGroups = assign(charges, &Group::extras, &Group::chargeCount);
    std::vector<std::uint32_t> paymentGroups = assign(payments, &Group::paid, &Group::paymentCount);
    std::uint32_t nextCharge = 0, nextPayment = 0;
    for (auto& g : groups_) {
      g.chargeFirst = nextCharge;
      nextCharge += g.chargeCount;
      g.paymentFirst = nextPayment;
      nextPayment += g.paymentCount;
    }
    charges_ = place(charges, chargeGroups, nextCharge, &Group::chargeFirst);
    payments_ = place(payments, paymentGroups, nextPayment, &Group::paymentFirst);
  }

  const Group* find(std::string_view bookingId) const {
    std::uint32_t g = groupOf_.find(bookingId);
    return g == TextIndex::npos ? nullptr : &groups_[g];
  }
  std::vector<const Record*> charges(const Group& g) const {
    return {charges_.begin() + g.chargeFirst, charges_.begin() + g.chargeFirst + g.chargeCount};
  }
  std::vector<const Record*> payments(const Group& g) const {
    return {payments_.begin() + g.paymentFirst, payments_.begin() + g.paymentFirst + g.paymentCount};
  }

 private:
  // The text of a key stored as a number or missing, kept alive here.
  const std::string& keyOf(const Json& v) {
    ownedKeys_.push_back(valueText(v));
    return ownedKeys_.back();
  }

  // Sums the amounts per booking (in table order, as a plain scan would) and counts the records.
  std::vector<std::uint32_t> assign(const Table& table, double Group::*sum, std::uint32_t Group::*count) {
    // First pass: each record's booking text, its hash and the amount. A record's members sit
    // two pointers away from the table and its booking text a third; asking for each level
    // some records ahead (the member list far ahead, the entries nearer, the text nearer still)
    // lets the cache misses of neighbouring records overlap instead of queuing.
    struct Entry {
      std::string_view key;
      std::uint64_t hash;
      double amount;
    };
    std::vector<const Record*> records = table.records();
    const std::size_t n = records.size();
    std::vector<Entry> entries(n);
    std::vector<const Json*> bookingOf(n, &nullJson());
    constexpr std::size_t listAhead = 16, membersAhead = 8, textAhead = 4;
    auto read = [&](std::size_t j) {
      const Json* none = &nullJson();
      const Json *booking = none, *amount = none;
      if (const auto* object = records[j]->fields.get_ptr<const Json::object_t*>())
        for (auto it = object->begin(); it != object->end() && (booking == none || amount == none); ++it) {
          std::string_view key = it->first;
          if (key == "booking"sv) booking = &it->second;
          else if (key == "amount"sv) amount = &it->second;
        }
      if (const auto* text = booking->get_ptr<const std::string*>()) __builtin_prefetch(text);
      bookingOf[j] = booking;
      entries[j].amount = numberFromValue(*amount);
    };
    for (std::size_t j = 0; j < std::min(n, textAhead); ++j) read(j);
    for (std::size_t i = 0; i < n; ++i) {
      if (i + listAhead < n) prefetchMemberList(*records[i + listAhead]);
      if (i + membersAhead < n) prefetchMembers(*records[i + membersAhead]);
      if (i + textAhead < n) read(i + textAhead);
      const Json& booking = *bookingOf[i];
      std::string_view key = booking.is_string() ? std::string_view(booking.get_ref<const std::string&>())
                                                 : std::string_view(keyOf(booking));
      entries[i].key = key;
      entries[i].hash = TextIndex::hash(key);
    }
    // Second pass, in table order (sums add up as a plain scan would), asking for slots ahead.
    constexpr std::size_t ahead = 8;
    std::vector<std::uint32_t> out;
    out.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i + ahead < entries.size()) groupOf_.prefetch(entries[i + ahead].hash);
      const Entry& e = entries[i];
      auto [index, added] = groupOf_.tryInsertHashed(e.key, e.hash, static_cast<std::uint32_t>(groups_.size()));
      if (added) groups_.emplace_back();
      Group& g = groups_[index];
      g.*sum += e.amount;
      g.*count += 1;
      out.push_back(index);
    }
    return out;
  }

  std::vector<const Record*> place(const Table& table, const std::vector<std::uint32_t>& groupOfRecord,
                                   std::uint32_t total, std::uint32_t Group::*first) {
    std::vector<const Record*> out(total);
    std::vector<std::uint32_t> filled(groups_.size(), 0);
    std::size_t i = 0;
    for (const auto& r : table) {
      std::uint32_t g = groupOfRecord[i++];
      out[groups_[g].*first + filled[g]++] = &r;
    }
    return out;
  }

  std::deque<std::string> ownedKeys_;
  TextIndex groupOf_;
  std::vector<Group> groups_;
  std::vector<const Record*> charges_;
  std::vector<const Record*> payments_;
};

std::shared_ptr<const BookingLedger> ledger(const RecordDatabase& database) {
  return database.derived<BookingLedger>("hotel.ledger", {"charges", "payments"},
                                         [&] { return BookingLedger(database); });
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

StayKind stayKindOf(const Json& v) {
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
    database.table("bookings").scan([&](const Record& b) {
      auto [room, inValue, outValue, status] = findMembers<4>(b, {"room"sv, "in"sv, "out"sv, "status"sv});
      auto& entry = index.byRoom[valueText(*room)];
      entry.bookings.push_back(&b);
      auto in = dateFromValue(*inValue);
      if (!in) return;
      auto end = endDayOf(*in, dateFromValue(*outValue));
      if (!end) return;
      entry.stays.push_back(Stay{&b, *in, *end, stayKindOf(*status)});
    });
    return index;
  });
}

// Bookings grouped by the text of their status, in table order. A booking holds one of a
// handful of statuses, so a short list beats a hash map here.
using StatusIndex = std::vector<std::pair<std::string, std::vector<const Record*>>>;

std::shared_ptr<const StatusIndex> statusIndex(const RecordDatabase& database) {
  return database.derived<StatusIndex>("hotel.bookings.status", {"bookings"}, [&] {
    StatusIndex index;
    database.table("bookings").scan([&](const Record& b) {
      const Json& v = b.value("status");
      std::string owned = v.is_string() ? std::string() : valueText(v);
      std::string_view status = v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : owned;
      auto it = std::find_if(index.begin(), index.end(), [&](const auto& e) { return e.first == status; });
      if (it == index.end()) it = index.insert(index.end(), {std::string(status), {}});
      it->second.push_back(&b);
    });
    return index;
  });
}

using GuestIndex = std::unordered_map<std::string, std::vector<const Record*>>;

std::shared_ptr<const GuestIndex> guestIndex(const RecordDatabase& database) {
  return database.derived<GuestIndex>("hotel.guests.bookings", {"bookings"}, [&] {
    GuestIndex index;
    database.table("bookings").scan([&](const Record& b) { index[readText(b, "guest")].push_back(&b); });
    return index;
  });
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
  const auto* g = ledger(database)->find(booking.id);
  return g ? g->extras : 0.0;
}

double bookingPaid(const Record& booking, const RecordDatabase& database) {
  const auto* g = ledger(database)->find(booking.id);
  return g ? g->paid : 0.0;
}

BookingFigures bookingFigures(const Record& booking, const RecordDatabase& database) {
  // This runs for every row of a long booking list.
  const Json* none = &nullJson();
  const Json *in = none, *out = none, *rate = none, *discount = none, *tax = none;
  if (const auto* object = booking.fields.get_ptr<const Json::object_t*>())
    for (const auto& [name, value] : *object) {
      std::string_view key = name;
      if (key == "in"sv) in = &value;
      else if (key == "out"sv) out = &value;
      else if (key == "rate"sv) rate = &value;
      else if (key == "discount"sv) discount = &value;
      else if (key == "tax"sv) tax = &value;
    }
  BookingFigures f;
  auto inDay = dateFromValue(*in);
  auto outDay = dateFromValue(*out);
  if (inDay && outDay) f.nights = std::max(daysBetween(*inDay, *outDay), 1);
  f.roomCharges = f.nights * numberFromValue(*rate) - numberFromValue(*discount);
  if (const auto* g = ledger(database)->find(booking.id)) {
    f.extras = g->extras;
    f.paid = g->paid;
  }
  f.tax = f.roomCharges * numberFromValue(*tax) / 100;
  f.total = f.roomCharges + f.extras + f.tax;
  f.balanceDue = f.total - f.paid;
  return f;
}

std::vector<const Record*> bookingCharges(const std::string& bookingId, const RecordDatabase& database) {
  auto l = ledger(database);
  const auto* g = l->find(bookingId);
  return g ? l->charges(*g) : std::vector<const Record*>{};
}

std::vector<const Record*> bookingPayments(const std::string& bookingId, const RecordDatabase& database) {
  auto l = ledger(database);
  const auto* g = l->find(bookingId);
  return g ? l->payments(*g) : std::vector<const Record*>{};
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

std::vector<const Record*> bookingsWithStatus(const std::string& status, const RecordDatabase& database) {
  auto index = statusIndex(database);
  for (const auto& [text, records] : *index)
    if (text == status) return records;
  return {};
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
    if (stayKindOf(b->value("status")) != StayKind::other) ++count;
  return count;
}

double guestTotalSpent(const Record& guest, const RecordDatabase& database) {
  double sum = 0;
  for (const Record* b : bookingsOfGuest(guest.id, database))
    if (!textIs(*b, "status", statusCancelled)) sum += bookingPaid(*b, database);
  return sum;
}

}  // namespace lodgera
