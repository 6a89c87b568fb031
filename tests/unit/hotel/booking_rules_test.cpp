/*
 * Checks the hotel rules on the fixture's database, whose clock puts today at 2025-03-10. The
 * reminder dates below bear this out: an offset of −5 prints as 05 Mar. The tests cover a
 * booking's figures, which days a stay covers, what the booking validator refuses, the badges for
 * bookings and rooms, the computed columns on rooms and guests, the confirmation message, and
 * room-number uniqueness. Most tests add records through the fixture's helpers and then ask the
 * collection definitions for their results. Some tests open a fresh RecordDatabase on the same
 * clock so that records from other cases cannot affect the result.
 */
#include "core/formatting.h"
#include "hotel/booking_figures.h"
#include "hotel/hotel_colours.h"
#include "hotel_fixture.h"

namespace lodgera::testing {
namespace {

using BookingRules = HotelFixture;

// Worked example for the first case: 3 nights × 100 = 300, less the 20 discount gives 280. Tax of
// 10 is a percentage, so 28. The total is 280 + 28 + the 15 extra = 323. The fourth case shows
// that tax also applies to a negative room total: −50 gives −5.
TEST_F(BookingRules, FiguresFollowNightsRateDiscountTaxAndChildren) {
  Record r = room("101");
  struct Case {
    const char* name;
    Json fields;
    std::vector<Json> charges;
    int nights;
    // Whole-number amounts read as exact doubles, so EXPECT_DOUBLE_EQ compares them tightly.
    double roomCharges, tax, total;
  } cases[] = {
      {"three nights with discount, tax and an extra",
       Json{{"in", "2025-03-10"}, {"out", "2025-03-13"}, {"rate", 100}, {"discount", 20}, {"tax", 10}}, {15}, 3, 280,
       28, 323},
      {"check-out on check-in day counts one night", Json{{"in", "2025-03-10"}, {"out", "2025-03-10"}, {"rate", 100}},
       {}, 1, 100, 0, 100},
      {"missing check-out leaves only the discount", Json{{"in", "2025-03-10"}, {"rate", 100}, {"discount", 30}}, {}, 0,
       -30, 0, -30},
      {"discount above the room total goes negative",
       Json{{"in", "2025-03-10"}, {"out", "2025-03-11"}, {"rate", 100}, {"discount", 150}, {"tax", 10}}, {}, 1, -50, -5,
       -55},
      {"amounts stored as text count, grouped text counts 0",
       Json{{"in", "2025-03-10"}, {"out", "2025-03-11"}, {"rate", " 100 "}}, {"1500", "1,500"}, 1, 100, 0, 1600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json fields = c.fields;
    // Each case gets the room and an active status, so only the dates and amounts vary between
    // cases.
    fields["room"] = r.id;
    fields["status"] = "Reserved";
    Record b = db.insert("bookings", fields, std::string("BKG-"));
    // The last case's "1,500" is a grouped text and counts as 0, so its total is 100 + 1500 =
    // 1600.
    for (const auto& amount : c.charges) charge(b, amount);
    // Every case is paid 40, so the expected balance is the total less 40, even when that goes
    // further negative.
    payment(b, 40);
    BookingFigures f = bookingFigures(b, db);
    EXPECT_EQ(f.nights, c.nights);
    // The Nights computed column must agree with bookingFigures, including the 0 given for a
    // missing check-out.
    EXPECT_EQ(std::get<std::int64_t>(computed("bookings", "Nights").compute(b, db)), c.nights);
    EXPECT_DOUBLE_EQ(f.roomCharges, c.roomCharges);
    EXPECT_DOUBLE_EQ(f.tax, c.tax);
    EXPECT_DOUBLE_EQ(f.total, c.total);
    EXPECT_DOUBLE_EQ(f.paid, 40);
    EXPECT_DOUBLE_EQ(f.balanceDue, c.total - 40);
  }
}

// A stay covers the days from check-in up to, but not including, check-out: the 10th to the 12th
// for a 10th–13th stay.
TEST_F(BookingRules, StaysAreHalfOpenWithAtLeastOneNight) {
  Record stay;
  stay.fields = Json{{"in", "2025-03-10"}, {"out", "2025-03-13"}};
  EXPECT_FALSE(bookingCovers(stay, day(2025, 3, 9)));
  EXPECT_TRUE(bookingCovers(stay, day(2025, 3, 10)));
  EXPECT_TRUE(bookingCovers(stay, day(2025, 3, 12)));
  EXPECT_FALSE(bookingCovers(stay, day(2025, 3, 13)));

  Record sameDay;
  sameDay.fields = Json{{"in", "2025-03-10"}, {"out", "2025-03-10"}};
  // A same-day stay still covers its arrival day, which is the one-night minimum.
  EXPECT_TRUE(bookingCovers(sameDay, day(2025, 3, 10)));
  EXPECT_FALSE(bookingCovers(sameDay, day(2025, 3, 11)));

  Record undated;
  undated.fields = Json{{"in", "2025-03-10"}, {"out", "soon"}};
  // When check-out cannot be read as a date, the stay covers no day at all, not even its check-in
  // day.
  EXPECT_FALSE(bookingCovers(undated, day(2025, 3, 10)));
}

// The dates check comes before any status check: a Cancelled booking with backwards dates is still
// refused. Overlaps only matter between active stays, Reserved or Checked in, and stays that
// merely touch at a shared day do not clash.
TEST_F(BookingRules, ValidatorRefusesBackwardsDatesAndOverlapsOnly) {
  const std::string overlapMessage =
      "This room is already booked for these dates (BKG-0001). Choose another room or other dates.";
  const std::string datesMessage = "Check-out must be after check-in.";
  struct Case {
    const char* name;
    const char* existingStatus;  // BKG-0001 in room 101, 10th to 13th ("" for no booking)
    const char* existingOut;
    const char* room;            // of the booking being saved
    const char* in;
    const char* out;
    const char* status;
    std::optional<std::string> expected;
  } cases[] = {
      {"check-out equal to check-in", "", "", "101", "2025-03-10", "2025-03-10", "Reserved", datesMessage},
      {"check-out before check-in", "", "", "101", "2025-03-12", "2025-03-10", "Cancelled", datesMessage},
      {"arrives the day the other leaves", "Reserved", "2025-03-13", "101", "2025-03-13", "2025-03-15", "Reserved",
       std::nullopt},
      {"leaves the day the other arrives", "Checked in", "2025-03-13", "101", "2025-03-08", "2025-03-10", "Reserved",
       std::nullopt},
      {"overlaps by one night", "Reserved", "2025-03-13", "101", "2025-03-12", "2025-03-15", "Reserved",
       overlapMessage},
      {"lies inside a checked-in stay", "Checked in", "2025-03-13", "101", "2025-03-11", "2025-03-12", "Checked in",
       overlapMessage},
      {"other room", "Reserved", "2025-03-13", "102", "2025-03-11", "2025-03-12", "Reserved", std::nullopt},
      {"cancelled stay never blocks", "Cancelled", "2025-03-13", "101", "2025-03-11", "2025-03-12", "Reserved",
       std::nullopt},
      {"checked-out stay never blocks", "Checked out", "2025-03-13", "101", "2025-03-11", "2025-03-12", "Reserved",
       std::nullopt},
      {"no-show never blocks", "No-show", "2025-03-13", "101", "2025-03-11", "2025-03-12", "Reserved", std::nullopt},
      {"cancelled booking is not checked", "Reserved", "2025-03-13", "101", "2025-03-11", "2025-03-12", "Cancelled",
       std::nullopt},
      {"checked-out booking is not checked", "Reserved", "2025-03-13", "101", "2025-03-11", "2025-03-12",
       "Checked out", std::nullopt},
      {"other stay with unreadable check-out", "Reserved", "", "101", "2025-03-11", "2025-03-12", "Reserved",
       std::nullopt},
      // An imported zero-night stay is compared as stored, without its one-night minimum.
      {"other stay of zero nights", "Reserved", "2025-03-10", "101", "2025-03-10", "2025-03-12", "Reserved",
       std::nullopt},
      {"saved booking without check-out", "Reserved", "2025-03-13", "101", "2025-03-11", "", "Reserved",
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordDatabase fresh{clock};
    Record r101 = fresh.insert("rooms", Json{{"number", "101"}});
    fresh.insert("rooms", Json{{"number", "102"}});
    // An empty existingStatus means no booking is stored. Otherwise the one inserted booking is
    // numbered BKG-0001, which is the number the overlap message names.
    if (std::string(c.existingStatus) != "")
      fresh.insert("bookings", Json{{"room", r101.id}, {"in", "2025-03-10"}, {"out", c.existingOut},
                                    {"status", c.existingStatus}},
                   std::string("BKG-"));
    // Room 102 is inserted just above, so the lookup has one result for [0] to take.
    std::string roomId = std::string(c.room) == "101" ? r101.id : fresh.recordsWhere("rooms", "number", "102")[0]->id;
    Record candidate;
    candidate.collection = "bookings";
    // The id "new" matches no stored booking, so the stored stay is compared as another booking.
    candidate.id = "new";
    candidate.fields = Json{{"room", roomId}, {"in", c.in}, {"out", c.out}, {"status", c.status}};
    EXPECT_EQ(validateBooking(candidate, fresh), c.expected);
  }
}

TEST_F(BookingRules, ValidatorLetsABookingBeSavedOverItself) {
  Record r = room("101");
  Record stored = booking(r, "Reserved", 0, 3);
  Record edited = stored;
  edited.set("out", iso(4));
  // The longer stay overlaps its own stored version, yet it passes: the validator leaves out the
  // record with the same id.
  EXPECT_EQ(validateBooking(edited, db), std::nullopt);
}

// inOffset is counted in days from today. A Reserved booking turns orange only on its arrival day;
// one whose arrival has passed shows blue Reserved like a future one. An empty status gives an
// empty red label.
TEST_F(BookingRules, BookingBadgeFollowsStatusAndArrivalDay) {
  Record r = room("101");
  struct Case {
    const char* status;
    int inOffset;
    std::string label;
    Colour colour;
  } cases[] = {
      {"Checked in", -1, "In house", colours::green},  {"Reserved", 0, "Arriving today", colours::orange},
      {"Reserved", 1, "Reserved", colours::blue},      {"Reserved", -1, "Reserved", colours::blue},
      {"Checked out", -3, "Checked out", colours::grey}, {"Cancelled", 0, "Cancelled", colours::red},
      {"No-show", 0, "No-show", colours::red},         {"", 0, "", colours::red},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.inOffset));
    auto badge = definition.collection("bookings").badge(booking(r, c.status, c.inOffset, 2), db);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->label, c.label);
    EXPECT_EQ(badge->colour, c.colour);
  }
}

TEST_F(BookingRules, ArrivingTodayTurnsReservedTheNextDay) {
  Record b = booking(room("101"), "Reserved", 0, 2);
  const auto& badge = definition.collection("bookings").badge;
  EXPECT_EQ(badge(b, db)->label, "Arriving today");
  // The badge reads today from the clock on every call, so moving the clock one day on changes the
  // same stored booking.
  clock.setToday(addDays(clock.today(), 1));
  EXPECT_EQ(badge(b, db)->label, "Reserved");
  EXPECT_EQ(badge(b, db)->colour, colours::blue);
}

TEST_F(BookingRules, BalanceTurnsRedAboveHalfAUnit) {
  const ComputedColumn& balance = computed("bookings", "Balance due");
  struct Case {
    double paid;
    Colour colour;
  } cases[] = {{99.5, colours::green}, {99.49, colours::red}, {100, colours::green}, {150, colours::green}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paid);
    RecordDatabase fresh{clock};
    // The booking has no room or status, and its balance still comes from the in, out and rate
    // fields alone.
    Record b = fresh.insert("bookings", Json{{"in", "2025-03-10"}, {"out", "2025-03-11"}, {"rate", 100}});
    fresh.insert("payments", Json{{"booking", b.id}, {"amount", c.paid}});
    EXPECT_EQ(balance.colour(b, fresh), c.colour);
  }
}

TEST_F(BookingRules, RoomBadgeShowsTodaysStatus) {
  Record occupied = room("101"), reserved = room("102"), free = room("103"), closed = room("104");
  booking(occupied, "Checked in", -1, 3);
  // The room stays Reserved, in orange, even though the arrival day has passed without a check-in.
  booking(reserved, "Reserved", -1, 3);  // arrival passed, still reserved
  booking(free, "Cancelled", 0, 3);
  // The stay ends today, and check-out days are not covered, so neither this booking nor the
  // cancelled one makes the room busy.
  booking(free, "Checked out", -3, 3);  // left this morning
  booking(closed, "Checked in", 0, 2);
  // The closed toggle wins over a stay that is checked in today: the room shows grey Out of
  // service.
  closed.set("closed", true);
  db.upsert(closed);
  struct Case {
    Record room;
    std::string label;
    Colour colour;
  } cases[] = {{occupied, "Occupied", colours::red},
               {reserved, "Reserved", colours::orange},
               {free, "Available", colours::green},
               {closed, "Out of service", colours::grey}};
  for (const auto& c : cases) {
    auto badge = definition.collection("rooms").badge(c.room, db);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->label, c.label);
    EXPECT_EQ(badge->colour, c.colour);
  }
  // A text "true" is not the toggle being on.
  Record textClosed = room("105");
  textClosed.set("closed", "true");
  // Room 105 has no bookings, so only the text-valued toggle could have made it closed.
  EXPECT_EQ(roomStatusOn(textClosed, db.today(), db), "Available");
}

// March is counted because today is in March. The first stay gives the 1st to 3rd, which is 3
// nights. The second covers the 3rd and 4th but adds only the 4th, making 4. The third gives the
// 28th to 31st, making 8. Cancelled, No-show and April days count nothing.
TEST_F(BookingRules, NightsSoldCountEachDayOfThisMonthOnce) {
  Record r = room("101");
  auto add = [&](const char* status, const char* in, const char* out) {
    db.insert("bookings", Json{{"room", r.id}, {"in", in}, {"out", out}, {"status", status}});
  };
  add("Checked out", "2025-02-27", "2025-03-04");  // 1st to 3rd
  add("Checked in", "2025-03-03", "2025-03-05");   // adds the 4th
  add("Reserved", "2025-03-28", "2025-04-02");     // 28th to 31st
  add("Cancelled", "2025-03-15", "2025-03-20");
  add("No-show", "2025-03-21", "2025-03-22");
  add("Reserved", "2025-04-01", "2025-04-03");
  EXPECT_EQ(std::get<std::int64_t>(computed("rooms", "Nights sold this month").compute(r, db)), 8);
  // A room with no bookings sells 0 nights.
  EXPECT_EQ(std::get<std::int64_t>(computed("rooms", "Nights sold this month").compute(room("102"), db)), 0);
}

// Stays counts only Reserved and Checked out, which is 2. Total spent leaves out only the
// Cancelled payment: 100 + 200 + 25 + 10 = 335.
TEST_F(BookingRules, GuestStaysAndSpendingCountDifferentStatuses) {
  Record r = room("101");
  Record g = guest("Ana Costa");
  struct Stay {
    const char* status;
    double paid;
  } stays[] = {{"Reserved", 100}, {"Checked out", 200}, {"Cancelled", 50}, {"No-show", 25}, {"", 10}};
  int offset = 0;
  for (const auto& s : stays) {
    // Arrivals 5 days apart, each stay lasting 2 nights, keep the stays from overlapping one
    // another.
    Record b = booking(r, s.status, offset += 5, 2, 100, Json{{"guest", g.id}});
    payment(b, s.paid);
  }
  // This stay belongs to another guest, so it adds to neither count.
  booking(r, "Checked in", -1, 2, 100, Json{{"guest", "someone else"}});
  EXPECT_EQ(std::get<std::int64_t>(computed("guests", "Stays").compute(g, db)), 2);
  EXPECT_EQ(std::get<double>(computed("guests", "Total spent").compute(g, db)), 335);
}

TEST_F(BookingRules, GuestNowNamesTodaysGuestWhileTheRecordExists) {
  Record r = room("101");
  Record g = guest("Ana Costa");
  // This earlier stay ends today, which is not covered, so only the checked-in stay names a guest.
  booking(r, "Checked out", -5, 5, 100, Json{{"guest", "earlier"}});
  booking(r, "Checked in", 0, 2, 100, Json{{"guest", g.id}});
  const ComputedColumn& guestNow = computed("rooms", "Guest now");
  EXPECT_EQ(std::get<std::string>(guestNow.compute(r, db)), "Ana Costa");
  db.remove(g);
  // Once the guest record is removed, the column gives an empty text rather than the stored id.
  EXPECT_EQ(std::get<std::string>(guestNow.compute(r, db)), "");
}

TEST_F(BookingRules, ConfirmationMessageSpellsOutTheStay) {
  Record r = room("102", 9000);
  Record g = guest("Ana Costa", "+351 912 345 678");
  db.setSettings(Json{{"business", "Casa Azul"}});
  // The stay is 4 nights at 9000, which is 36,000. Money is printed with the "Rs" symbol, 2
  // decimals and grouping. The dates are today −5 (05 Mar) to 09 Mar. This is the first booking in
  // the database, so it is numbered BKG-0001.
  Record b = booking(r, "Reserved", -5, 4, 9000, Json{{"guest", g.id}});
  MoneyFormat format{"Rs", 2};
  auto message = definition.collection("bookings").reminder(b, db, format);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->phone, "+351 912 345 678");
  EXPECT_EQ(message->message,
            "Dear Ana Costa, your booking BKG-0001 at Casa Azul is confirmed: room 102, 05 Mar 2025 to 09 Mar 2025 "
            "(4 nights). Total Rs 36,000.00. We look forward to welcoming you.");

  // Without a business name (none, or only spaces) the sentence goes without "at ...".
  db.remove(r);
  for (Json settings : {Json::object(), Json{{"business", " \t"}}}) {
    db.setSettings(settings);
    EXPECT_EQ(definition.collection("bookings").reminder(b, db, format)->message,
              "Dear Ana Costa, your booking BKG-0001 is confirmed: room , 05 Mar 2025 to 09 Mar 2025 "
              "(4 nights). Total Rs 36,000.00. We look forward to welcoming you.");
  }
  // The Record copy r keeps its id after removal, so the new booking still refers to the removed
  // room.
  Record single = booking(r, "Reserved", 0, 1, 9000, Json{{"guest", g.id}});
  // A single night is written in the singular.
  EXPECT_NE(definition.collection("bookings").reminder(single, db, format)->message.find("(1 night). Total"),
            std::string::npos);
  db.remove(g);
  // Without the guest there is no one to address, so no reminder is made at all.
  EXPECT_FALSE(definition.collection("bookings").reminder(b, db, format));
}

}  // namespace
}  // namespace lodgera::testing

namespace lodgera::testing {
namespace {

// Rooms are found by number everywhere, so a second room with the same number is refused.
TEST_F(BookingRules, ARoomNumberBelongsToOneRoom) {
  // The clash check trims spaces and ignores letter case, which is why " 101 " and "a2" are
  // refused. It compares whole numbers, not prefixes, so "1010" passes. An empty number is not
  // refused by this rule.
  Record first = room("101");
  room("A2");
  const auto& validate = definition.collection("rooms").validator;
  ASSERT_TRUE(validate);
  struct Case {
    const char* number;
    bool refused;
  } cases[] = {{"101", true}, {" 101 ", true}, {"a2", true}, {"102", false}, {"1010", false}, {"", false}};
  for (const auto& c : cases) {
    Record candidate;
    candidate.collection = "rooms";
    candidate.id = "new";
    candidate.fields = Json{{"number", c.number}, {"type", "Single"}, {"rate", 90}};
    EXPECT_EQ(validate(candidate, db).has_value(), c.refused) << '"' << c.number << '"';
  }
  // Saving a room again under its own number is no clash.
  EXPECT_FALSE(validate(first, db).has_value());
}

}  // namespace
}  // namespace lodgera::testing
