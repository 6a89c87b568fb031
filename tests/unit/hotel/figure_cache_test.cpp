/*
 * Checks the cached booking figures against a plain recomputation while the database changes. Free
 * scan helpers rebuild each figure by walking whole tables. The FigureCache fixture applies a
 * seeded stream of random inserts, edits and deletes, and at intervals compares every cached
 * lookup with those scans. LedgerAfterChange reads every booking's sums once, applies one named
 * change, and compares the result with a database rebuilt from the same records. Reading before
 * changing matters in both fixtures, because the caches must already exist and then follow the
 * change.
 */
#include <functional>
#include <random>

#include "hotel/booking_figures.h"
#include "hotel_fixture.h"

// The figures are served from caches keyed to the collections' revisions. These tests hold
// them against the plain definition (one scan per figure) while records come and go.
namespace lodgera::testing {
namespace {

// Adds up the amounts of records in the collection whose booking field matches, in table order. A
// booking with no children gives 0. Whatever readNumber makes of text, null or negative amounts
// goes straight into the sum, so the cached figure must read values the same way.
double scanSum(const RecordDatabase& db, const std::string& collection, const std::string& bookingId) {
  double sum = 0;
  for (const auto& r : db.table(collection))
    if (readText(r, "booking") == bookingId) sum += readNumber(r, "amount");
  return sum;
}

// Keeps table order, so comparing against a cached list checks its order as well as its
// membership.
std::vector<std::string> scanIds(const RecordDatabase& db, const std::string& collection, const std::string& field,
                                 const std::string& value) {
  std::vector<std::string> out;
  for (const auto& r : db.table(collection))
    if (readText(r, field) == value) out.push_back(r.id);
  return out;
}

// Turns the pointer lists returned by the cached lookups into ids, so they compare directly with
// scanIds output.
std::vector<std::string> idsOf(const std::vector<const Record*>& records) {
  std::vector<std::string> out;
  for (const Record* r : records) out.push_back(r->id);
  return out;
}

// Only these two statuses hold a room on a day. Checked out, Cancelled, No-show and unknown
// statuses never match.
bool active(const Record& b) {
  std::string s = readText(b, "status");
  return s == "Reserved" || s == "Checked in";
}

// Returns the first covering active booking in table order, or an empty id when none covers the
// day. The caller turns a null cached result into the same empty id before comparing.
std::string scanRoomBookingOn(const RecordDatabase& db, const Record& room, Date day) {
  for (const auto& b : db.table("bookings"))
    if (readText(b, "room") == room.id && active(b) && bookingCovers(b, day)) return b.id;
  return "";
}

// Counts days, not bookings. The break adds at most one per day even when several bookings cover
// it, so two overlapping bookings on one day add 1, not 2. Checked out counts here, unlike in
// active().
int scanNightsSold(const RecordDatabase& db, const Record& room) {
  Date today = db.today();
  int count = 0;
  // Starts at day 1 of today's month and stops when addDays crosses into the next month.
  for (Date d = today.year() / today.month() / std::chrono::day{1}; d.month() == today.month(); d = addDays(d, 1)) {
    for (const auto& b : db.table("bookings")) {
      std::string s = readText(b, "status");
      if (readText(b, "room") == room.id && (s == "Reserved" || s == "Checked in" || s == "Checked out") &&
          bookingCovers(b, d)) {
        ++count;
        break;
      }
    }
  }
  return count;
}

class FigureCache : public HotelFixture {
 protected:
  // The seed is fixed, so a failing step replays the same sequence of changes.
  std::mt19937 random{20250310};
  // Draws from 0 to n - 1 inclusive, so n must be at least 1. mutate checks bookings and children
  // for emptiness before picking from them.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  template <class T>
  const T& any(const std::vector<T>& v) { return v[static_cast<std::size_t>(pick(static_cast<int>(v.size())))]; }

  // Copies the records out, so mutate can keep them while it changes the tables they came from.
  std::vector<Record> all(const std::string& collection) {
    std::vector<Record> out(db.table(collection).begin(), db.table(collection).end());
    return out;
  }

  Json randomStatus() {
    // Includes an empty text and the number 7, so that status-keyed caches meet values outside the
    // known set.
    static const std::vector<Json> statuses{"Reserved", "Checked in", "Checked out", "Cancelled", "No-show", "", 7};
    return any(statuses);
  }
  // One date in ten cannot be parsed. The others are offsets from -25 to 24.
  Json randomDate() { return pick(10) == 0 ? Json("not a date") : Json(iso(pick(50) - 25)); }
  Json randomAmount() {
    // Mixes numbers, numeric text, text with a thousands separator, null and a negative, so the
    // cache and the scan must read each form alike.
    static const std::vector<Json> amounts{100, 250.5, "75", "1,000", nullptr, -20};
    return any(amounts);
  }

  // One random change: insert, edit (including moving a child to another booking) or delete.
  void mutate() {
    auto rooms = all("rooms"), bookings = all("bookings"), guests = all("guests");
    // The nine outcomes are weighted: 0 inserts a booking, 1 edits one, 2 deletes one, 3–4 insert
    // a child, 5–6 edit a child, 7 deletes a child, and 8 flips a room's closed flag. An empty
    // bookings table forces an insert, so later branches always have a booking to pick.
    int what = pick(9);
    if (what == 0 || bookings.empty()) {
      Json in = randomDate();
      Json out = "";
      // One time in four the departure is random. Otherwise it is the arrival plus 0 to 5 days,
      // but only if the arrival parses. An unparseable arrival leaves the departure empty.
      if (pick(4) == 0) out = randomDate();
      else if (auto inDay = dateFromValue(in)) out = dateText(addDays(*inDay, pick(6)));  // 0 to 5 nights
      Json fields{{"room", any(rooms).id}, {"guest", any(guests).id}, {"in", in}, {"out", out},
                  {"rate", 100}, {"status", randomStatus()}};
      db.insert("bookings", fields, std::string("BKG-"));
    } else if (what == 1) {
      Record b = any(bookings);
      b.set("status", randomStatus());
      if (pick(2)) b.set("room", any(rooms).id);
      if (pick(2)) b.set("in", randomDate());
      db.upsert(b);
    } else if (what == 2) {
      db.remove(any(bookings));
    } else if (what <= 4) {
      db.insert(pick(2) ? "charges" : "payments",
                Json{{"booking", any(bookings).id}, {"amount", randomAmount()}, {"date", randomDate()}});
    } else if (what <= 6) {
      auto children = all(pick(2) ? "charges" : "payments");
      if (children.empty()) return;
      Record c = any(children);
      // Moving a child forces the cache to drop it from one booking and add it to another.
      if (pick(2)) c.set("booking", any(bookings).id);
      else c.set("amount", randomAmount());
      db.upsert(c);
    } else if (what == 7) {
      auto children = all(pick(2) ? "charges" : "payments");
      if (!children.empty()) db.remove(any(children));
    } else {
      Record r = any(rooms);
      // None of the scans read closed, so the room figures compared here must not change when it
      // flips.
      r.set("closed", pick(2) == 0);
      db.upsert(r);
    }
  }

  void expectCachesAgreeWithScans() {
    for (const auto& b : db.table("bookings")) {
      EXPECT_EQ(bookingExtras(b, db), scanSum(db, "charges", b.id));
      EXPECT_EQ(bookingPaid(b, db), scanSum(db, "payments", b.id));
      EXPECT_EQ(idsOf(bookingCharges(b.id, db)), scanIds(db, "charges", "booking", b.id));
      EXPECT_EQ(idsOf(bookingPayments(b.id, db)), scanIds(db, "payments", "booking", b.id));
    }
    // Mirrors randomStatus's values, with the number written as text.
    for (const char* status : {"Reserved", "Checked in", "Checked out", "Cancelled", "No-show", "", "7"})
      EXPECT_EQ(idsOf(bookingsWithStatus(status, db)), scanIds(db, "bookings", "status", status)) << status;
    for (const auto& r : db.table("rooms")) {
      EXPECT_EQ(idsOf(bookingsOfRoom(r.id, db)), scanIds(db, "bookings", "room", r.id));
      // Probes seven days centred on today.
      for (int d = -3; d <= 3; ++d) {
        Date on = addDays(db.today(), d);
        const Record* found = roomBookingOn(r, on, db);
        EXPECT_EQ(found ? found->id : "", scanRoomBookingOn(db, r, on));
      }
      EXPECT_EQ(nightsSoldThisMonth(r, db), scanNightsSold(db, r));
    }
    // Stays count only Reserved, Checked in and Checked out. Spent takes the payments of every
    // booking that is not Cancelled, including No-show. For example, a No-show booking paid 100
    // plus a Cancelled one paid 50 gives 0 stays and 100 spent.
    for (const auto& g : db.table("guests")) {
      int stays = 0;
      double spent = 0;
      for (const auto& b : db.table("bookings")) {
        if (readText(b, "guest") != g.id) continue;
        std::string s = readText(b, "status");
        if (s == "Reserved" || s == "Checked in" || s == "Checked out") ++stays;
        if (s != "Cancelled") spent += scanSum(db, "payments", b.id);
      }
      EXPECT_EQ(guestStays(g, db), stays);
      EXPECT_EQ(guestTotalSpent(g, db), spent);
    }
  }
};

TEST_F(FigureCache, AgreesWithPlainScansThroughInsertsEditsAndDeletes) {
  for (int i = 0; i < 4; ++i) room(std::to_string(101 + i));
  for (int i = 0; i < 3; ++i) guest("Guest " + std::to_string(i));
  // Compares at steps 0, 10 and so on up to 390, and stops at the first failing check so one fault
  // does not flood the output.
  for (int step = 0; step < 400; ++step) {
    mutate();
    if (step % 10 == 0) {
      SCOPED_TRACE(step);
      expectCachesAgreeWithScans();
      if (HasFailure()) return;
    }
  }
  // Covers the changes made after the last periodic check.
  expectCachesAgreeWithScans();
  // Guards against a random run that left too few children for the comparisons to mean much.
  EXPECT_GT(db.table("charges").size() + db.table("payments").size(), 20u);
}

// Each reading is followed at once by a change, so a cache that ignored the change would return
// the stale value. The change to Checked out must turn the room from Occupied to Available.
TEST_F(FigureCache, SeesAChangeMadeRightAfterAReading) {
  Record r = room("101");
  Record b = booking(r, "Checked in", 0, 2);
  Record p = payment(b, 50);
  EXPECT_EQ(bookingPaid(b, db), 50);
  p.set("amount", 80);
  db.upsert(p);
  EXPECT_EQ(bookingPaid(b, db), 80);
  EXPECT_EQ(roomStatusOn(r, db.today(), db), "Occupied");
  b.set("status", "Checked out");
  db.upsert(b);
  EXPECT_EQ(roomStatusOn(r, db.today(), db), "Available");
  db.remove(p);
  EXPECT_EQ(bookingPaid(b, db), 0);
}

// The booking sums follow each change from the changed records alone. After every kind of
// change they must read as a database built afresh from the same records reads them.
class LedgerAfterChange : public HotelFixture {
 protected:
  // Builds a new database on the same clock from copies of every defined collection. It has read
  // nothing yet, so its figures are built from scratch.
  RecordDatabase rebuilt() const {
    RecordDatabase fresh(clock);
    for (const auto& c : definition.collections)
      fresh.replaceTable(c.key, std::vector<Record>(db.table(c.key).begin(), db.table(c.key).end()), false);
    return fresh;
  }
  void readAll() {
    for (const auto& b : db.table("bookings")) bookingFigures(b, db);
  }
};

TEST_F(LedgerAfterChange, EachKindOfChangeReadsAsAFullRebuild) {
  struct Case {
    const char* change;
    std::function<void(const Record& first, const Record& second)> apply;
  };
  const std::vector<Case> cases{
      {"a new booking with a payment",
       [this](const Record& first, const Record&) {
         Record b = db.insert("bookings", Json{{"room", readText(first, "room")}, {"in", iso(20)},
                                                 {"out", iso(22)}, {"rate", 80}, {"status", "Reserved"}});
         // The fractional amounts in these cases cannot be held exactly as doubles. An incremental
         // sum that adds or subtracts them in a different order from a rebuild could differ in the
         // last bit, and the exact EXPECT_EQ would catch that.
         payment(b, 0.3);
       }},
      {"a booking's rate edited",
       [this](const Record& first, const Record&) {
         Record b = stored(first);
         b.set("rate", 133.3);
         db.upsert(b);
       }},
      {"a booking deleted with its charges and payments",
       [this](const Record& first, const Record&) {
         std::vector<Record> gone;
         for (const Record* c : bookingCharges(first.id, db)) gone.push_back(*c);
         for (const Record* p : bookingPayments(first.id, db)) gone.push_back(*p);
         gone.push_back(stored(first));
         for (const Record& r : gone) db.remove(r);
       }},
      {"a charge added", [this](const Record& first, const Record&) { charge(first, 0.1); }},
      {"a payment's amount edited",
       [this](const Record& first, const Record&) {
         // Relies on the setup having given the first booking four payments.
         Record p = *bookingPayments(first.id, db).front();
         p.set("amount", "12.7");
         db.upsert(p);
       }},
      {"a charge moved to another booking",
       [this](const Record& first, const Record& second) {
         Record c = *bookingCharges(first.id, db).front();
         c.set("booking", second.id);
         db.upsert(c);
       }},
      {"a payment deleted",
       [this](const Record& first, const Record&) {
         db.remove(Record(*bookingPayments(first.id, db).front()));
       }},
      {"a charge taken out and put back, so it now stands last",
       [this](const Record& first, const Record&) {
         Record c = *bookingCharges(first.id, db).front();
         // Removing and upserting the same record moves it to the end of the table, so the cached
         // list must reorder to match the rebuild.
         db.remove(c);
         db.upsert(c);
       }},
      {"a payment pulled from another device",
       [this](const Record& first, const Record&) {
         // Upserts a record under an id that insert did not hand out.
         db.upsert(Record{"payments", "remote0001", Json{{"booking", first.id}, {"amount", 0.7}, {"date", iso(0)}}});
       }},
      {"a deletion pulled from another device",
       [this](const Record&, const Record& second) {
         db.remove(Record(*bookingCharges(second.id, db).back()));
       }},
      {"many changes at once (more than the journal keeps)",
       [this](const Record& first, const Record&) {
         // After a long run of inserts, the sums must still match a rebuild.
         for (int i = 0; i < 3000; ++i) charge(first, 0.1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Empties the three ledger tables, so each case starts from the same bookings and children.
    for (const auto& name : {"bookings", "charges", "payments"}) db.replaceTable(name, {}, false);
    Record r = room("101");
    Record first = booking(r, "Checked in", 0, 3, 99.9);
    Record second = booking(r, "Reserved", 5, 2, 120);
    // Both bookings get each amount as a charge, but only the first gets them as payments. The
    // second's single payment of 0.3 comes after the loop.
    for (Json amount : {Json(0.1), Json(0.2), Json("250.5"), Json(-20)}) {
      charge(first, amount);
      charge(second, amount);
      payment(first, amount);
    }
    payment(second, 0.3);
    readAll();  // the sums are built before the change and follow it
    c.apply(first, second);
    RecordDatabase fresh = rebuilt();
    for (const auto& b : db.table("bookings")) {
      // Both the four money figures and the child id lists must match the rebuild exactly.
      BookingFigures kept = bookingFigures(b, db), built = bookingFigures(b, fresh);
      EXPECT_EQ(kept.extras, built.extras) << b.id;
      EXPECT_EQ(kept.paid, built.paid) << b.id;
      EXPECT_EQ(kept.balanceDue, built.balanceDue) << b.id;
      EXPECT_EQ(kept.total, built.total) << b.id;
      EXPECT_EQ(idsOf(bookingCharges(b.id, db)), idsOf(bookingCharges(b.id, fresh))) << b.id;
      EXPECT_EQ(idsOf(bookingPayments(b.id, db)), idsOf(bookingPayments(b.id, fresh))) << b.id;
    }
  }
}

}  // namespace
}  // namespace lodgera::testing
