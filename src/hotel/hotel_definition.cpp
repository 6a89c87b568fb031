/*
 * Defines the hotel app: five collections, each with its fields, computed columns, sorts,
 * referring lists and rules, assembled with the front desk's tiles, lists and board into one
 * AppDefinition. Small builders each return a filled value, so a collection's field list reads as
 * one expression. Every money column rebuilds bookingFigures from the booking and its charges and
 * payments each time a cell is computed. clashingBooking serves both the room picker's "booked"
 * marks and validateBooking, so the picker and the save check judge overlapping stays by the same
 * rule.
 */
#include "hotel/hotel_definition.h"

#include <algorithm>

#include "core/formatting.h"
#include "core/record_database.h"
#include "core/translator.h"
#include "hotel/booking_figures.h"
#include "hotel/front_desk.h"
#include "hotel/hotel_collections.h"
#include "hotel/hotel_colours.h"
#include "hotel/hotel_documents.h"
#include "hotel/hotel_figures.h"
#include "hotel/housekeeping.h"
#include "hotel/hotel_reports.h"
#include "hotel/sample_data.h"
#include "text/search_fold.h"
#include "text/text_case.h"
#include "text/trim.h"

namespace lodgera {

namespace {

// Fields built here are optional and left out of the list unless the flags say otherwise.
FieldDef field(std::string key, std::string label, FieldType type, bool required = false, bool showInList = false) {
  FieldDef f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.type = type;
  f.required = required;
  f.showInList = showInList;
  return f;
}

FieldDef refField(std::string key, std::string label, std::string target, bool required, bool showInList) {
  FieldDef f = field(std::move(key), std::move(label), FieldType::ref, required, showInList);
  f.refCollection = std::move(target);
  return f;
}

// The boolean is showInList, not required: a choice field built here is never required.
FieldDef choiceField(std::string key, std::string label, std::vector<std::string> choices, bool showInList,
                     Json defaultValue = nullptr) {
  FieldDef f = field(std::move(key), std::move(label), FieldType::choice, false, showInList);
  f.choices = std::move(choices);
  f.defaultValue = std::move(defaultValue);
  return f;
}

// Takes the field by value and returns the changed copy, so calls nest, as in
// inRow(withDefault(field(...), ...), ...).
FieldDef withDefault(FieldDef f, Json value) {
  f.defaultValue = std::move(value);
  return f;
}

FieldDef inRow(FieldDef f, std::string group) {
  f.rowGroup = std::move(group);
  return f;
}

// The room of a booking: listed with its type, taken rooms marked once both dates are set,
// and its standard rate offered as the booking's rate.
FieldDef bookingRoomField() {
  FieldDef f = refField("room", "Room", "rooms", true, true);
  f.refOptions.detailField = "type";
  // Choosing a room copies the room's rate into the booking's rate.
  f.refOptions.fills = {{"rate", "rate"}};
  // The working booking is tried with each candidate room in turn. clashingBooking skips a stored
  // booking with the same id, so while a booking is being edited, its own saved stay does not mark
  // its room as taken.
  f.refOptions.unavailable = [](const Record& working, const Record& room, const RecordDatabase& database) {
    Record stay = working;
    stay.set("room", room.id);
    return clashingBooking(stay, database) != nullptr;
  };
  f.refOptions.unavailableText = "booked";
  return f;
}

using Figure = double (*)(const BookingFigures&);

// Each column built here computes all of a booking's figures and keeps one, so a row with five
// such columns computes them five times.
ComputedColumn figureColumn(std::string label, Figure pick, bool money, bool showInList = false) {
  ComputedColumn c;
  c.label = std::move(label);
  c.money = money;
  c.showInList = showInList;
  c.compute = [pick](const Record& r, const RecordDatabase& db) -> CellValue { return pick(bookingFigures(r, db)); };
  return c;
}

ComputedColumn column(std::string label, std::function<CellValue(const Record&, const RecordDatabase&)> compute,
                      bool money = false, bool showInList = false) {
  ComputedColumn c;
  c.label = std::move(label);
  c.compute = std::move(compute);
  c.money = money;
  c.showInList = showInList;
  return c;
}

// Stored dates are YYYY-MM-DD texts, which sort as the days they name.
std::string storedDateKey(const Record& r, const char* key) {
  // An unreadable date gives the empty text, which sorts before every stored date.
  auto day = readDate(r, key);
  return day ? dateText(*day) : std::string();
}

// Names compare as a search does, so "élodie" sorts with "Elodie" and not after "Zoe".
std::string nameKey(const std::string& name) { return foldForSearch(trimWhiteSpace(name)); }

// One key serves both arrival sorts; only the flag differs between "newest first" (true) and
// "oldest first" (false).
std::vector<ListSort> bookingSorts() {
  auto arrival = [](const Record& r, const RecordDatabase&) { return storedDateKey(r, "in"); };
  return {
      ListSort{"Arrival, newest first", arrival, true},
      ListSort{"Arrival, oldest first", arrival, false},
      ListSort{"Guest name",
               [](const Record& r, const RecordDatabase& db) {
                 // A booking whose guest is not found gets the empty key and sorts with guests
                 // whose names are empty.
                 const Record* guest = db.recordById("guests", readText(r, "guest"));
                 return guest ? nameKey(readText(*guest, "name")) : std::string();
               },
               false},
  };
}

std::vector<ListSort> guestSorts() {
  return {
      ListSort{"Name", [](const Record& r, const RecordDatabase&) { return nameKey(readText(r, "name")); }, false},
      ListSort{"Newest first", nullptr, true},
  };
}

// Later arrivals first; among arrivals on the same day (or with no date) the later booking
// first, as a guest's history reads best from their latest stay back.
bool arrivesLater(const Record* a, const Record* b) {
  // With std::optional ordering, a missing date counts as less than any date. Since the later date
  // wins here, undated bookings go after all dated ones.
  auto inA = readDate(*a, "in"), inB = readDate(*b, "in");
  if (inA != inB) return inB < inA;
  // Booking numbers are compared as text, character by character, and the greater text comes
  // first.
  return readText(*b, "number") < readText(*a, "number");
}

void newestStayFirst(std::vector<const Record*>& bookings, const RecordDatabase&) {
  // The stable sort keeps table order among bookings with the same date and number.
  std::stable_sort(bookings.begin(), bookings.end(), arrivesLater);
}

// What the desk needs next comes first: arrivals from today on, earliest first; then the past
// stays, the latest first.
void upcomingStaysFirst(std::vector<const Record*>& bookings, const RecordDatabase& database) {
  const Date today = database.today();
  // Arrivals today count as upcoming. A booking without a readable check-in date goes with the
  // past stays.
  auto upcoming = [&](const Record* b) {
    auto in = readDate(*b, "in");
    return in && !(*in < today);
  };
  // Example: today is the 10th and arrivals are on the 12th, 10th, 5th and 8th. The partition
  // gives 12th, 10th | 5th, 8th; the two sorts then give 10th, 12th, 8th, 5th.
  auto past = std::stable_partition(bookings.begin(), bookings.end(), upcoming);
  std::stable_sort(bookings.begin(), past, [](const Record* a, const Record* b) {
    auto inA = readDate(*a, "in"), inB = readDate(*b, "in");
    if (inA != inB) return inA < inB;
    return readText(*a, "number") < readText(*b, "number");
  });
  std::stable_sort(past, bookings.end(), arrivesLater);
}

}  // namespace

CollectionDef bookingsCollection() {
  CollectionDef c;
  c.key = "bookings";
  c.pluralLabel = "Bookings";
  c.singularLabel = "Booking";
  c.icon = "event_note";
  // Booking numbers are made with this prefix. clashingBooking's save message quotes that number
  // to name the conflicting stay.
  c.numberPrefix = "BKG-";
  c.inNavigation = true;
  c.newestFirst = true;
  c.listFilters = bookingListFilters();
  c.listSorts = bookingSorts();
  // The order here is the form's order. The "today" default is a text rather than a date, and
  // adults start at 2. Fields that share a row group text ("stay", "party", "price") are grouped
  // by it.
  c.fields = {
      refField("guest", "Guest", "guests", true, true),
      bookingRoomField(),
      inRow(withDefault(field("in", "Check-in date", FieldType::date, true, true), "today"), "stay"),
      inRow(field("out", "Check-out date", FieldType::date, true), "stay"),
      inRow(withDefault(field("adults", "Adults", FieldType::number), 2), "party"),
      inRow(field("children", "Children", FieldType::number), "party"),
      inRow(field("rate", "Rate per night", FieldType::money, true), "price"),
      inRow(field("discount", "Discount (total)", FieldType::money), "price"),
      inRow(field("tax", "Tax on room", FieldType::percent), "price"),
      choiceField("source", "Booked through",
                  {"Walk-in", "Phone", "Website", "Booking.com", "Airbnb", "Expedia", "Agoda", "Travel agent",
                   "Corporate"},
                  false, "Walk-in"),
      choiceField("status", "Status",
                  {statusReserved, statusCheckedIn, statusCheckedOut, statusCancelled, statusNoShow}, false,
                  statusReserved),
      field("notes", "Special requests", FieldType::multiline),
  };
  ComputedColumn balance =
      figureColumn("Balance due", [](const BookingFigures& f) { return f.balanceDue; }, true, true);
  // Uses the same 0.5 threshold as the desk's owesMoney. If one changes without the other, the red
  // balance stops matching when "Receive payment" is offered.
  balance.colour = [](const Record& r, const RecordDatabase& db) -> std::optional<Colour> {
    return bookingFigures(r, db).balanceDue > 0.5 ? colours::red : colours::green;
  };
  // Only Nights and Balance due appear in the list; the other figures show on the booking itself.
  c.computed = {
      column("Nights",
             [](const Record& r, const RecordDatabase&) -> CellValue { return std::int64_t{bookingNights(r)}; },
             false, true),
      figureColumn("Room charges", [](const BookingFigures& f) { return f.roomCharges; }, true),
      figureColumn("Extras", [](const BookingFigures& f) { return f.extras; }, true),
      figureColumn("Total", [](const BookingFigures& f) { return f.total; }, true),
      figureColumn("Paid", [](const BookingFigures& f) { return f.paid; }, true),
      std::move(balance),
  };
  c.actions = bookingActions();
  c.documents = bookingDocuments();
  c.badge = bookingBadge;
  c.validator = validateBooking;
  c.reminder = bookingConfirmationMessage;
  return c;
}

CollectionDef roomsCollection() {
  CollectionDef c;
  c.key = "rooms";
  c.pluralLabel = "Rooms";
  c.singularLabel = "Room";
  c.icon = "bed";
  // Rooms are titled by their number, which validateRoom keeps distinct.
  c.titleField = "number";
  c.fields = {
      field("number", "Room number", FieldType::text, true),
      choiceField("type", "Room type", {"Single", "Double", "Twin", "Deluxe", "Suite", "Family", "Dorm bed"}, true,
                  "Single"),
      field("floor", "Floor", FieldType::text),
      field("rate", "Standard rate per night", FieldType::money, true, true),
      field("beds", "Beds", FieldType::text),
      field("closed", "Out of service", FieldType::toggle),
  };
  c.computed = {
      column("Status today",
             [](const Record& r, const RecordDatabase& db) -> CellValue { return roomStatusOn(r, db.today(), db); }),
      column("Guest now",
             [](const Record& r, const RecordDatabase& db) -> CellValue {
               // The guest of the first active booking, in table order, that covers today. Empty
               // when the room has none or that booking's guest is not found.
               const Record* booking = roomBookingOn(r, db.today(), db);
               const Record* guest = booking ? db.recordById("guests", readText(*booking, "guest")) : nullptr;
               return guest ? readText(*guest, "name") : std::string();
             }),
      column("Nights sold this month",
             [](const Record& r, const RecordDatabase& db) -> CellValue {
               return std::int64_t{nightsSoldThisMonth(r, db)};
             }),
      housekeepingColumn(),
  };
  // The housekeeping change columns follow the room's housekeeping column, after the booking-based
  // columns.
  for (auto& column : housekeepingChangeColumns()) c.computed.push_back(std::move(column));
  c.actions = roomActions();
  c.listFilters = roomListFilters();
  c.badge = roomBadge;
  c.validator = validateRoom;
  // A room's page lists its bookings with arrivals from today first, then past stays.
  c.referringLists = {ReferringList{"bookings", "room", upcomingStaysFirst}};
  return c;
}

CollectionDef guestsCollection() {
  CollectionDef c;
  c.key = "guests";
  c.pluralLabel = "Guests";
  c.singularLabel = "Guest";
  c.icon = "person";
  c.titleField = "name";
  c.listSorts = guestSorts();
  c.fields = {
      field("name", "Name", FieldType::text, true),
      field("phone", "Phone", FieldType::phone, false, true),
      field("email", "Email", FieldType::email),
      field("idno", "ID card / passport number", FieldType::text, false, true),
      field("nationality", "Nationality", FieldType::text),
      field("address", "Address", FieldType::multiline),
      field("company", "Company", FieldType::text),
      field("notes", "Preferences", FieldType::text),
  };
  c.computed = {
      column("Stays",
             [](const Record& r, const RecordDatabase& db) -> CellValue {
               return std::int64_t{guestStays(r, db)};
             }),
      column("Total spent",
             [](const Record& r, const RecordDatabase& db) -> CellValue { return guestTotalSpent(r, db); }, true),
  };
  // A guest's page lists their bookings from the latest arrival back.
  c.referringLists = {ReferringList{"bookings", "guest", newestStayFirst}};
  return c;
}

CollectionDef chargesCollection() {
  CollectionDef c;
  c.key = "charges";
  c.pluralLabel = "Extra charges";
  c.singularLabel = "Charge";
  c.icon = "room_service";
  c.titleField = "description";
  // Charges are reached only through their booking: they stay out of navigation, and parentField
  // ties each one to a booking.
  c.inNavigation = false;
  c.parentField = "booking";
  c.fields = {
      refField("booking", "Booking", "bookings", true, false),
      withDefault(field("date", "Date", FieldType::date, true, true), "today"),
      field("description", "Description", FieldType::text, true),
      choiceField("category", "Category",
                  {"Food", "Minibar", "Laundry", "Transport", "Extra bed", "Late check-out", "Other"}, true, "Food"),
      field("amount", "Amount", FieldType::money, true, true),
  };
  return c;
}

CollectionDef paymentsCollection() {
  CollectionDef c;
  c.key = "payments";
  c.pluralLabel = "Payments";
  c.singularLabel = "Payment";
  c.icon = "payments";
  // The same prefix the desk passes when it inserts a payment from the payment form.
  c.numberPrefix = "RCT-";
  c.inNavigation = false;
  c.parentField = "booking";
  c.fields = {
      refField("booking", "Booking", "bookings", true, false),
      withDefault(field("date", "Date", FieldType::date, true, true), "today"),
      field("amount", "Amount", FieldType::money, true, true),
      choiceField("method", "Method", {"Cash", "Card", "Bank transfer", "Mobile wallet", "OTA collected"}, true,
                  "Cash"),
      field("ref", "Reference", FieldType::text),
  };
  return c;
}

// A booking that is not active, or whose dates are unreadable or not in order, never clashes. The
// booking itself need not be stored.
const Record* clashingBooking(const Record& booking, const RecordDatabase& database) {
  auto in = readDate(booking, "in");
  auto out = readDate(booking, "out");
  // Only a live stay can collide; cancelled, no-show and past stays never hold a room.
  if (!isActiveBooking(booking) || !in || !out || !(*in < *out)) return nullptr;
  // Rooms are matched by the booking's room text, and each stored booking with that text is
  // checked in table order.
  for (const Record* other : bookingsOfRoom(readText(booking, "room"), database)) {
    // Skipping the same id stops an edited booking from clashing with its own stored copy.
    if (other->id == booking.id || !isActiveBooking(*other)) continue;
    auto otherIn = readDate(*other, "in");
    auto otherOut = readDate(*other, "out");
    if (!otherIn || !otherOut) continue;
    // Half-open stays: leaving on a day and arriving on the same day do not collide.
    if (*otherIn < *out && *in < *otherOut) return other;
  }
  return nullptr;
}

std::optional<std::string> validateBooking(const Record& booking, const RecordDatabase& database) {
  auto in = readDate(booking, "in");
  auto out = readDate(booking, "out");
  // Equal dates are rejected too: in and out both on the 5th fail. When either date is unreadable,
  // this check is skipped.
  if (in && out && !(*in < *out)) return "Check-out must be after check-in.";
  if (const Record* other = clashingBooking(booking, database))
    return "This room is already booked for these dates (" + readText(*other, "number") +
           "). Choose another room or other dates.";
  return std::nullopt;
}

// Only the number is checked. A blank number is not compared, so any number of rooms without one
// pass.
std::optional<std::string> validateRoom(const Record& room, const RecordDatabase& database) {
  // Rooms are found by their number everywhere (reports, import matching), so two rooms may
  // not share one; numbers that differ only in letter case or spaces around them count as one,
  // with the same lower-casing an import matches references by.
  auto key = [](const std::string& text) { return lowerText(trimWhiteSpace(text)); };
  // Example: " 101 " and "101", or "A1" and "a1", give the same key and count as a clash.
  const std::string number = key(readText(room, "number"));
  if (number.empty()) return std::nullopt;
  // Checks every other room on each validation, so the cost grows with the number of rooms.
  for (const Record& other : database.table("rooms"))
    if (other.id != room.id && key(readText(other, "number")) == number)
      return "Another room already has this number. Give each room its own number.";
  return std::nullopt;
}

std::optional<BadgeValue> bookingBadge(const Record& booking, const RecordDatabase& database) {
  std::string status = readText(booking, "status");
  if (status == statusCheckedIn) return BadgeValue{"In house", colours::green};
  // A reserved booking is "Arriving today" only when its readable check-in date is today; an
  // unreadable date leaves it plain "Reserved".
  if (status == statusReserved) {
    auto in = readDate(booking, "in");
    if (in && *in == database.today()) return BadgeValue{"Arriving today", colours::orange};
    return BadgeValue{"Reserved", colours::blue};
  }
  if (status == statusCheckedOut) return BadgeValue{"Checked out", colours::grey};
  // Cancelled, no-show and any other status text are shown under their own text in red.
  return BadgeValue{status, colours::red};
}

std::optional<BadgeValue> roomBadge(const Record& room, const RecordDatabase& database) {
  std::string status = roomStatusOn(room, database.today(), database);
  // "Available" and any status not named below stay green.
  Colour colour = colours::green;
  if (status == "Occupied") colour = colours::red;
  else if (status == "Reserved") colour = colours::orange;
  else if (status == "Out of service") colour = colours::grey;
  return BadgeValue{status, colour};
}

std::optional<ReminderMessage> bookingConfirmationMessage(const Record& booking, const RecordDatabase& database,
                                                          const MoneyFormat& format) {
  const Record* guest = database.recordById("guests", readText(booking, "guest"));
  // Without a found guest there is no one to address and no phone to send to, so no message is
  // made.
  if (!guest) return std::nullopt;
  const Record* room = database.recordById("rooms", readText(booking, "room"));
  const auto& settings = database.settings();
  // A business name is read only when settings contain one; otherwise the name is empty and is
  // left out of the sentence.
  std::string business = settings.contains("business") ? valueText(settings["business"]) : std::string();
  business = std::string(trimWhiteSpace(business));
  BookingFigures f = bookingFigures(booking, database);
  std::string text = "Dear " + readText(*guest, "name") + ", your booking " + readText(booking, "number") +
                     // Never "at  is confirmed": without a business name the sentence goes without it.
                     (business.empty() ? std::string() : " at " + business) + " is confirmed: room " + (room ? readText(*room, "number") : std::string()) + ", " +
                     formatDate(readDate(booking, "in")) + " to " + formatDate(readDate(booking, "out")) + " (" +
                     englishPlural("{n} nights", "{n} night", f.nights) + "). Total " + formatMoney(format, f.total) +
                     ". We look forward to welcoming you.";
  // The guest's phone text is the recipient.
  return ReminderMessage{readText(*guest, "phone"), std::move(text)};
}

AppDefinition buildHotelDefinition() {
  AppDefinition d;
  d.id = "lodgera-stays";
  d.name = "Lodgera";
  d.tagline =
      "Rooms, bookings, check-in and check-out, guest folios with extras and payments, occupancy and revenue for "
      "hotels and guesthouses.";
  d.icon = "hotel";
  d.defaultCurrency = "Rs";
  // Built fresh on each call, in the order the app lists them.
  d.collections = {bookingsCollection(), roomsCollection(), guestsCollection(), chargesCollection(),
                   paymentsCollection()};
  d.tiles = hotelTiles();
  d.lists = hotelLists();
  d.charts = hotelCharts();
  d.reports = hotelReports();
  d.board = roomBoard();
  d.seeder = seedSampleData;
  return d;
}

}  // namespace lodgera
