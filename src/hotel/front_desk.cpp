#include "hotel/front_desk.h"

#include <cmath>

#include "core/action_context.h"
#include "core/formatting.h"
#include "core/record_database.h"
#include "core/user_error.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_collections.h"
#include "hotel/hotel_colours.h"
#include "hotel/hotel_documents.h"
#include "hotel/housekeeping.h"

namespace lodgera {

namespace {

bool statusIs(const Record& booking, const char* status) { return readText(booking, "status") == status; }

// The booking as stored now (the page's copy may be older); the page's copy when it is not stored.
Record currentBooking(ActionContext& ctx) {
  const Record& shown = ctx.record();
  const Record* stored = ctx.database().recordById(shown.collection, shown.id);
  return stored ? *stored : shown;
}

// The fields of a charge or a payment as the desk fills them in: `first` opens the form (and
// takes the typing), the date, today unless changed, comes last; the booking is implied.
std::vector<FieldDef> deskFields(const CollectionDef& collection, const std::string& first) {
  std::vector<FieldDef> out;
  if (const FieldDef* f = collection.field(first)) out.push_back(*f);
  for (const auto& f : collection.fields)
    if (f.key != "booking" && f.key != "date" && f.key != first) out.push_back(f);
  if (const FieldDef* f = collection.field("date")) out.push_back(*f);
  return out;
}

// The values to insert: the owning booking first, then whatever the form returned.
Json childValues(const Record& booking, const Json& entered) {
  Json values = Json::object();
  values["booking"] = booking.id;
  if (entered.is_object())
    for (auto it = entered.begin(); it != entered.end(); ++it) values[it.key()] = it.value();
  return values;
}

ActionOutcome checkIn(ActionContext& ctx) {
  Record booking = currentBooking(ctx);
  booking.set("status", statusCheckedIn);
  ctx.database().upsert(std::move(booking));
  return ActionOutcome{true, std::string("Guest checked in."), std::nullopt};
}

ActionOutcome addCharge(ActionContext& ctx) {
  Record booking = currentBooking(ctx);
  Json initial = Json::object();
  initial["date"] = dateText(ctx.database().today());
  initial["category"] = "Food";
  auto entered = ctx.askValues("Add charge", deskFields(chargesCollection(), "description"), initial, "Save");
  if (!entered) return {};
  ctx.database().insert("charges", childValues(booking, *entered));
  return ActionOutcome{true, std::nullopt, std::nullopt};
}

// Opens the payment form with the balance filled in and adds the payment saved; false when
// the form was left without saving.
bool askPayment(ActionContext& ctx, const Record& booking) {
  Json initial = Json::object();
  initial["date"] = dateText(ctx.database().today());
  initial["amount"] = bookingFigures(booking, ctx.database()).balanceDue;
  initial["method"] = "Cash";
  auto entered = ctx.askValues("Receive payment", deskFields(paymentsCollection(), "amount"), initial, "Save");
  if (!entered) return false;
  ctx.database().insert("payments", childValues(booking, *entered), std::string("RCT-"));
  return true;
}

ActionOutcome receivePayment(ActionContext& ctx) {
  if (!askPayment(ctx, currentBooking(ctx))) return {};
  return ActionOutcome{true, std::nullopt, std::nullopt};
}

// A few cents of rounding are let go at check-out.
bool owesMoney(const Record& booking, const RecordDatabase& database) {
  return bookingFigures(booking, database).balanceDue > 0.5;
}

ActionOutcome checkOut(ActionContext& ctx) {
  Record booking = currentBooking(ctx);
  RecordDatabase& database = ctx.database();
  // Leaving before the booked day is usually a slip of the wrong booking, so it is asked first.
  auto departure = readDate(booking, "out");
  if (departure && database.today() < *departure &&
      !ctx.confirm("Check out early?", "The booked departure date is {date}. Check the guest out today?",
                   {{"date", formatDate(departure)}}, "Check out"))
    return {};
  // A guest may not leave owing money: the balance is taken here, then the check-out goes on.
  if (owesMoney(booking, database)) {
    const double due = bookingFigures(booking, database).balanceDue;
    if (!ctx.confirm("Balance due", "Balance due: {amount}. Receive it before checking out.",
                     {{"amount", formatMoney(ctx.moneyFormat(), due)}}, "Receive payment"))
      return {};
    if (!askPayment(ctx, booking)) return {};
    // Part of it was paid: that payment is kept, the guest stays in.
    if (owesMoney(booking, database))
      return ActionOutcome{true, std::string("Payment received. The rest of the balance is still due."), std::nullopt};
  }
  booking.set("status", statusCheckedOut);
  database.upsert(booking);
  // The room waits for housekeeping before the next guest.
  markBookingRoomDirty(booking, database);
  return ActionOutcome{true, std::nullopt, buildGuestFolio(booking, database)};
}

RecordAction action(std::string label, std::string icon, std::function<bool(const Record&, const RecordDatabase&)> visible,
                    std::function<ActionOutcome(ActionContext&)> run) {
  return RecordAction{std::move(label), std::move(icon), std::move(visible), std::move(run)};
}

std::vector<const Record*> withStatus(const RecordDatabase& db, const char* status) {
  return bookingsWithStatus(status, db);
}

bool dateIs(const Record& r, const std::string& key, Date day) {
  auto d = readDate(r, key);
  return d && *d == day;
}

// The dashboard's lists and the bookings list's filters of the same names share these rules.
bool arrivingToday(const Record& b, const RecordDatabase& db) {
  return statusIs(b, statusReserved) && dateIs(b, "in", db.today());
}
bool inHouse(const Record& b, const RecordDatabase&) { return statusIs(b, statusCheckedIn); }
// Guests past their check-out day who have not checked out are still due to leave today.
bool leavingToday(const Record& b, const RecordDatabase& db) {
  auto out = readDate(b, "out");
  return statusIs(b, statusCheckedIn) && out && !(db.today() < *out);
}

std::string countText(std::size_t n) { return std::to_string(n); }

std::string occupancyToday(const RecordDatabase& db) {
  Date today = db.today();
  int inService = 0, occupied = 0;
  for (const auto& room : db.table("rooms")) {
    if (roomOutOfService(room)) continue;
    ++inService;
    if (roomStatusOn(room, today, db) == "Occupied") ++occupied;
  }
  if (inService == 0) return "0%";
  return std::to_string(static_cast<long long>(std::round(occupied * 100.0 / inService))) + "%";
}

std::vector<Record> copies(const std::vector<const Record*>& records) {
  std::vector<Record> out;
  out.reserve(records.size());
  for (const Record* r : records) out.push_back(*r);
  return out;
}

}  // namespace

std::vector<RecordAction> bookingActions() {
  return {
      action("Check in", "login", [](const Record& b, const RecordDatabase&) { return statusIs(b, statusReserved); },
             checkIn),
      action("Add charge", "room_service", [](const Record& b, const RecordDatabase&) { return isActiveBooking(b); },
             addCharge),
      // A stay that is over or called off settles what is left through its payments list.
      action("Receive payment", "payments",
             [](const Record& b, const RecordDatabase& db) {
               return !statusIs(b, statusCheckedOut) && !statusIs(b, statusCancelled) && owesMoney(b, db);
             },
             receivePayment),
      action("Check out", "logout", [](const Record& b, const RecordDatabase&) { return statusIs(b, statusCheckedIn); },
             checkOut),
  };
}

std::vector<DashboardTile> hotelTiles() {
  return {
      DashboardTile{"Occupancy today", [](const RecordDatabase& db, const MoneyFormat&) { return occupancyToday(db); },
                    std::nullopt},
      DashboardTile{"Arrivals today",
                    [](const RecordDatabase& db, const MoneyFormat&) {
                      std::size_t n = 0;
                      for (const Record* b : withStatus(db, statusReserved)) n += dateIs(*b, "in", db.today()) ? 1 : 0;
                      return countText(n);
                    },
                    colours::orange},
      DashboardTile{"Departures today",
                    [](const RecordDatabase& db, const MoneyFormat&) {
                      // Overdue guests are listed under "Leaving today" but are not today's departures.
                      std::size_t n = 0;
                      for (const Record* b : withStatus(db, statusCheckedIn)) n += dateIs(*b, "out", db.today()) ? 1 : 0;
                      return countText(n);
                    },
                    std::nullopt},
      DashboardTile{"Revenue this month",
                    [](const RecordDatabase& db, const MoneyFormat& format) {
                      Date today = db.today();
                      double sum = 0;
                      for (const auto& p : db.table("payments")) {
                        auto day = readDate(p, "date");
                        if (day && sameMonth(*day, today)) sum += readNumber(p, "amount");
                      }
                      return formatMoney(format, sum);
                    },
                    colours::green},
      DashboardTile{"Balance due (in house)",
                    [](const RecordDatabase& db, const MoneyFormat& format) {
                      double sum = 0;
                      for (const Record* b : withStatus(db, statusCheckedIn)) sum += bookingFigures(*b, db).balanceDue;
                      return formatMoney(format, sum);
                    },
                    colours::red},
  };
}

std::vector<DashboardList> hotelLists() {
  auto listOf = [](bool (*keep)(const Record&, const RecordDatabase&), const char* status) {
    return [keep, status](const RecordDatabase& db) {
      std::vector<const Record*> out;
      for (const Record* b : withStatus(db, status))
        if (keep(*b, db)) out.push_back(b);
      return copies(out);
    };
  };
  return {
      DashboardList{"Arriving today", "No arrivals today.", listOf(arrivingToday, statusReserved)},
      DashboardList{"Leaving today", "No departures today.", listOf(leavingToday, statusCheckedIn)},
      DashboardList{"In house", "No guests in house.", listOf(inHouse, statusCheckedIn)},
  };
}

ListFilterMenu bookingListFilters() {
  auto status = [](const char* wanted) {
    return [wanted](const Record& b, const RecordDatabase&) { return statusIs(b, wanted); };
  };
  return ListFilterMenu{"Status",
                        "All statuses",
                        {
                            ListFilter{"Arriving today", arrivingToday},
                            ListFilter{"In house", inHouse},
                            ListFilter{"Leaving today", leavingToday},
                            ListFilter{"Reserved", status(statusReserved)},
                            ListFilter{"Checked out", status(statusCheckedOut)},
                            ListFilter{"Cancelled", status(statusCancelled)},
                        }};
}

BoardDef roomBoard() {
  BoardDef b;
  b.label = "Room board";
  b.icon = "date_range";
  b.rowCollection = "rooms";
  b.rowGroupField = "type";
  b.rowOrderField = "number";
  b.rowClosed = roomOutOfService;
  b.barCollection = "bookings";
  b.barRowField = "room";
  b.barStartField = "in";
  b.barEndField = "out";
  b.barShown = [](const Record& booking) {
    const std::string status = readText(booking, "status");
    return status != statusCancelled && status != statusNoShow;
  };
  b.barLabel = [](const Record& booking, const RecordDatabase& database) {
    const Record* guest = database.recordById("guests", readText(booking, "guest"));
    return guest ? readText(*guest, "name") : std::string();
  };
  b.barMarked = owesMoney;
  b.markerLabel = "Balance due";
  return b;
}

}  // namespace lodgera
