#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/definition.h"

namespace lodgera {

class Clock;
class RecordDatabase;

// Where a room stands between two stays.
enum class HousekeepingState { clean, dirty, inspected };

// The stored texts, compared exactly.
inline constexpr const char* housekeepingClean = "Clean";
inline constexpr const char* housekeepingDirty = "Dirty";
inline constexpr const char* housekeepingInspected = "Inspected";

// The room's state. Rooms written before housekeeping was kept (older files, older peers)
// have none and read as clean, and so does a text this version does not know.
HousekeepingState roomHousekeeping(const Record& room);
const char* housekeepingText(HousekeepingState state);

// Who set the state last ("" when nobody was named, as at check-out) and when, as local
// "YYYY-MM-DD HH:MM"; nothing when the room's state was never changed.
struct HousekeepingChange {
  std::string by;
  std::string at;
};
std::optional<HousekeepingChange> lastHousekeepingChange(const Record& room);

// Sets the state with who and when (now, by the clock). Only the three housekeeping fields
// of the record change; the caller stores it.
void setRoomHousekeeping(Record& room, HousekeepingState state, const std::string& by, const Clock& clock);

// The stored room of the booking marked dirty (a departure leaves it to be cleaned); nothing
// happens when the room no longer exists.
void markBookingRoomDirty(const Record& booking, RecordDatabase& database);

// Rooms to clean today, in character-code order of their number: departures (a stay that
// ends today, or a guest still in after their check-out day), stay-overs (a guest in house
// who stays on) and rooms left dirty. Out-of-service rooms are left out.
ReportTable housekeepingReport(const RecordDatabase& database);

// The room page's "Housekeeping" action: asks for the state and who set it.
std::vector<RecordAction> roomActions();
// The rooms list's drop-down: every room, or those in one state.
ListFilterMenu roomListFilters();
// The rooms list's column: the state, coloured.
ComputedColumn housekeepingColumn();
// The room page's figures of the last change: when ("YYYY-MM-DD HH:MM") and by whom, when named.
std::vector<ComputedColumn> housekeepingChangeColumns();

}  // namespace lodgera
