#include "hotel/booking_figures.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "core/record_database.h"
#include "core/record_groups.h"

namespace lodgera {

namespace {

// Charges and payments name their booking by its id. Every booking row shows what they add
// up to, so the sums are kept per booking and follow each change: one new payment re-adds its
// booking's payments, not the whole payments table.
constexpr std::size_t charges = 0, payments = 1;
constexpr std::string_view ledgerCollections[] = {"charges", "payments"};

struct LedgerEntry {
  std::string id;
  std::uint64_t order;  // the record's place in its table: sums add in table order
  double amount;
};

struct BookingAccount {
  std::array<std::vector<LedgerEntry>, 2> entries;  // charges, payments; each by order
  std::array<double, 2> sums{};
  // Added up from the start in table order, exactly as a pass over the table adds them.
  void resum() {
    for (std::size_t k = 0; k < 2; ++k) {
      double sum = 0;
      for (const auto& e : entries[k]) sum += e.amount;
      sums[k] = sum;
    }
  }
};

struct TextKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

struct BookingLedger {
  // By the text of the `booking` member (a missing one is "").
  std::unordered_map<std::string, BookingAccount, TextKeyHash, std::equal_to<>> accounts;
  std::array<std::uint64_t, 2> nextOrder{};

  const BookingAccount* find(std::string_view booking) const {
    auto it = accounts.find(booking);
    return it == accounts.end() ? nullptr : &it->second;
  }
};

struct LedgerMembers {
  std::string booking;
  double amount;
};
LedgerMembers ledgerMembers(const Record& r) {
  auto [booking, amount] = findMembers<"booking", "amount">(r);
  return {valueText(*booking), numberFromValue(*amount)};
}

BookingLedger buildLedger(const RecordDatabase& database) {
  BookingLedger ledger;
  for (std::size_t k = 0; k < 2; ++k) {
    std::uint64_t order = 0;
    database.table(std::string(ledgerCollections[k])).scan([&](const Record& r) {
      auto [booking, amount] = ledgerMembers(r);
      BookingAccount& account = ledger.accounts[booking];
      account.entries[k].push_back({r.id, order++, amount});
      account.sums[k] += amount;
    });
    ledger.nextOrder[k] = order;
  }
  return ledger;
}

// Takes the changed charges and payments out of the accounts they were in and puts them in
// the accounts they are in now; false when the ledger does not hold what it should (built
// afresh then).
bool updateLedger(BookingLedger& ledger, const RecordDatabase::ChangeSet& changes, const RecordDatabase& database) {
  std::vector<std::string> touched;
  for (const auto& change : changes.all()) {
    const std::size_t k = change.collection == ledgerCollections[charges] ? charges : payments;
    std::optional<std::uint64_t> order;
    if (change.before) {
      const std::string booking = ledgerMembers(*change.before).booking;
      auto it = ledger.accounts.find(booking);
      if (it == ledger.accounts.end()) return false;
      auto& entries = it->second.entries[k];
      auto e = std::find_if(entries.begin(), entries.end(), [&](const LedgerEntry& x) { return x.id == change.id; });
      if (e == entries.end()) return false;
      order = e->order;
      entries.erase(e);
      touched.push_back(booking);
    }
    const Record* now = database.recordById(change.collection, change.id);
    if (!now) continue;
    // A replaced record keeps its place in the table; a new one (or one removed and added
    // back) goes last.
    if (!order || change.readded) order = ledger.nextOrder[k]++;
    auto [booking, amount] = ledgerMembers(*now);
    auto& entries = ledger.accounts[booking].entries[k];
    auto at = std::upper_bound(entries.begin(), entries.end(), *order,
                               [](std::uint64_t o, const LedgerEntry& x) { return o < x.order; });
    entries.insert(at, LedgerEntry{change.id, *order, amount});
    touched.push_back(std::move(booking));
  }
  for (const auto& booking : touched) {
    auto it = ledger.accounts.find(booking);
    if (it == ledger.accounts.end()) continue;
    if (it->second.entries[charges].empty() && it->second.entries[payments].empty()) ledger.accounts.erase(it);
    else it->second.resum();
  }
  return true;
}

const BookingLedger& bookingLedger(const RecordDatabase& database) {
  return database.maintained<BookingLedger>(
      "hotel.bookings.ledger", {ledgerCollections[charges], ledgerCollections[payments]},
      [&] { return buildLedger(database); },
      [&](BookingLedger& ledger, const RecordDatabase::ChangeSet& changes) {
        return updateLedger(ledger, changes, database);
      });
}

double ledgerSum(const RecordDatabase& database, std::string_view bookingId, std::size_t k) {
  const BookingAccount* account = bookingLedger(database).find(bookingId);
  return account ? account->sums[k] : 0.0;
}

std::vector<const Record*> ledgerRecords(const RecordDatabase& database, const std::string& bookingId, std::size_t k) {
  std::vector<const Record*> out;
  const BookingAccount* account = bookingLedger(database).find(bookingId);
  if (!account) return out;
  const std::string collection(ledgerCollections[k]);
  out.reserve(account->entries[k].size());
  for (const auto& e : account->entries[k])
    if (const Record* r = database.recordById(collection, e.id)) out.push_back(r);
  return out;
}

const GroupBy bookingsByRoom{"bookings", "room"};
const GroupBy bookingsByGuest{"bookings", "guest"};
const GroupBy bookingsByStatus{"bookings", "status"};

// True when the stored value is exactly this text. A stored number or boolean never equals
// a status word, so comparing strings only is the same as comparing their texts.
bool textIs(const Json& value, std::string_view expected) {
  return value.is_string() && value.get_ref<const std::string&>() == expected;
}
bool statusIs(const Record& booking, std::string_view status) { return textIs(booking.value("status"), status); }

// A stay of 0 nights (check-out on the day of check-in) is still charged one night.
int nightsBetween(std::optional<Date> in, std::optional<Date> out) {
  if (!in || !out) return 0;
  return std::max(daysBetween(*in, *out), 1);
}

// The first day a stay no longer covers: check-out, or the day after check-in when check-out
// is not after it.
std::optional<Date> endDayOf(Date in, std::optional<Date> out) {
  if (!out) return std::nullopt;
  return in < *out ? *out : addDays(in, 1);
}

// Reserved, checked-in and checked-out stays count as sold; cancelled and no-show ones do not.
enum class StayKind { reserved, checkedIn, checkedOut, other };

StayKind stayKindOf(const Json& status) {
  if (textIs(status, statusReserved)) return StayKind::reserved;
  if (textIs(status, statusCheckedIn)) return StayKind::checkedIn;
  if (textIs(status, statusCheckedOut)) return StayKind::checkedOut;
  return StayKind::other;
}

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

// Each room's stays in table order, keyed by the text of the booking's `room`. The room grid
// asks about every room on every day; reading the dates once per change of the bookings,
// rather than on every question, is what keeps it quick.
using RoomStays = std::unordered_map<std::string, std::vector<Stay>>;

std::shared_ptr<const RoomStays> roomStays(const RecordDatabase& database) {
  return database.derived<RoomStays>("hotel.rooms.stays", {"bookings"}, [&] {
    RoomStays stays;
    database.table("bookings").scan([&](const Record& b) {
      auto [room, inValue, outValue, status] = findMembers<"room", "in", "out", "status">(b);
      auto in = dateFromValue(*inValue);
      if (!in) return;
      auto end = endDayOf(*in, dateFromValue(*outValue));
      if (!end) return;
      stays[valueText(*room)].push_back(Stay{&b, *in, *end, stayKindOf(*status)});
    });
    return stays;
  });
}

const std::vector<Stay>& staysOf(const Record& room, const RoomStays& stays) {
  static const std::vector<Stay> none;
  auto it = stays.find(room.id);
  return it == stays.end() ? none : it->second;
}

}  // namespace

bool isActiveBooking(const Record& booking) {
  return statusIs(booking, statusReserved) || statusIs(booking, statusCheckedIn);
}

int bookingNights(const Record& booking) { return nightsBetween(readDate(booking, "in"), readDate(booking, "out")); }

bool bookingCovers(const Record& booking, Date day) {
  auto in = readDate(booking, "in");
  if (!in) return false;
  auto end = endDayOf(*in, readDate(booking, "out"));
  return end && !(day < *in) && day < *end;
}

double bookingExtras(const Record& booking, const RecordDatabase& database) {
  return ledgerSum(database, booking.id, charges);
}

double bookingPaid(const Record& booking, const RecordDatabase& database) {
  return ledgerSum(database, booking.id, payments);
}

BookingFigures bookingFigures(const Record& booking, const RecordDatabase& database) {
  // One walk over the booking's members: this runs for every row of a long booking list.
  auto [in, out, rate, discount, taxRate] = findMembers<"in", "out", "rate", "discount", "tax">(booking);
  const BookingAccount* account = bookingLedger(database).find(booking.id);
  BookingFigures f;
  f.nights = nightsBetween(dateFromValue(*in), dateFromValue(*out));
  f.roomCharges = f.nights * numberFromValue(*rate) - numberFromValue(*discount);
  f.tax = f.roomCharges * numberFromValue(*taxRate) / 100;  // on the room only, never on extras
  f.extras = account ? account->sums[charges] : 0.0;
  f.paid = account ? account->sums[payments] : 0.0;
  f.total = f.roomCharges + f.extras + f.tax;
  f.balanceDue = f.total - f.paid;
  return f;
}

std::vector<const Record*> bookingCharges(const std::string& bookingId, const RecordDatabase& database) {
  return ledgerRecords(database, bookingId, charges);
}

std::vector<const Record*> bookingPayments(const std::string& bookingId, const RecordDatabase& database) {
  return ledgerRecords(database, bookingId, payments);
}

std::vector<const Record*> bookingsOfRoom(const std::string& roomId, const RecordDatabase& database) {
  return bookingsByRoom.records(database, roomId);
}

std::vector<const Record*> bookingsOfGuest(const std::string& guestId, const RecordDatabase& database) {
  return bookingsByGuest.records(database, guestId);
}

std::vector<const Record*> bookingsWithStatus(const std::string& status, const RecordDatabase& database) {
  return bookingsByStatus.records(database, status);
}

bool roomOutOfService(const Record& room) {
  const Json& v = room.value("closed");
  return v.is_boolean() && v.get<bool>();
}

const Record* roomBookingOn(const Record& room, Date day, const RecordDatabase& database) {
  auto stays = roomStays(database);
  for (const Stay& stay : staysOf(room, *stays))
    if (stay.active() && stay.covers(day)) return stay.booking;
  return nullptr;
}

std::string roomStatusOn(const Record& room, Date day, const RecordDatabase& database) {
  if (roomOutOfService(room)) return "Out of service";
  const Record* booking = roomBookingOn(room, day, database);
  if (!booking) return "Available";
  return statusIs(*booking, statusCheckedIn) ? "Occupied" : "Reserved";
}

bool sameMonth(Date a, Date b) { return a.year() == b.year() && a.month() == b.month(); }

int nightsSoldThisMonth(const Record& room, const RecordDatabase& database) {
  Date today = database.today();
  Date first = today.year() / today.month() / std::chrono::day{1};
  Date afterLast = Date{std::chrono::sys_days{(today.year() / today.month() / std::chrono::last)} + std::chrono::days{1}};
  // Mark the covered days of the month rather than testing every day against every stay.
  std::vector<bool> sold(static_cast<std::size_t>(daysBetween(first, afterLast)), false);
  auto stays = roomStays(database);
  for (const Stay& stay : staysOf(room, *stays)) {
    if (!stay.sold() || !(stay.in < afterLast) || !(first < stay.end)) continue;
    Date from = stay.in < first ? first : stay.in;
    Date to = stay.end < afterLast ? stay.end : afterLast;
    for (int d = daysBetween(first, from), last = daysBetween(first, to); d < last; ++d)
      sold[static_cast<std::size_t>(d)] = true;
  }
  return static_cast<int>(std::count(sold.begin(), sold.end(), true));
}

std::vector<bool> roomTakenDays(const Record& room, Date first, int days, const RecordDatabase& database) {
  std::vector<bool> taken(static_cast<std::size_t>(std::max(days, 0)), false);
  if (days <= 0) return taken;
  const Date today = database.today();
  const Date afterLast = addDays(first, days);
  auto stays = roomStays(database);
  for (const Stay& stay : staysOf(room, *stays)) {
    if (!stay.sold() || !(stay.in < afterLast) || !(first < stay.end)) continue;
    Date from = stay.in < first ? first : stay.in;
    Date to = stay.end < afterLast ? stay.end : afterLast;
    // Past days count what was sold; from today on only a live stay holds the room.
    if (!stay.active() && today < to) to = today < from ? from : today;
    for (int d = daysBetween(first, from), last = daysBetween(first, to); d < last; ++d)
      taken[static_cast<std::size_t>(d)] = true;
  }
  return taken;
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
    if (!statusIs(*b, statusCancelled)) sum += bookingPaid(*b, database);
  return sum;
}

}  // namespace lodgera
