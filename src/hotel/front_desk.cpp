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

ActionOutcome receivePayment(ActionContext& ctx) {
  Record booking = currentBooking(ctx);
  Json initial = Json::object();
  initial["date"] = dateText(ctx.database().today());
  initial["amount"] = bookingFigures(booking, ctx.database()).balanceDue;
  initial["method"] = "Cash";
  auto entered = ctx.askValues("Receive payment", deskFields(paymentsCollection(), "amount"), initial, "Save");
  if (!entered) return {};
  ctx.database().insert("payments", childValues(booking, *entered), std::string("RCT-"));
  return ActionOutcome{true, std::nullopt, std::nullopt};
}

ActionOutcome checkOut(ActionContext& ctx) {
  Record booking = currentBooking(ctx);
  // A guest may not leave owing money; a few cents of rounding are let go.
  if (bookingFigures(booking, ctx.database()).balanceDue > 0.5)
    throw UserError("Receive the balance before checking out.");
  booking.set("status", statusCheckedOut);
  ctx.database().upsert(booking);
  return ActionOutcome{true, std::nullopt, buildGuestFolio(booking, ctx.database())};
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
      action("Receive payment", "payments",
             [](const Record& b, const RecordDatabase& db) { return bookingFigures(b, db).balanceDue > 0.5; },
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
  return {
      DashboardList{"Arriving today", "No arrivals today.",
                    [](const RecordDatabase& db) {
                      std::vector<const Record*> out;
                      for (const Record* b : withStatus(db, statusReserved))
                        if (dateIs(*b, "in", db.today())) out.push_back(b);
                      return copies(out);
                    }},
      DashboardList{"Leaving today", "No departures today.",
                    [](const RecordDatabase& db) {
                      std::vector<const Record*> out;
                      for (const Record* b : withStatus(db, statusCheckedIn)) {
                        auto out_ = readDate(*b, "out");
                        if (out_ && !(db.today() < *out_)) out.push_back(b);
                      }
                      return copies(out);
                    }},
      DashboardList{"In house", "No guests in house.",
                    [](const RecordDatabase& db) { return copies(withStatus(db, statusCheckedIn)); }},
  };
}

}  // namespace lodgera
