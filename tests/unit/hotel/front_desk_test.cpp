/*
 * Exercises the bookings collection's desk actions and the dashboard tiles and lists through
 * HotelFixture. The FrontDesk fixture finds actions by label, runs them with a ScriptedContext,
 * and lists which actions a booking shows. The context replays queued form answers and yes/no
 * answers while recording each form and question it was given. Tests that expect a refusal to
 * leave no trace first clear the dirty set with takeDirty, then expect it to be empty after the
 * run.
 */
#include <algorithm>
#include <deque>

#include "core/action_context.h"
#include "core/formatting.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "hotel/booking_figures.h"
#include "hotel/housekeeping.h"
#include "hotel_fixture.h"
#include "scripted_context.h"

namespace lodgera::testing {
namespace {

class FrontDesk : public HotelFixture {
 protected:
  // Throws when no action has the label, so a mistyped label fails the test instead of reading a
  // bad reference.
  const RecordAction& action(const std::string& label) {
    for (const auto& a : definition.collection("bookings").actions)
      if (a.label == label) return a;
    throw std::logic_error("no action " + label);
  }
  // Without ctx, a local context with no queued answers is used. That suits only runs that are
  // expected to ask nothing.
  ActionOutcome run(const std::string& label, const Record& booking, ScriptedContext* ctx = nullptr) {
    ScriptedContext local(db, booking);
    return action(label).run(ctx ? *ctx : local);
  }
  // Returns labels in the collection's declared order, so each expected list below follows that
  // order.
  std::vector<std::string> visible(const Record& booking) {
    std::vector<std::string> out;
    for (const auto& a : definition.collection("bookings").actions)
      if (a.visibleWhen(booking, db)) out.push_back(a.label);
    return out;
  }
};

TEST_F(FrontDesk, ActionsShowByStatusAndBalance) {
  using Labels = std::vector<std::string>;
  struct Case {
    const char* status;
    double paid;  // of a total of 100
    Labels expected;
  } cases[] = {
      {"Reserved", 100, {"Check in", "Add charge"}},
      {"Reserved", 0, {"Check in", "Add charge", "Receive payment"}},
      {"Checked in", 99.5, {"Add charge", "Check out"}},
      {"Checked in", 0, {"Add charge", "Receive payment", "Check out"}},
      {"Checked out", 100, {}},
      {"Checked out", 99, {}},  // settled through its payments list, not as a desk action
      {"Cancelled", 200, {}},
      {"Cancelled", 0, {}},
      {"No-show", 100, {}},
      {"No-show", 0, {"Receive payment"}},
  };
  Record r = room("101");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.status) + " paid " + std::to_string(c.paid));
    // Every case adds another booking for today on the same room. Visibility here depends only on
    // the booking's own status and payments.
    Record b = booking(r, c.status, 0, 1, 100);
    payment(b, c.paid);
    EXPECT_EQ(visible(b), c.expected);
  }
}

TEST_F(FrontDesk, CheckInChangesOnlyTheStatus) {
  Record r = room("101");
  booking(r, "Checked in", 0, 3);
  Record b = booking(r, "Reserved", 1, 2, 100, Json{{"notes", "Late arrival"}});  // overlaps: not checked
  ActionOutcome outcome = run("Check in", b);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.notice, "Guest checked in.");
  EXPECT_FALSE(outcome.print);
  Record after = stored(b);
  EXPECT_EQ(readText(after, "status"), "Checked in");
  // Comparing every field shows that check-in left the notes and everything else untouched.
  Record expected = b;
  expected.set("status", "Checked in");
  EXPECT_EQ(after.fields, expected.fields);
}

TEST_F(FrontDesk, AddChargeAsksForTheChargeAndAttachesIt) {
  Record b = booking(room("101"), "Checked in", 0, 2);
  ScriptedContext ctx(db, b);
  // The answer differs from the offered date and category, showing that the saved record takes the
  // answer.
  ctx.answers.push_back(Json{{"date", "2025-03-11"}, {"description", "Minibar"}, {"category", "Minibar"},
                             {"amount", 350}});
  ActionOutcome outcome = run("Add charge", b, &ctx);
  EXPECT_TRUE(outcome.changed);
  ASSERT_EQ(ctx.asked.size(), 1u);
  EXPECT_EQ(ctx.asked[0].title, "Add charge");
  EXPECT_EQ(ctx.asked[0].button, "Save");
  // The description takes the typing; the date, today unless changed, comes last.
  EXPECT_EQ(ctx.asked[0].fieldKeys, (std::vector<std::string>{"description", "category", "amount", "date"}));
  EXPECT_EQ(ctx.asked[0].initial, (Json{{"date", "2025-03-10"}, {"category", "Food"}}));

  auto charges = bookingCharges(b.id, db);
  ASSERT_EQ(charges.size(), 1u);
  EXPECT_EQ(charges[0]->fields, (Json{{"booking", b.id}, {"date", "2025-03-11"}, {"description", "Minibar"},
                                      {"category", "Minibar"}, {"amount", 350}}));
  // The single charge is the whole of the extras.
  EXPECT_DOUBLE_EQ(bookingFigures(b, db).extras, 350);
}

TEST_F(FrontDesk, LeavingAValuesFormAddsNothing) {
  Record b = booking(room("101"), "Checked in", 0, 2);
  for (const char* label : {"Add charge", "Receive payment"}) {
    SCOPED_TRACE(label);
    ScriptedContext ctx(db, b);
    ctx.answers.push_back(std::nullopt);
    // Clears earlier writes, so the dirty check below sees only what this run wrote.
    db.takeDirty();
    EXPECT_FALSE(run(label, b, &ctx).changed);
    EXPECT_TRUE(db.dirty().empty());
  }
  EXPECT_TRUE(db.table("charges").empty());
  EXPECT_TRUE(db.table("payments").empty());
}

TEST_F(FrontDesk, ReceivePaymentOffersTheExactBalanceAndNumbersTheReceipt) {
  Record b = booking(room("101"), "Checked in", 0, 3, 333.33, Json{{"tax", 12.5}});
  payment(b, 250);  // RCT-0001
  double balance = bookingFigures(b, db).balanceDue;
  // Makes sure the fixture really produced a balance finer than cents. Otherwise the exact offer
  // check below could not tell a rounded offer from an exact one.
  ASSERT_NE(balance, std::round(balance * 100) / 100);  // the offer must not be rounded

  ScriptedContext ctx(db, b);
  ctx.answers.push_back(Json::object());
  run("Receive payment", b, &ctx);
  ASSERT_EQ(ctx.asked.size(), 1u);
  EXPECT_EQ(ctx.asked[0].title, "Receive payment");
  EXPECT_EQ(ctx.asked[0].fieldKeys, (std::vector<std::string>{"amount", "method", "ref", "date"}));
  EXPECT_EQ(ctx.asked[0].initial, (Json{{"date", "2025-03-10"}, {"amount", balance}, {"method", "Cash"}}));

  auto payments = bookingPayments(b.id, db);
  ASSERT_EQ(payments.size(), 2u);
  // The receipt number continues from the one given to the earlier payment.
  EXPECT_EQ(readText(*payments[1], "number"), "RCT-0002");
  EXPECT_EQ(readText(*payments[1], "booking"), b.id);
  EXPECT_EQ(bookingFigures(b, db).balanceDue, 0);
  // Once the balance reaches zero, the action is hidden.
  EXPECT_FALSE(action("Receive payment").visibleWhen(b, db));
}

// Check-out with a balance due offers the payment form filled with the balance; the guest
// leaves only once it is paid, and every way out of a question leaves the booking as it was.
TEST_F(FrontDesk, CheckOutTakesTheBalanceFirst) {
  struct Case {
    const char* name;
    std::deque<bool> questions;  // answers to "Balance due"
    std::optional<Json> payment;  // the payment form's answer; {} saves it as offered
    const char* status;           // afterwards
    std::size_t payments;         // afterwards, with the 199 paid before
    std::optional<std::string> notice;
  } cases[] = {
      {"offer declined", {false}, std::nullopt, "Checked in", 1, std::nullopt},
      {"payment form left", {true}, std::nullopt, "Checked in", 1, std::nullopt},
      {"part paid", {true}, Json{{"date", "2025-03-10"}, {"amount", 0.25}, {"method", "Cash"}}, "Checked in", 2,
       "Payment received. The rest of the balance is still due."},
      {"balance paid", {true}, Json::object(), "Checked out", 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case from an empty database, so ids and receipt numbers restart.
    db = RecordDatabase(clock);
    // Two nights at 100 make 200. With 199 paid, 1 is due, which the question text shows as "Rs
    // 1".
    Record b = booking(room("102", 9000), "Checked in", -2, 2, 100);
    payment(b, 199);
    db.takeDirty();
    ScriptedContext ctx(db, b);
    ctx.confirmAnswers = c.questions;
    // A payment-form answer is queued only when the offer is accepted, since only then is the form
    // shown.
    if (c.questions.front()) ctx.answers.push_back(c.payment);
    ActionOutcome outcome = run("Check out", b, &ctx);
    ASSERT_EQ(ctx.questions.size(), 1u);
    EXPECT_EQ(ctx.questions[0].title, "Balance due");
    EXPECT_EQ(ctx.questions[0].text, "Balance due: Rs 1. Receive it before checking out.");
    EXPECT_EQ(ctx.questions[0].button, "Receive payment");
    // The offer is exactly the 1 still due.
    if (!ctx.asked.empty()) EXPECT_EQ(ctx.asked[0].initial["amount"], 1.0);
    EXPECT_EQ(readText(stored(b), "status"), c.status);
    EXPECT_EQ(bookingPayments(b.id, db).size(), c.payments);
    EXPECT_EQ(outcome.notice, c.notice);
    EXPECT_EQ(outcome.print.has_value(), std::string(c.status) == "Checked out");
    // When no payment was added, the run must have written nothing at all.
    if (c.payments == 1) EXPECT_TRUE(db.dirty().empty());
  }
}

TEST_F(FrontDesk, CheckOutLetsAFewCentsGoAndPrintsTheFolio) {
  Record b = booking(room("102", 9000), "Checked in", -2, 2, 100);
  // The folio still lists what is due, printed below as "Rs 1".
  payment(b, 199.5);  // leaves 0.5, which is let go
  ActionOutcome outcome = run("Check out", b);
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(readText(stored(b), "status"), "Checked out");
  ASSERT_TRUE(outcome.print);
  EXPECT_EQ(outcome.print->title, "Guest folio");
  EXPECT_EQ(outcome.print->subtitle, "BKG-0001");
  EXPECT_EQ(outcome.print->totals.back(), (std::pair<std::string, std::string>{"Balance due", "Rs 1"}));
}

// The departure leaves the room to housekeeping, stamped with the time and nobody named; a
// refused check-out leaves the room as it was.
TEST_F(FrontDesk, CheckOutLeavesTheRoomDirty) {
  clock.setMicros(1'741'600'800'000'000);  // 2025-03-10 10:00 UTC
  Record r = room("102", 9000);
  Record owing = booking(r, "Checked in", -2, 2, 100);
  ScriptedContext refused(db, owing);
  // Declining the balance question must leave the room clean, with no housekeeping change
  // recorded.
  refused.confirmAnswers = {false};
  run("Check out", owing, &refused);
  EXPECT_EQ(roomHousekeeping(stored(r)), HousekeepingState::clean);
  EXPECT_FALSE(lastHousekeepingChange(stored(r)));

  // Brings the payments to the full 200, so check-out asks nothing.
  payment(owing, 200);
  db.takeDirty();
  run("Check out", owing);
  EXPECT_EQ(roomHousekeeping(stored(r)), HousekeepingState::dirty);
  auto change = lastHousekeepingChange(stored(r));
  ASSERT_TRUE(change);
  EXPECT_EQ(change->by, "");
  // Only the day part of the stamp is checked.
  EXPECT_EQ(change->at.substr(0, 11), "2025-03-10 ");
  EXPECT_EQ(readText(stored(r), "number"), "102");  // the rest of the room is untouched
  // Rooms are marked dirty, so the housekeeping edit gets saved.
  EXPECT_NE(std::find(db.dirty().begin(), db.dirty().end(), "rooms"), db.dirty().end());
}

// Leaving before the booked departure is asked first, naming that day; on the day itself or
// later nothing is asked.
TEST_F(FrontDesk, EarlyCheckOutIsConfirmedFirst) {
  struct Case {
    int nightsLeft;
    std::deque<bool> answers;
    const char* status;
  } cases[] = {{2, {false}, "Checked in"}, {2, {true}, "Checked out"}, {0, {}, "Checked out"},
               {-1, {}, "Checked out"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nightsLeft);
    // The booking started three days ago and lasts 3 + nightsLeft nights, so it departs nightsLeft
    // days from today. Only a positive value asks. It is paid in full, so the balance question
    // never comes up.
    Record b = booking(room("101"), "Checked in", -3, 3 + c.nightsLeft, 100);
    payment(b, 100 * (3 + c.nightsLeft));
    db.takeDirty();
    ScriptedContext ctx(db, b);
    ctx.confirmAnswers = c.answers;
    ActionOutcome outcome = run("Check out", b, &ctx);
    ASSERT_EQ(ctx.questions.size(), c.answers.size());
    if (!c.answers.empty()) {
      EXPECT_EQ(ctx.questions[0].title, "Check out early?");
      EXPECT_EQ(ctx.questions[0].text,
                "The booked departure date is " + formatDate(day(2025, 3, 12)) + ". Check the guest out today?");
      EXPECT_EQ(ctx.questions[0].button, "Check out");
    }
    EXPECT_EQ(readText(stored(b), "status"), c.status);
    // A declined early departure must report no change and write nothing.
    EXPECT_EQ(outcome.changed, std::string(c.status) == "Checked out");
    if (!outcome.changed) EXPECT_TRUE(db.dirty().empty());
  }
}

TEST_F(FrontDesk, OccupancyCountsOccupiedInServiceRoomsOnly) {
  MoneyFormat money;
  std::vector<Record> rooms;
  for (int i = 0; i < 7; ++i) rooms.push_back(room(std::to_string(101 + i)));
  EXPECT_EQ(tile("Occupancy today").compute(db, money), "0%");
  // Three occupied of seven rooms is 42.9%, shown rounded. The Reserved booking arriving today
  // does not count as occupied.
  for (int i = 0; i < 3; ++i) booking(rooms[static_cast<std::size_t>(i)], "Checked in", -1, 2);
  booking(rooms[3], "Reserved", 0, 2);
  EXPECT_EQ(tile("Occupancy today").compute(db, money), "43%");  // 3 of 7

  for (auto& r : rooms) {
    r.set("closed", true);
    db.upsert(r);
  }
  // With every room closed, no room is in service and the tile shows 0%.
  EXPECT_EQ(tile("Occupancy today").compute(db, money), "0%");
}

TEST_F(FrontDesk, EmptyHotelShowsZeroes) {
  MoneyFormat money{"Rs", 2};
  EXPECT_EQ(tile("Occupancy today").compute(db, money), "0%");
  EXPECT_EQ(tile("Arrivals today").compute(db, money), "0");
  EXPECT_EQ(tile("Revenue this month").compute(db, money), "Rs 0.00");
  EXPECT_EQ(tile("Balance due (in house)").compute(db, money), "Rs 0.00");
  // Every defined list must be empty on an empty database.
  for (const auto& l : definition.lists) EXPECT_TRUE(l.query(db).empty()) << l.title;
}

TEST_F(FrontDesk, ArrivalsAndDeparturesCountOnlyToday) {
  MoneyFormat money;
  Record r = room("101");
  Record arriving = booking(r, "Reserved", 0, 2);
  booking(r, "Checked in", 0, 2);      // arrived already: not an arrival
  booking(r, "Reserved", 1, 2);        // tomorrow
  Record leaving = booking(r, "Checked in", -2, 2);
  // This booking started three days ago for two nights, so it was due out yesterday. The list
  // below shows it among the departures, but the tile's count does not include it.
  Record overdue = booking(r, "Checked in", -3, 2);
  booking(r, "Checked in", -1, 2, 100, Json{{"out", "unknown"}});
  booking(r, "Checked out", -2, 2);

  // Only a Reserved booking starting today is an arrival.
  EXPECT_EQ(tile("Arrivals today").compute(db, money), "1");
  EXPECT_EQ(tile("Departures today").compute(db, money), "1");
  auto ids = [](const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(list("Arriving today").query(db)), std::vector<std::string>{arriving.id});
  EXPECT_EQ(ids(list("Leaving today").query(db)), (std::vector<std::string>{leaving.id, overdue.id}));
  // All four Checked in bookings are in house, including the one whose departure cannot be read.
  EXPECT_EQ(list("In house").query(db).size(), 4u);
}

TEST_F(FrontDesk, MoneyTilesSumThisMonthAndTheGuestsInHouse) {
  MoneyFormat money;
  Record r = room("101");
  Record inHouse = booking(r, "Checked in", -1, 2, 100);  // total 200
  Record overpaid = booking(r, "Checked in", -1, 1, 100);
  Record reserved = booking(r, "Reserved", 3, 1, 100);
  payment(inHouse, 50, "2025-03-01");
  payment(overpaid, 130, "2025-03-31");
  payment(reserved, 1000, "2025-02-28");
  payment(reserved, 7, "March");
  // Only payments dated in the current month count: 50 + 130 = 180. The 1000 dated in the previous
  // month and the 7 with an unreadable date are left out.
  EXPECT_EQ(tile("Revenue this month").compute(db, money), "Rs 180");
  // Only Checked in bookings count. The first owes 200 - 50, and the overpaid one adds its -30
  // credit. The reserved booking is left out.
  EXPECT_EQ(tile("Balance due (in house)").compute(db, money), "Rs 120");  // 150 − 30
}

}  // namespace
}  // namespace lodgera::testing
