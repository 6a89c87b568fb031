/*
 * Checks GroupBy, which groups the records of one or more collections by the text of a key field
 * and keeps each group in table order with the sum of an amount field. Answers are compared with
 * scanIds or with a map built by reading the table directly. The group set returned by in(db) is
 * reused until one of its collections changes. The tests cover key text, amount reading, summing
 * order, pointer freshness after the table's storage moves, keys of many lengths and groups
 * spanning several collections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <stdexcept>

#include "core/record_database.h"
#include "core/record_groups.h"

using namespace lodgera;

namespace {

// Turns records into their ids, so groups can be compared as plain lists.
std::vector<std::string> idsOf(std::span<const Record* const> records) {
  std::vector<std::string> out;
  for (const Record* r : records) out.push_back(r->id);
  return out;
}
std::vector<std::string> idsOf(const std::vector<const Record*>& records) { return idsOf(std::span(records)); }

// The plain definition the groups must agree with.
std::vector<std::string> scanIds(const RecordDatabase& db, const std::string& collection, const std::string& field,
                                 const std::string& key) {
  std::vector<std::string> out;
  for (const auto& r : db.table(collection))
    if (readText(r, field) == key) out.push_back(r.id);
  return out;
}

// Groups charges by booking and sums their amount. Most tests use this grouping.
const GroupBy chargesByBooking{"charges", "booking", "amount"};

TEST(RecordGroups, EachGroupKeepsTableOrderNotTheOrderOfChanges) {
  RecordDatabase db;
  db.upsert({"charges", "c1", Json{{"booking", "A"}}});
  db.upsert({"charges", "c2", Json{{"booking", "B"}}});
  db.upsert({"charges", "c3", Json{{"booking", "A"}}});
  db.upsert({"charges", "c4", Json{{"booking", "B"}}});
  EXPECT_EQ(idsOf(chargesByBooking.records(db, "A")), (std::vector<std::string>{"c1", "c3"}));
  // Moved to B after c2 and c4 joined it, but c3 sits before c4 in the table.
  db.upsert({"charges", "c3", Json{{"booking", "B"}}});
  EXPECT_EQ(idsOf(chargesByBooking.records(db, "B")), (std::vector<std::string>{"c2", "c3", "c4"}));
  EXPECT_EQ(idsOf(chargesByBooking.records(db, "A")), (std::vector<std::string>{"c1"}));
  EXPECT_TRUE(chargesByBooking.records(db, "C").empty());
  // Keys compare exactly, so "a" finds nothing where "A" has records.
  EXPECT_TRUE(chargesByBooking.records(db, "a").empty());  // keys compare exactly
  // The size counts distinct keys, and here there are two: A and B.
  EXPECT_EQ(chargesByBooking.in(db)->size(), 2u);
}

TEST(RecordGroups, KeysAreTheTextOfWhateverIsStored) {
  RecordDatabase db;
  struct Case {
    const char* id;
    Json fields;
    const char* key;
  } cases[] = {
      {"text", Json{{"booking", "7"}}, "7"},
      {"whole number", Json{{"booking", 7}}, "7"},
      {"real number", Json{{"booking", 7.5}}, "7.5"},
      {"boolean", Json{{"booking", true}}, "true"},
      {"null", Json{{"booking", nullptr}}, ""},
      {"missing", Json{{"other", "7"}}, ""},
      {"empty text", Json{{"booking", ""}}, ""},
      {"long text", Json{{"booking", "a booking key well past sixteen characters"}},
       "a booking key well past sixteen characters"},
  };
  // Each record is stored under its case name as its id.
  for (const auto& c : cases) db.upsert({"charges", c.id, c.fields});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    std::vector<std::string> ids = idsOf(chargesByBooking.records(db, c.key));
    EXPECT_EQ(ids, scanIds(db, "charges", "booking", c.key));
    // Each record must sit in the group of its own key. Null, missing and empty text all fall into
    // the "" group, which the scan agrees with.
    EXPECT_NE(std::find(ids.begin(), ids.end(), c.id), ids.end());
  }
  // A long key differing only in its last character is another group.
  EXPECT_TRUE(chargesByBooking.records(db, "a booking key well past sixteen characterz").empty());
}

TEST(RecordGroups, SumsCountMissingAndMalformedAmountsAsZero) {
  RecordDatabase db;
  struct Case {
    const char* booking;
    Json amount;  // null: no amount member at all
    double counts;
  } cases[] = {
      {"whole", 100, 100},
      {"real", 0.25, 0.25},
      {"negative", -20, -20},
      {"decimal text", "25.5", 25.5},
      {"padded text", " 4 ", 4},
      {"grouped digits", "1,000", 0},
      {"words", "ten", 0},
      {"empty text", "", 0},
      {"boolean", true, 0},
      {"missing", nullptr, 0},
  };
  // Each booking gets its case record plus one with an amount of 1, so the expected sum is counts
  // + 1. A bad amount must add nothing, and it must not spoil the rest of the group.
  for (const auto& c : cases) {
    Json fields{{"booking", c.booking}};
    if (!c.amount.is_null()) fields["amount"] = c.amount;
    db.insert("charges", fields);
    db.insert("charges", Json{{"booking", c.booking}, {"amount", 1}});
  }
  for (const auto& c : cases) EXPECT_EQ(chargesByBooking.sum(db, c.booking), c.counts + 1) << c.booking;
  EXPECT_EQ(chargesByBooking.sum(db, "no such booking"), 0);
  // Without a sum field the groups still form, and every sum is 0.
  GroupBy noSum{"charges", "booking"};
  EXPECT_EQ(noSum.records(db, "whole").size(), 2u);
  EXPECT_EQ(noSum.sum(db, "whole"), 0);
}

TEST(RecordGroups, SumsAddInTableOrderAsAPlainScanDoes) {
  // 1e16 + 1 rounds back to 1e16, so only the table order gives exactly 1.
  RecordDatabase db;
  // In table order, 1e16 plus 1 rounds back to 1e16, minus 1e16 gives 0, and the last 1 makes the
  // total exactly 1.
  for (Json amount : {Json(1e16), Json(1), Json(-1e16), Json(1)})
    db.insert("charges", Json{{"booking", "B"}, {"amount", amount}});
  double scan = 0;
  for (const auto& r : db.table("charges")) scan += readNumber(r, "amount");
  EXPECT_EQ(scan, 1);
  EXPECT_EQ(chargesByBooking.sum(db, "B"), scan);
}

TEST(RecordGroups, RebuiltAfterItsCollectionChangesOnly) {
  RecordDatabase db;
  Record c = db.insert("charges", Json{{"booking", "B"}, {"amount", 10}});
  auto first = chargesByBooking.in(db);
  EXPECT_EQ(first->sum("B"), 10);
  db.insert("payments", Json{{"booking", "B"}, {"amount", 99}});
  // Payments are not in the grouping, so in(db) hands back the very same group set without a
  // rebuild.
  EXPECT_EQ(chargesByBooking.in(db), first);  // another collection changed: same groups

  // Each step changes the charges, and the sum and count of group B are then checked. A move to C
  // leaves 5 in B, and removing c from C leaves B unchanged.
  struct Step {
    const char* what;
    std::function<void()> change;
    double sumB;
    std::size_t countB;
  } steps[] = {
      {"amount edited", [&] { c.set("amount", 15); db.upsert(c); }, 15, 1},
      {"child added", [&] { db.insert("charges", Json{{"booking", "B"}, {"amount", 5}}); }, 20, 2},
      {"child moved away", [&] { c.set("booking", "C"); db.upsert(c); }, 5, 1},
      {"child removed", [&] { db.remove(*db.recordById("charges", c.id)); }, 5, 1},
      {"collection replaced", [&] { db.replaceTable("charges", {}, false); }, 0, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    EXPECT_EQ(chargesByBooking.sum(db, "B"), s.sumB);
    EXPECT_EQ(chargesByBooking.records(db, "B").size(), s.countB);
    // After every step, group C must also match a plain scan.
    EXPECT_EQ(idsOf(chargesByBooking.records(db, "C")), scanIds(db, "charges", "booking", "C"));
  }
}

TEST(RecordGroups, PointersAskedForAfterAChangeShowTheRecordsAsTheyAreNow) {
  RecordDatabase db;
  Record first = db.insert("charges", Json{{"booking", "B"}, {"amount", 1}});
  ASSERT_EQ(chargesByBooking.records(db, "B").size(), 1u);
  // Enough new records to move the table's storage, then an edit, then removals that
  // compact it: every answer must point at live records holding the current values.
  std::vector<std::string> ids{first.id};
  // 300 more records in group B, enough to move the table's storage.
  for (int i = 0; i < 300; ++i) ids.push_back(db.insert("charges", Json{{"booking", "B"}, {"amount", 1}}).id);
  first.set("amount", 50);
  db.upsert(first);
  // Removing the odd positions and position 2 takes 151 of the 300 new records, leaving the edited
  // first record and 149 others.
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (i % 2 == 1 || i == 2) db.remove(*db.recordById("charges", ids[i]));
  auto records = chargesByBooking.records(db, "B");
  ASSERT_EQ(records.size(), 150u);
  EXPECT_EQ(records.front()->id, first.id);
  EXPECT_EQ(records.front()->value("amount"), 50);
  // Each pointer must be the one recordById gives now, so the groups point into the table as it
  // currently stands.
  for (const Record* r : records) EXPECT_EQ(r, db.recordById("charges", r->id));
  // The edited record counts 50, and each of the 149 others counts 1.
  EXPECT_EQ(chargesByBooking.sum(db, "B"), 50 + 149);
}

TEST(RecordGroups, ManyKeysOfEveryLengthEachFindTheirOwnGroup) {
  // Keys of 0 to 40 bytes, many sharing prefixes or suffixes, any byte values: the index
  // hashes and compares keys a word at a time, so every length and alignment must agree
  // with a plain scan, and near-misses must find nothing.
  RecordDatabase db;
  std::mt19937 rng(11);
  std::vector<std::string> keys;
  for (int i = 0; i < 600; ++i) {
    std::string key(rng() % 41, 'x');
    // About a quarter of the bytes are random from 0 to 255, and the rest come from 'a' to 'c', so
    // many keys share prefixes.
    for (char& ch : key) ch = static_cast<char>(rng() % 4 == 0 ? rng() % 256 : 'a' + rng() % 3);
    keys.push_back(key);
  }
  for (int i = 0; i < 3000; ++i) {
    const std::string& key = keys[rng() % keys.size()];
    db.insert("charges", Json{{"booking", key}, {"amount", static_cast<int>(rng() % 100)}});
  }
  std::map<std::string, std::pair<std::vector<std::string>, double>> scan;
  for (const auto& r : db.table("charges")) {
    // The expected groups and sums come from reading the table directly, in table order.
    auto& [ids, sum] = scan[readText(r, "booking")];
    ids.push_back(r.id);
    sum += readNumber(r, "amount");
  }
  auto groups = chargesByBooking.in(db);
  EXPECT_EQ(groups->size(), scan.size());
  for (const auto& key : keys) {
    const auto& [ids, sum] = scan[key];
    ASSERT_EQ(idsOf(groups->records(key)), ids) << key.size();
    EXPECT_EQ(groups->sum(key), sum);
    std::string near = key + "!";
    // A key with "!" added must find only what the scan found for it, which is usually nothing.
    EXPECT_EQ(groups->records(near).size(), scan.count(near) ? scan[near].first.size() : 0u);
  }
}

TEST(RecordGroups, CollectionsSharingAKeyStayApartAndAreRebuiltWhenEitherChanges) {
  // Charges and payments are grouped by the same booking key, but each collection keeps its own
  // records and sum within a group.
  const GroupBy ledger{{"charges", "payments"}, "booking", "amount"};
  // These are positions in the collection list, used to pick one collection's part of a found
  // group.
  constexpr std::size_t charges = 0, payments = 1;
  RecordDatabase db;
  db.upsert({"charges", "c1", Json{{"booking", "B1"}, {"amount", 10}}});
  db.upsert({"charges", "c2", Json{{"booking", "B2"}, {"amount", 5}}});
  db.upsert({"charges", "c3", Json{{"booking", "B1"}, {"amount", 2}}});
  db.upsert({"payments", "p1", Json{{"booking", "B1"}, {"amount", 7}}});
  db.upsert({"payments", "p2", Json{{"booking", "B3"}, {"amount", 1}}});

  struct Expect {
    const char* key;
    std::vector<std::string> charges, payments;
    double extras, paid;
  };
  auto check = [&](const std::vector<Expect>& expected) {
    for (const auto& e : expected) {
      SCOPED_TRACE(e.key);
      auto found = ledger.find(db, e.key);
      EXPECT_EQ(idsOf(found.records(charges)), e.charges);
      EXPECT_EQ(idsOf(found.records(payments)), e.payments);
      EXPECT_EQ(found.sum(charges), e.extras);
      EXPECT_EQ(found.sum(payments), e.paid);
    }
  };
  check({{"B1", {"c1", "c3"}, {"p1"}, 12, 7},
         {"B2", {"c2"}, {}, 5, 0},
         {"B3", {}, {"p2"}, 0, 1},
         {"B4", {}, {}, 0, 0}});
  // Only B1, B2 and B3 hold records. B4 is absent from the set, yet find still answers for it with
  // empty parts.
  EXPECT_EQ(ledger.in(db)->size(), 3u);

  db.upsert({"payments", "p3", Json{{"booking", "B2"}, {"amount", 5}}});
  db.remove(*db.recordById("charges", "c1"));
  // A change to either collection rebuilds the groups: B2 gains p3, and B1 loses c1 and its 10.
  check({{"B1", {"c3"}, {"p1"}, 2, 7}, {"B2", {"c2"}, {"p3"}, 5, 5}});

  // With only two collections, position 2 is out of range and throws.
  EXPECT_THROW(ledger.sum(db, "B1", 2), std::logic_error);
  EXPECT_THROW(ledger.records(db, "no such key", 2), std::logic_error);
  // A grouping over no collections throws, and so does one over nine.
  EXPECT_THROW(GroupBy({}, "booking"), std::logic_error);
  EXPECT_THROW(GroupBy({"a", "b", "c", "d", "e", "f", "g", "h", "i"}, "booking"), std::logic_error);
}

TEST(RecordGroups, EmptyCollectionHasNoGroups) {
  RecordDatabase db;
  // With no charges there are no groups, and an empty key gives no records and a sum of 0.
  EXPECT_EQ(chargesByBooking.in(db)->size(), 0u);
  EXPECT_TRUE(chargesByBooking.records(db, "").empty());
  EXPECT_EQ(chargesByBooking.sum(db, ""), 0);
}

}  // namespace
