#include <gtest/gtest.h>

#include <random>

#include "core/record_database.h"

using namespace lodgera;

TEST(RecordNumbers, PaddedToFourDigitsAndNeverReused) {
  RecordDatabase db;
  EXPECT_EQ(db.nextNumber("bookings", "BKG-"), "BKG-0001");
  EXPECT_EQ(db.dirty(), std::vector<std::string>{"_counters"});
  db.setCounter("bookings", 41);
  EXPECT_EQ(db.nextNumber("bookings", "BKG-"), "BKG-0042");
  db.setCounter("bookings", 9999);
  EXPECT_EQ(db.nextNumber("bookings", "BKG-"), "BKG-10000");
  EXPECT_EQ(db.nextNumber("payments", "RCT-"), "RCT-0001");  // counters are per collection
}

TEST(RecordIds, Base36MicrosThenSequenceDistinctWithinOneMicrosecond) {
  FixedClock clock(*parseIsoDate("2024-01-01"), 36 * 36);  // "100" in base 36
  RecordDatabase db(clock);
  EXPECT_EQ(db.newId(), "1000");
  EXPECT_EQ(db.newId(), "1001");
  for (int i = 2; i < 36; ++i) db.newId();
  EXPECT_EQ(db.newId(), "10010");  // sequence 36 is "10"
}

TEST(Insert, NumbersOnlyWhenNumberMissingOrEmpty) {
  RecordDatabase db;
  Record a = db.insert("payments", Json{{"amount", 5}}, std::string("RCT-"));
  EXPECT_EQ(a.value("number"), "RCT-0001");
  Record b = db.insert("payments", Json{{"number", "X-1"}}, std::string("RCT-"));
  EXPECT_EQ(b.value("number"), "X-1");
  Record c = db.insert("payments", Json{{"number", ""}}, std::string("RCT-"));
  EXPECT_EQ(c.value("number"), "RCT-0002");
  Record d = db.insert("charges", Json{{"amount", 1}});
  EXPECT_FALSE(d.has("number"));
  EXPECT_EQ(db.table("payments").size(), 3u);
  EXPECT_EQ((std::vector<std::string>{"_counters", "payments", "charges"}), db.dirty());
}

TEST(Table, ReplacedRecordKeepsItsPlaceNewGoesLast) {
  RecordDatabase db;
  db.upsert({"c", "a", Json{{"v", 1}}});
  db.upsert({"c", "b", Json{{"v", 2}}});
  db.upsert({"c", "a", Json{{"v", 3}}});
  std::vector<std::string> order;
  for (const auto& r : db.table("c")) order.push_back(r.id + "=" + valueText(r.value("v")));
  EXPECT_EQ(order, (std::vector<std::string>{"a=3", "b=2"}));
  EXPECT_TRUE(db.table("never-used").empty());
  EXPECT_EQ(db.recordById("c", std::nullopt), nullptr);
}

struct ReaderCase {
  Json stored;
  double number;
  std::string text;
  std::optional<std::string> date;
};

class TypedReaderTest : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(TypedReaderTest, NeverFail) {
  Record r{"c", "1", Json{{"f", GetParam().stored}}};
  EXPECT_EQ(readNumber(r, "f"), GetParam().number);
  EXPECT_EQ(readText(r, "f"), GetParam().text);
  auto day = readDate(r, "f");
  EXPECT_EQ(day ? std::optional<std::string>(dateText(*day)) : std::nullopt, GetParam().date);
}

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
    if (op < 2 || ids.empty()) {
      Json booking = (rng() % 5 == 0) ? Json(nullptr) : Json("b" + std::to_string(rng() % 6));
      ids.push_back(db.insert("charges", Json{{"booking", booking}}).id);
    } else if (op == 2) {
      Record r = *db.table("charges").find(ids[rng() % ids.size()]);
      r.set("booking", "b" + std::to_string(rng() % 6));
      db.upsert(r);
    } else {
      auto i = rng() % ids.size();
      db.remove(*db.table("charges").find(ids[i]));
      ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
    }
    Json probe = (step % 7 == 0) ? Json(nullptr) : Json("b" + std::to_string(step % 6));
    ASSERT_EQ(indexed(probe), scan(probe)) << "after step " << step;
  }
  // A number and its text are different values; 1 and 1.0 are the same.
  db.upsert({"rooms", "r1", Json{{"floor", 1}}});
  db.upsert({"rooms", "r2", Json{{"floor", "1"}}});
  db.upsert({"rooms", "r3", Json{{"floor", 1.0}}});
  EXPECT_EQ(db.recordsWhere("rooms", "floor", 1).size(), 2u);
  EXPECT_EQ(db.recordsWhere("rooms", "floor", "1").size(), 1u);
}

TEST(Derived, RebuiltOnlyWhenAListedCollectionChanges) {
  RecordDatabase db;
  int builds = 0;
  auto count = [&] {
    return *db.derived<std::size_t>("count", {"a"}, [&] {
      ++builds;
      return db.table("a").size();
    });
  };
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(builds, 1);
  db.upsert({"b", "x", Json::object()});
  EXPECT_EQ(count(), 0u);
  EXPECT_EQ(builds, 1);
  db.upsert({"a", "x", Json::object()});
  EXPECT_EQ(count(), 1u);
  EXPECT_EQ(builds, 2);
}

TEST(Dirty, RestoredEntriesGoFirstWithoutDuplicates) {
  RecordDatabase db;
  db.markDirty("b");
  db.restoreDirty({"a", "b"});
  EXPECT_EQ(db.dirty(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(db.takeDirty().size(), 2u);
  EXPECT_TRUE(db.dirty().empty());
}
