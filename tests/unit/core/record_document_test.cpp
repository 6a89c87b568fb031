#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/database_io.h"
#include "core/record.h"
#include "hotel/hotel_definition.h"
#include "hotel/sample_data.h"

using namespace lodgera;
namespace fs = std::filesystem;

namespace {

// The records a collection document held when it was read as a JSON tree and then taken
// apart: the reference the direct reader must agree with.
std::optional<std::vector<Record>> readThroughTree(const std::string& text) {
  auto doc = parseJson(text);
  if (!doc) return std::nullopt;
  std::vector<Record> out;
  if (!doc->is_array()) return out;
  for (auto& element : *doc)
    if (auto record = Record::fromJson("things", std::move(element))) out.push_back(std::move(*record));
  return out;
}

std::string describe(const std::optional<std::vector<Record>>& records) {
  if (!records) return "refused";
  std::string out;
  for (const auto& r : *records) out += r.toJson().dump() + "\n";
  return out;
}

}  // namespace

TEST(RecordDocument, ReadsLikeTheTreeItReplaces) {
  for (const char* text : {
           R"([])", R"(  [ ]  )", R"({})", R"("text")", R"(7)",
           // names in the same order, then a record that breaks the order (and one that lacks a member)
           R"([{"id":"a","n":1,"s":"x"},{"id":"b","n":2,"s":"y"},{"s":"z","id":"c","n":3},{"id":"d","n":4}])",
           // a repeated member keeps its first place and takes the last value; so does a repeated id
           R"([{"id":"a","n":1,"s":"x","n":2},{"id":"b","n":1,"s":"x","s":"y"},{"id":"x","id":"y"}])",
           // ids that are not texts, no id at all, "id" not first
           R"([{"id":12,"n":1},{"id":1.5},{"id":true},{"id":null},{"n":1},{"n":2,"id":"late"}])",
           // elements that are not objects are skipped; nested values are kept
           R"([1,"x",null,[{"id":"inner"}],{"id":"a","list":[1,{"k":"v"}],"obj":{"a":{"b":[]}}}])",
           // escaped names and texts, numbers of every kind
           R"([{"id":"a","n\u0061me":"caf\u00e9 \"q\" \\","big":18446744073709551615,"neg":-0,"r":1e400,"t":1E-400}])",
           R"([{"id":"a","":"empty name","x":""}])",
           // refused: broken at every step of a record
           R"([{"id":"a"})", R"([{"id":"a",}])", R"([{"id" "a"}])", R"([{"id":"a"} {"id":"b"}])", R"([{"id":"a"}]x)",
           R"([{"id":"a","n":01}])", R"([{"id":"a","s":"tab	"}])", R"([{"id":"a","s":"\ud800"}])", R"([{id:"a"}])",
           R"([{"id":"a","n":tru}])", R"([{"id":"a"},])", R"([)", R"([{"id":"a","x":[1,]}])"}) {
    SCOPED_TRACE(text);
    auto direct = parseRecordDocument(text, "things");
    auto tree = readThroughTree(text);
    EXPECT_EQ(describe(direct), describe(tree));
    if (direct)
      for (const auto& r : *direct) EXPECT_EQ(r.collection, "things");
  }
}

TEST(RecordDocument, DeepNestingInAFieldIsRefusedNotACrash) {
  std::string deep = R"([{"id":"a","x":)" + std::string(100000, '[') + std::string(100000, ']') + "}]";
  EXPECT_FALSE(parseRecordDocument(deep, "things"));
}

TEST(Fields, ReadAndChangeLikeAnOrderedObject) {
  Record r{"things", "a", Json{{"b", 1}, {"a", "x"}}};
  r.set("c", true);
  r.fields["a"] = "y";                // replaced in place
  EXPECT_EQ(r.fields.erase("b"), 1u);  // later members move up
  EXPECT_EQ(r.fields.erase("b"), 0u);
  for (int i = 0; i < 10; ++i) r.set("k" + std::to_string(i), i);  // grows past its first block
  EXPECT_EQ(r.toJson().dump(),
            R"({"id":"a","a":"y","c":true,"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9})");
  EXPECT_TRUE(r.value("gone").is_null());
  Record copy = r;
  copy.set("a", "z");
  EXPECT_EQ(r.value("a"), "y");
  EXPECT_FALSE(copy.fields == r.fields);
}

// The documents of the sample hotel, written, read back and written again, come out the same
// to the byte.
TEST(RecordDocument, SampleDataRoundTripsByteForByte) {
  const AppDefinition definition = buildHotelDefinition();
  RecordDatabase seeded;
  seedSampleData(seeded);
  seedSampleData(seeded);  // a second set: numbers beyond the first few
  const fs::path base = fs::temp_directory_path() / ("lodgera-sample-" + std::to_string(::getpid()));
  fs::remove_all(base);
  FileStore store(definition.id, [base] { return base; });
  std::vector<std::string> entries{"_settings", "_counters"};
  for (const auto& c : definition.collections) entries.push_back(c.key);
  for (const auto& entry : entries) store.writeText(documentNameOf(entry), documentText(seeded, entry));

  RecordDatabase loaded = loadDatabase(store, definition, systemClock());
  std::size_t records = 0;
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry);
    EXPECT_EQ(documentText(loaded, entry), store.readText(documentNameOf(entry)).value_or("absent"));
    if (entry[0] != '_') records += loaded.table(entry).size();
  }
  EXPECT_GT(records, 40u);
  fs::remove_all(base);
}
