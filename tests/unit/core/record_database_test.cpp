/*
 * Checks RecordDatabase and its Table against expected values or a plain model kept beside them.
 * It covers per-collection record numbers, base-36 ids, record order in a table, the typed field
 * readers, the recordsWhere index, derived and maintained values, the dirty list and the change
 * journal. The random tests use fixed seeds, so each run replays the same sequence of puts, edits
 * and removals. Several tests read changeCounter first and then ask changesSince what happened
 * after that point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "core/record_database.h"

using namespace lodgera;

TEST(RecordNumbers, PaddedToFourDigitsAndNeverReused) {
  RecordDatabase db;
  // A collection's first number is 1, padded to four digits. Handing it out marks only the
  // counters document dirty, not the bookings collection.
  EXPECT_EQ(db.nextNumber("bookings", "BKG-"), "BKG-0001");
  EXPECT_EQ(db.dirty(), std::vector<std::string>{"_counters"});
  // The counter holds the last number handed out, so after setting 41 the next number is 42.
  db.setCounter("bookings", 41);
  EXPECT_EQ(db.nextNumber("bookings", "BKG-"), "BKG-0042");
  db.setCounter("bookings", 9999);
  // Past 9999 the padding has nothing left to fill, so the number simply grows to five digits.
  EXPECT_EQ(db.nextNumber("bookings", "BKG-"), "BKG-10000");
  EXPECT_EQ(db.nextNumber("payments", "RCT-"), "RCT-0001");  // counters are per collection
}

TEST(RecordIds, Base36MicrosThenSequenceDistinctWithinOneMicrosecond) {
  // The fixed clock always gives the same microsecond. Each id is that microsecond in base 36
  // followed by a sequence within it, so the first two ids are "100" then "0", and "100" then "1".
  FixedClock clock(*parseIsoDate("2024-01-01"), 36 * 36);  // "100" in base 36
  RecordDatabase db(clock);
  EXPECT_EQ(db.newId(), "1000");
  EXPECT_EQ(db.newId(), "1001");
  for (int i = 2; i < 36; ++i) db.newId();
  // Sequences 2 to 35 use the single digits "2" to "z". The 37th id has sequence 36, which is
  // written "10", so the id grows to five characters.
  EXPECT_EQ(db.newId(), "10010");  // sequence 36 is "10"
}

TEST(Insert, NumbersOnlyWhenNumberMissingOrEmpty) {
  RecordDatabase db;
  Record a = db.insert("payments", Json{{"amount", 5}}, std::string("RCT-"));
  EXPECT_EQ(a.value("number"), "RCT-0001");
  Record b = db.insert("payments", Json{{"number", "X-1"}}, std::string("RCT-"));
  EXPECT_EQ(b.value("number"), "X-1");
  Record c = db.insert("payments", Json{{"number", ""}}, std::string("RCT-"));
  // An empty number counts as missing. "X-1" did not use up a counter value, so this record gets
  // 0002.
  EXPECT_EQ(c.value("number"), "RCT-0002");
  Record d = db.insert("charges", Json{{"amount", 1}});
  EXPECT_FALSE(d.has("number"));
  EXPECT_EQ(db.table("payments").size(), 3u);
  // Each dirty entry appears once, in the order it was first marked. The counter was marked before
  // the first payment was stored.
  EXPECT_EQ((std::vector<std::string>{"_counters", "payments", "charges"}), db.dirty());
}

TEST(Table, ReplacedRecordKeepsItsPlaceNewGoesLast) {
  RecordDatabase db;
  db.upsert({"c", "a", Json{{"v", 1}}});
  db.upsert({"c", "b", Json{{"v", 2}}});
  db.upsert({"c", "a", Json{{"v", 3}}});
  std::vector<std::string> order;
  for (const auto& r : db.table("c")) order.push_back(r.id + "=" + valueText(r.value("v")));
  // Upserting "a" again replaces its value where it stands, so "b" stays second.
  EXPECT_EQ(order, (std::vector<std::string>{"a=3", "b=2"}));
  EXPECT_TRUE(db.table("never-used").empty());
  // With no id given, recordById finds nothing and returns null.
  EXPECT_EQ(db.recordById("c", std::nullopt), nullptr);
}

// Puts and removals in a random order, over few enough ids that runs of neighbouring buckets
// form and removals must close gaps in them: every id stays findable, table order stays
// insertion order, against a plain list kept beside it.
TEST(Table, FindsEveryRecordThroughRemovalsAndRegrowth) {
  // The ids run from r0 to r699, so the same id is often put, erased and put again.
  std::mt19937 rng(7);
  Table table;
  std::vector<std::pair<std::string, int>> model;  // insertion order
  for (int step = 0; step < 20000; ++step) {
    std::string id = "r" + std::to_string(rng() % 700);
    auto it = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == id; });
    // About one step in three erases. erase must report whether the id was present, exactly as the
    // model does.
    if (rng() % 3 == 0) {
      EXPECT_EQ(table.erase(id), it != model.end());
      if (it != model.end()) model.erase(it);
    } else {
      table.put(Record{"c", id, Json{{"v", step}}});
      // Putting an existing id changes its value but keeps its place, so the model keeps its place
      // too.
      if (it != model.end()) it->second = step;
      else model.emplace_back(id, step);
    }
    // The full check runs every 997 steps and once more after the last step.
    if (step % 997 == 0 || step == 19999) {
      ASSERT_EQ(table.size(), model.size());
      std::size_t i = 0;
      for (const Record& r : table) {
        ASSERT_LT(i, model.size());
        EXPECT_EQ(r.id, model[i].first);
        EXPECT_EQ(r.value("v"), model[i].second);
        ++i;
      }
      // Every possible id is probed, so an absent id must also read as absent once removals have
      // closed the gaps.
      for (int n = 0; n < 700; ++n) {
        std::string probe = "r" + std::to_string(n);
        bool present = std::any_of(model.begin(), model.end(), [&](const auto& e) { return e.first == probe; });
        ASSERT_EQ(table.contains(probe), present) << probe << " at step " << step;
      }
    }
  }
}

// Holds one stored field value and what readNumber, readText and readDate should give for it. No
// date means readDate must refuse the value.
struct ReaderCase {
  Json stored;
  double number;
  std::string text;
  std::optional<std::string> date;
};

class TypedReaderTest : public ::testing::TestWithParam<ReaderCase> {};

// The readers never throw. A value they cannot read gives 0, the text as stored, or no date.
TEST_P(TypedReaderTest, NeverFail) {
  Record r{"c", "1", Json{{"f", GetParam().stored}}};
  EXPECT_EQ(readNumber(r, "f"), GetParam().number);
  EXPECT_EQ(readText(r, "f"), GetParam().text);
  auto day = readDate(r, "f");
  EXPECT_EQ(day ? std::optional<std::string>(dateText(*day)) : std::nullopt, GetParam().date);
}

// Trace of the cases: surrounding spaces are trimmed for a number, but "1,500", "abc", "inf" and
// true give 0. Null reads as empty text, and 2.0 reads back as "2.0". A date needs zero-padded
// parts and a real day, so "2024-3-5" and "2024-02-30" give none. A date and time gives only its
// date.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedReaderTest,
    ::testing::Values(ReaderCase{1500, 1500, "1500", {}}, ReaderCase{"1,500", 0, "1,500", {}},
                      ReaderCase{" 1500 ", 1500, " 1500 ", {}}, ReaderCase{"12.5", 12.5, "12.5", {}},
                      ReaderCase{"abc", 0, "abc", {}}, ReaderCase{nullptr, 0, "", {}}, ReaderCase{true, 0, "true", {}},
                      ReaderCase{"2024-3-5", 0, "2024-3-5", {}},
                      ReaderCase{"2024-03-05T10:30:00", 0, "2024-03-05T10:30:00", std::string("2024-03-05")},
                      ReaderCase{"2024-02-30", 0, "2024-02-30", {}}, ReaderCase{2.0, 2, "2.0", {}},
                      ReaderCase{"inf", 0, "inf", {}}));

TEST(RecordsWhere, IndexAgreesWithAPlainScanThroughChanges) {
  RecordDatabase db;
  std::mt19937 rng(7);
  std::vector<std::string> ids;
  auto scan = [&](const Json& value) {
    std::vector<std::string> out;
    for (const auto& r : db.table("charges"))
      if (r.value("booking") == value) out.push_back(r.id);
    return out;
  };
  auto indexed = [&](const Json& value) {
    std::vector<std::string> out;
    for (const Record* r : db.recordsWhere("charges", "booking", value)) out.push_back(r->id);
    return out;
  };
  for (int step = 0; step < 600; ++step) {
    int op = static_cast<int>(rng() % 4);
    // Operations 0 and 1 insert, so about half the steps insert. A step also inserts whenever
    // there is nothing left to edit or remove.
    if (op < 2 || ids.empty()) {
      // About one booking in five is null, so null values are indexed too.
      Json booking = (rng() % 5 == 0) ? Json(nullptr) : Json("b" + std::to_string(rng() % 6));
      ids.push_back(db.insert("charges", Json{{"booking", booking}}).id);
    } else if (op == 2) {
      // A copy is changed and written back with upsert, so the index must move the record from its
      // old value to its new one.
      Record r = *db.table("charges").find(ids[rng() % ids.size()]);
      r.set("booking", "b" + std::to_string(rng() % 6));
      db.upsert(r);
    } else {
      auto i = rng() % ids.size();
      db.remove(*db.table("charges").find(ids[i]));
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Every seventh probe looks up null, and the others look up "b0" to "b5", so an empty answer
    // from either side is compared as well.
    Json probe = (step % 7 == 0) ? Json(nullptr) : Json("b" + std::to_string(step % 6));
    ASSERT_EQ(indexed(probe), scan(probe)) << "after step " << step;
  }
  // A number and its text are different values; 1 and 1.0 are the same.
  db.upsert({"rooms", "r1", Json{{"floor", 1}}});
  db.upsert({"rooms", "r2", Json{{"floor", "1"}}});
  db.upsert({"rooms", "r3", Json{{"floor", 1.0}}});
  // Searching for 1 finds r1 and r3, because 1.0 equals 1, but it does not find the text "1" in
  // r2.
  EXPECT_EQ(db.recordsWhere("rooms", "floor", 1).size(), 2u);
  EXPECT_EQ(db.recordsWhere("rooms", "floor", "1").size(), 1u);
}

TEST(Derived, RebuiltOnlyWhenAListedCollectionChanges) {
  RecordDatabase db;
  int builds = 0;
  auto count = [&] {
    // The build runs only when the cached "count" is missing or a listed collection has changed.
    // Here only "a" is listed.
    return *db.derived<std::size_t>("count", {"a"}, [&] {
      ++builds;
      return db.table("a").size();
    });
  };
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(builds, 1);
  db.upsert({"b", "x", Json::object()});
  // A change to "b" leaves the cached count of 0 in place, so builds stays at 1.
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(builds, 1);
  db.upsert({"a", "x", Json::object()});
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(builds, 2);
}

TEST(Dirty, RestoredEntriesGoFirstWithoutDuplicates) {
  RecordDatabase db;
  db.markDirty("b");
  // Restored entries go before those already present, and "b" is kept only once.
  db.restoreDirty({"a", "b"});
  EXPECT_EQ(db.dirty(), (std::vector<std::string>{"a", "b"}));
  // takeDirty hands back the list and empties it.
  EXPECT_EQ(db.takeDirty().size(), 2u);
  EXPECT_TRUE(db.dirty().empty());
}

namespace {
// "collection/id:before" for each change, "-" when the record was new.
std::vector<std::string> described(const RecordDatabase::ChangeSet& changes) {
  // Builds one line per change, such as "c/a:1" or "c/b:-", with " readded" added when the record
  // was removed and put back.
  std::vector<std::string> out;
  for (const auto& c : changes.all())
    out.push_back(c.collection + "/" + c.id + ":" + (c.before ? valueText(c.before->value("v")) : "-") +
                  (c.readded ? " readded" : ""));
  return out;
}
}  // namespace

TEST(ChangeJournal, ListsEachChangedRecordOnceWithItsEarlierVersion) {
  RecordDatabase db;
  db.upsert({"c", "a", Json{{"v", 1}}});
  // The counter marks a point in the history, and later changesSince calls report what changed
  // after it.
  const std::uint64_t since = db.changeCounter();
  EXPECT_TRUE(db.changesSince(since)->empty());
  db.upsert({"c", "a", Json{{"v", 2}}});
  db.upsert({"c", "b", Json{{"v", 5}}});
  db.upsert({"c", "a", Json{{"v", 3}}});  // still listed once, with the version it had at `since`
  db.upsert({"d", "x", Json{{"v", 7}}});
  db.remove(*db.table("d").find("x"));
  // "x" was added and then removed after the point, so it is still listed, with "-" because it did
  // not exist then.
  EXPECT_EQ(described(*db.changesSince(since)), (std::vector<std::string>{"c/a:1", "c/b:-", "d/x:-"}));
  // Removed and added back: it now stands last in its table.
  const std::uint64_t later = db.changeCounter();
  Record a = *db.table("c").find("a");
  db.remove(a);
  // Removing the record and putting it back shows up as a single change flagged readded, with its
  // earlier value 3.
  db.upsert(a);
  EXPECT_EQ(described(*db.changesSince(later)), (std::vector<std::string>{"c/a:3 readded"}));
  // Asked from the current point, the journal has nothing to report.
  EXPECT_TRUE(db.changesSince(db.changeCounter())->empty());
}

TEST(ChangeJournal, CannotTellAfterATableIsReplacedTheJournalOverflowsOrForAnotherDatabase) {
  struct Case {
    const char* name;
    std::function<void(RecordDatabase&)> change;
  };
  const std::vector<Case> cases{
      {"a whole table replaced", [](RecordDatabase& db) { db.replaceTable("c", {Record{"c", "z", Json::object()}}, true); }},
      {"more changes than the journal keeps",
       [](RecordDatabase& db) {
         // 5000 upserts are more changes than the journal keeps.
         for (int i = 0; i < 5000; ++i) db.upsert({"c", "r" + std::to_string(i), Json::object()});
       }},
      {"the database swapped for another",
       [](RecordDatabase& db) {
         RecordDatabase other;
         other.upsert({"c", "q", Json::object()});
         db = std::move(other);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordDatabase db;
    db.upsert({"c", "a", Json::object()});
    const std::uint64_t since = db.changeCounter();
    c.change(db);
    // The journal cannot say what changed, so changesSince gives no answer rather than a partial
    // list.
    EXPECT_FALSE(db.changesSince(since).has_value());
    // Further changes are listed from the new point on.
    const std::uint64_t now = db.changeCounter();
    db.upsert({"c", "a", Json{{"v", 1}}});
    ASSERT_TRUE(db.changesSince(now).has_value());
    EXPECT_EQ(db.changesSince(now)->all().size(), 1u);
  }
  // A point from a database that never changed means nothing to another.
  RecordDatabase first, second;
  // A counter read from a database that never changed still gets no answer from a second database.
  EXPECT_FALSE(second.changesSince(first.changeCounter()).has_value());
}

TEST(ChangeJournal, MaintainedValueFollowsChangesOrRebuilds) {
  RecordDatabase db;
  int builds = 0, updates = 0;
  // The sum of "v" over collection c, kept up to date from the changed records.
  auto sum = [&] {
    // The first call builds the sum. Later calls pass the changes since the last call to the
    // update, and only when a listed collection changed.
    return db.maintained<double>(
        "sum", {"c"},
        [&] {
          ++builds;
          double s = 0;
          for (const auto& r : db.table("c")) s += readNumber(r, "v");
          return s;
        },
        [&](double& s, const RecordDatabase::ChangeSet& changes) {
          ++updates;
          for (const auto& c : changes.all()) {
            // The update subtracts each record's earlier value and adds its current one if it
            // still exists. A removed record is only subtracted.
            if (c.before) s -= readNumber(*c.before, "v");
            if (const Record* now = db.table("c").find(c.id)) s += readNumber(*now, "v");
          }
          return true;
        });
  };
  db.upsert({"c", "a", Json{{"v", 2}}});
  EXPECT_EQ(sum(), 2);
  db.upsert({"c", "a", Json{{"v", 5}}});
  db.upsert({"c", "b", Json{{"v", 1}}});
  db.upsert({"other", "x", Json{{"v", 100}}});
  // One update handles both changes: 2 - 2 + 5 + 1 = 6.
  EXPECT_EQ(sum(), 6);
  db.remove(*db.table("c").find("a"));
  // This is the second update: 6 - 5 = 1.
  EXPECT_EQ(sum(), 1);
  db.upsert({"other", "y", Json{{"v", 100}}});  // not one of its collections: nothing to do
  EXPECT_EQ(sum(), 1);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(updates, 2);
  db.replaceTable("c", {Record{"c", "z", Json{{"v", 9}}}}, false);
  EXPECT_EQ(sum(), 9);
  // After replaceTable the journal cannot tell what changed, so the sum is built again from the
  // table, giving 9.
  EXPECT_EQ(builds, 2);
}
