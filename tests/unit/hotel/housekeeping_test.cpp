#include "hotel/housekeeping.h"
#include "hotel/hotel_reports.h"
#include "hotel_fixture.h"
#include "scripted_context.h"

namespace lodgera::testing {
namespace {

using Housekeeping = HotelFixture;

// A booking of the room, as check-out hands it over.
Record departureFrom(const Record& room) {
  Record booking;
  booking.collection = "bookings";
  booking.fields = Json{{"room", room.id}};
  return booking;
}

// Rooms from older files and peers carry no state; anything this version does not write reads
// as clean rather than failing or hiding the room.
TEST_F(Housekeeping, StoredStatesReadAsWrittenAndAnythingElseAsClean) {
  struct Case {
    const char* name;
    Json stored;  // null: the member is absent
    HousekeepingState state;
  } cases[] = {
      {"absent", nullptr, HousekeepingState::clean},
      {"dirty", "Dirty", HousekeepingState::dirty},
      {"inspected", "Inspected", HousekeepingState::inspected},
      {"clean", "Clean", HousekeepingState::clean},
      {"other letter case", "dirty", HousekeepingState::clean},
      {"unknown word", "Out of order", HousekeepingState::clean},
      {"number", 2, HousekeepingState::clean},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Record r = room("101");
    if (!c.stored.is_null()) r.set("housekeeping", c.stored);
    EXPECT_EQ(roomHousekeeping(r), c.state);
  }
}

TEST_F(Housekeeping, TheRoomActionAsksForTheStateAndWhoAndStampsTheTime) {
  const RecordAction& act = definition.collection("rooms").actions.at(0);
  EXPECT_EQ(act.label, "Housekeeping");
  Record r = room("101");
  r.set("floor", "1");
  db.upsert(r);
  markBookingRoomDirty(departureFrom(r), db);

  ScriptedContext ctx(db, stored(r));
  ctx.answers = {Json{{"housekeeping", "Clean"}, {"hkby", "Sana"}}};
  ASSERT_TRUE(act.run(ctx).changed);
  ASSERT_EQ(ctx.asked.size(), 1u);
  // A dirty room is offered as cleaned, and nobody was named before.
  EXPECT_EQ(ctx.asked[0].initial, (Json{{"housekeeping", "Clean"}}));
  EXPECT_EQ(ctx.asked[0].fieldKeys, (std::vector<std::string>{"housekeeping", "hkby"}));
  EXPECT_EQ(roomHousekeeping(stored(r)), HousekeepingState::clean);
  EXPECT_EQ(lastHousekeepingChange(stored(r))->by, "Sana");
  EXPECT_EQ(readText(stored(r), "floor"), "1");

  // Next time the clean room is offered as inspected, by the same person; leaving the form
  // changes nothing.
  ScriptedContext again(db, stored(r));
  again.answers = {std::nullopt};
  EXPECT_FALSE(act.run(again).changed);
  EXPECT_EQ(again.asked[0].initial, (Json{{"housekeeping", "Inspected"}, {"hkby", "Sana"}}));
  EXPECT_EQ(roomHousekeeping(stored(r)), HousekeepingState::clean);
}

TEST_F(Housekeeping, ListFilterKeepsTheRoomsInOneState) {
  const ListFilterMenu& menu = *definition.collection("rooms").listFilters;
  Record clean = room("101"), dirty = room("102"), old = room("103");
  dirty.set("housekeeping", "Dirty");
  db.upsert(dirty);
  std::vector<std::string> labels;
  for (const auto& f : menu.filters) labels.push_back(f.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Clean", "Dirty", "Inspected"}));
  EXPECT_TRUE(menu.filters[0].keep(old, db));
  EXPECT_TRUE(menu.filters[0].keep(clean, db));
  EXPECT_FALSE(menu.filters[0].keep(stored(dirty), db));
  EXPECT_TRUE(menu.filters[1].keep(stored(dirty), db));
  EXPECT_EQ(std::get<std::string>(computed("rooms", "Housekeeping").compute(stored(dirty), db)), "Dirty");
}

TEST_F(Housekeeping, ReportListsDeparturesStayOversAndDirtyRoomsToday) {
  Record ana = guest("Ana"), ben = guest("Ben"), cy = guest("Cy"), dee = guest("Dee"), eve = guest("Eve"),
         fay = guest("Fay");
  auto stay = [&](const Record& r, const Record& g, const char* status, int in, int nights) {
    booking(r, status, in, nights, 100, Json{{"guest", g.id}});
  };
  Record leaving = room("101"), left = room("102"), staying = room("103"), overdue = room("104"),
         arriving = room("105"), dirty = room("106"), closed = room("107"), arrivedToday = room("108"),
         reserved = room("109");
  stay(leaving, ana, "Checked in", -2, 2);  // leaves today
  stay(leaving, fay, "Reserved", 0, 3);     // and the next guest comes today
  stay(left, ben, "Checked out", -3, 3);    // already gone today
  markBookingRoomDirty(departureFrom(left), db);
  stay(staying, cy, "Checked in", -1, 3);
  stay(overdue, dee, "Checked in", -3, 2);  // should have left yesterday
  stay(arriving, eve, "Reserved", 0, 2);
  Record d = stored(dirty);
  d.set("housekeeping", "Dirty");
  db.upsert(d);
  Record c = stored(closed);
  c.set("housekeeping", "Dirty");
  c.set("closed", true);
  db.upsert(c);
  stay(arrivedToday, eve, "Checked in", 0, 2);
  stay(reserved, cy, "Reserved", -1, 3);  // never came: nothing to clean

  ReportTable t = housekeepingReport(db);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Room", "Room type", "Task", "Housekeeping", "Guest", "Arriving today"}));
  using Row = std::vector<CellValue>;
  auto row = [](const char* number, const char* task, const char* state, const char* guestName, const char* arrival) {
    return Row{std::string(number), std::string("Double"), std::string(task), std::string(state),
               std::string(guestName), std::string(arrival)};
  };
  std::vector<Row> expected{
      row("101", "Departure", "Clean", "Ana", "Fay"),
      row("102", "Departure", "Dirty", "Ben", ""),
      row("103", "Stay-over", "Clean", "Cy", ""),
      row("104", "Departure", "Clean", "Dee", ""),
      row("106", "Dirty room", "Dirty", "", ""),
  };
  EXPECT_EQ(t.rows, expected);

  // It is one of the reports, so it prints and exports as they do.
  bool listed = false;
  for (const auto& r : hotelReports()) listed = listed || r.title == "Housekeeping";
  EXPECT_TRUE(listed);
}

}  // namespace
}  // namespace lodgera::testing
