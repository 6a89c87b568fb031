/*
 * Keeps each room's housekeeping state (clean, dirty or inspected) as stored text members of the
 * room record, together with who made the last change and when. setHousekeeping is the room
 * action: it asks for the new state and a name, prefilled with the likely next state and the last
 * name, and upserts a copy of the stored room. markBookingRoomDirty sets the state to dirty
 * without asking. housekeepingReport combines the stored state with today's bookings to list
 * departures, stay-overs and dirty rooms. The list column, filters and change columns read the
 * same members, and a missing or unknown state reads as clean.
 */
#include "hotel/housekeeping.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/action_context.h"
#include "core/formatting.h"
#include "core/record_database.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_colours.h"

namespace lodgera {

namespace {

// Stored members of a room; none of them is a form field, so editing a room keeps them.
constexpr const char* stateKey = "housekeeping";
// Holds the name given with the last change, empty when none was entered.
constexpr const char* byKey = "hkby";
// Holds the change time as the day's date text, a space and the local "HH:MM".
constexpr const char* atKey = "hkat";

// This order sets both the dialog's choices and the order of the list filters.
constexpr HousekeepingState allStates[] = {HousekeepingState::clean, HousekeepingState::dirty,
                                           HousekeepingState::inspected};

std::string clockTime(const Clock& clock) {
  // The clock gives microseconds; whole seconds are converted to local time with the POSIX
  // localtime_r.
  std::time_t seconds = static_cast<std::time_t>(clock.nowMicros() / 1'000'000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char buf[8];
  // "HH:MM" is five characters plus the terminator, which fits the eight-byte buffer.
  std::snprintf(buf, sizeof buf, "%02d:%02d", local.tm_hour, local.tm_min);
  return buf;
}

// Clean falls through to green after the switch.
Colour stateColour(HousekeepingState state) {
  switch (state) {
    case HousekeepingState::dirty: return colours::orange;
    case HousekeepingState::inspected: return colours::blue;
    case HousekeepingState::clean: break;
  }
  return colours::green;
}

// What the desk most often does next: a dirty room gets cleaned, a clean one inspected.
HousekeepingState nextState(HousekeepingState state) {
  // Only a dirty room suggests clean; both clean and inspected rooms suggest inspected.
  return state == HousekeepingState::dirty ? HousekeepingState::clean : HousekeepingState::inspected;
}

// Matches the exact display text of a state, so any other text, including an empty one, gives
// nothing.
std::optional<HousekeepingState> stateOfText(const std::string& text) {
  for (HousekeepingState s : allStates)
    if (text == housekeepingText(s)) return s;
  return std::nullopt;
}

ActionOutcome setHousekeeping(ActionContext& ctx) {
  const Record& shown = ctx.record();
  // Starts from the stored record when there is one, so the upsert writes the stored fields plus
  // the new members; the shown record is used only when none is stored.
  const Record* stored = ctx.database().recordById(shown.collection, shown.id);
  Record room = stored ? *stored : shown;

  FieldDef state;
  state.key = stateKey;
  state.label = "Housekeeping";
  state.type = FieldType::choice;
  for (HousekeepingState s : allStates) state.choices.push_back(housekeepingText(s));
  FieldDef by;
  by.key = byKey;
  by.label = "Done by";
  by.type = FieldType::text;

  Json initial = Json::object();
  initial[stateKey] = housekeepingText(nextState(roomHousekeeping(room)));
  // The same person usually marks several rooms in a row.
  if (auto last = lastHousekeepingChange(room); last && !last->by.empty()) initial[byKey] = last->by;
  auto entered = ctx.askValues("Housekeeping", {state, by}, initial, "Save");
  // A cancelled dialog returns an empty outcome and saves nothing.
  if (!entered) return {};
  auto chosen = stateOfText(entered->contains(stateKey) ? valueText((*entered)[stateKey]) : std::string());
  // An empty or unrecognised choice also saves nothing.
  if (!chosen) return {};
  std::string who = entered->contains(byKey) ? valueText((*entered)[byKey]) : std::string();
  setRoomHousekeeping(room, *chosen, who, ctx.database().clock());
  ctx.database().upsert(std::move(room));
  return ActionOutcome{true, std::nullopt, std::nullopt};
}

// The departure or stay-over that makes the room due today, with its guest's booking.
struct RoomDuty {
  const char* task = nullptr;
  const Record* booking = nullptr;
};

// A departure returns at once, while only the first stay-over found is kept. A checked-in guest
// whose check-out day is today or already past, or a checked-out booking leaving today, is a
// departure. A checked-in guest with arrival before today and departure after it is a stay-over.
// For a stay from Monday to Wednesday, Tuesday gives a stay-over and Wednesday a departure.
RoomDuty dutyToday(const Record& room, const RecordDatabase& database) {
  const Date today = database.today();
  RoomDuty stayOver;
  for (const Record* b : bookingsOfRoom(room.id, database)) {
    const std::string status = readText(*b, "status");
    auto in = readDate(*b, "in");
    auto out = readDate(*b, "out");
    // Bookings missing either date never set a duty.
    if (!in || !out) continue;
    const bool inHouse = status == statusCheckedIn;
    // A guest past their check-out day who has not left is still today's departure.
    if ((inHouse && !(today < *out)) || (status == statusCheckedOut && *out == today))
      return RoomDuty{"Departure", b};
    if (inHouse && *in < today && today < *out && !stayOver.task) stayOver = RoomDuty{"Stay-over", b};
  }
  return stayOver;
}

std::string guestName(const Record* booking, const RecordDatabase& database) {
  if (!booking) return {};
  const Record* guest = database.recordById("guests", readText(*booking, "guest"));
  return guest ? readText(*guest, "name") : std::string();
}

// The guest arriving in the room today: a cleaned room is wanted before they come.
const Record* arrivalToday(const Record& room, const RecordDatabase& database) {
  for (const Record* b : bookingsOfRoom(room.id, database)) {
    auto in = readDate(*b, "in");
    if (readText(*b, "status") == statusReserved && in && *in == database.today()) return b;
  }
  return nullptr;
}

}  // namespace

const char* housekeepingText(HousekeepingState state) {
  switch (state) {
    case HousekeepingState::dirty: return housekeepingDirty;
    case HousekeepingState::inspected: return housekeepingInspected;
    case HousekeepingState::clean: break;
  }
  return housekeepingClean;
}

HousekeepingState roomHousekeeping(const Record& room) {
  const Json& v = room.value(stateKey);
  // A room never marked, or whose member is not text, reads as clean, and unknown text does too.
  if (!v.is_string()) return HousekeepingState::clean;
  return stateOfText(v.get_ref<const std::string&>()).value_or(HousekeepingState::clean);
}

std::optional<HousekeepingChange> lastHousekeepingChange(const Record& room) {
  std::string at = readText(room, atKey);
  // With no change time stored there is no change to report, even if a name is present.
  if (at.empty()) return std::nullopt;
  return HousekeepingChange{readText(room, byKey), std::move(at)};
}

// The name is always written, so an empty name clears the previous one; the date comes from the
// clock's today and the time from its current instant.
void setRoomHousekeeping(Record& room, HousekeepingState state, const std::string& by, const Clock& clock) {
  room.set(stateKey, housekeepingText(state));
  room.set(byKey, by);
  room.set(atKey, dateText(clock.today()) + " " + clockTime(clock));
}

// If the booking's room is not stored, nothing is changed; otherwise the room is marked dirty with
// no name.
void markBookingRoomDirty(const Record& booking, RecordDatabase& database) {
  const Record* stored = database.recordById("rooms", readText(booking, "room"));
  if (!stored) return;
  Record room = *stored;
  setRoomHousekeeping(room, HousekeepingState::dirty, "", database.clock());
  database.upsert(std::move(room));
}

// Only rooms in service are listed. A room appears when it has a departure or stay-over today, or
// when it is dirty; a clean or inspected room with no duty today is left out.
ReportTable housekeepingReport(const RecordDatabase& database) {
  ReportTable table;
  table.columns = {"Room", "Room type", "Task", "Housekeeping", "Guest", "Arriving today"};
  std::vector<std::pair<std::string, const Record*>> rooms;
  for (const auto& room : database.table("rooms"))
    if (!roomOutOfService(room)) rooms.emplace_back(readText(room, "number"), &room);
  // Character-code order, as in the availability report, so both lists walk the floors alike.
  std::stable_sort(rooms.begin(), rooms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [number, room] : rooms) {
    const HousekeepingState state = roomHousekeeping(*room);
    RoomDuty duty = dutyToday(*room, database);
    if (!duty.task) {
      if (state != HousekeepingState::dirty) continue;
      duty.task = "Dirty room";
    }
    // The guest comes from the duty's booking, so a room listed only for being dirty shows an
    // empty guest; the last column names whoever arrives today.
    table.rows.push_back({number, readText(*room, "type"), std::string(duty.task), std::string(housekeepingText(state)),
                          guestName(duty.booking, database), guestName(arrivalToday(*room, database), database)});
  }
  return table;
}

std::vector<RecordAction> roomActions() {
  // The action is offered on every room, with no condition.
  return {RecordAction{"Housekeeping", "cleaning_services", [](const Record&, const RecordDatabase&) { return true; },
                       setHousekeeping}};
}

ListFilterMenu roomListFilters() {
  // One filter per state in allStates order, each matching the state as roomHousekeeping reads it,
  // so unmarked rooms fall under clean.
  ListFilterMenu menu{"Housekeeping", "All rooms", {}};
  for (HousekeepingState s : allStates)
    menu.filters.push_back(
        ListFilter{housekeepingText(s), [s](const Record& room, const RecordDatabase&) { return roomHousekeeping(room) == s; }});
  return menu;
}

ComputedColumn housekeepingColumn() {
  ComputedColumn c;
  c.label = "Housekeeping";
  c.showInList = true;
  c.compute = [](const Record& room, const RecordDatabase&) -> CellValue {
    return std::string(housekeepingText(roomHousekeeping(room)));
  };
  // Colour follows the same state as the text: orange for dirty, blue for inspected and green for
  // clean.
  c.colour = [](const Record& room, const RecordDatabase&) -> std::optional<Colour> {
    return stateColour(roomHousekeeping(room));
  };
  return c;
}

std::vector<ComputedColumn> housekeepingChangeColumns() {
  // The stored texts as they are: a time and a name are data, never translated.
  ComputedColumn when;
  when.label = "Housekeeping changed";
  when.compute = [](const Record& room, const RecordDatabase&) -> CellValue {
    auto change = lastHousekeepingChange(room);
    // A room without a recorded change time gets an empty cell.
    return change ? CellValue(change->at) : CellValue(std::monostate{});
  };
  ComputedColumn by;
  by.label = "Housekeeping changed by";
  by.compute = [](const Record& room, const RecordDatabase&) -> CellValue {
    auto change = lastHousekeepingChange(room);
    // An empty stored name gives an empty cell rather than an empty text.
    return change && !change->by.empty() ? CellValue(change->by) : CellValue(std::monostate{});
  };
  return {std::move(when), std::move(by)};
}

}  // namespace lodgera
