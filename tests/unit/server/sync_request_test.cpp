/*
 * Checks readSyncRequest against reference::read, with reference::sameAnswer judging the two
 * answers equal. It checks a fixed list of good and malformed bodies, for every operation and two
 * depth limits. It also reads one push whose fields are checked one by one, checks where the
 * nesting limit falls, and runs random edits of the same bodies. bodies() holds the one shared
 * list that both the fixed and the random tests draw from.
 */
#include "sync_request.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/sync_request_reference.h"

namespace lodgera {
namespace {

// Depth limit for most calls. StopsAtTheDepthLimit's cut-off, 7 extra levels accepted and 8
// refused, follows from this value.
constexpr std::size_t kDepth = 8;
// All four operations, indexed by random() % 4 in the random test, so the array must keep exactly
// four entries.
constexpr SyncOperation kOperations[] = {SyncOperation::state, SyncOperation::init, SyncOperation::pull,
                                         SyncOperation::push};

// Bodies the app sends, and every kind of wrong one the old reading told apart.
const std::vector<std::string>& bodies() {
  // Built once on first use and shared by every test. The entries holding a NUL byte or long runs
  // are built as std::string so the NUL is kept rather than ending a C string.
  static const std::vector<std::string> list = {
      R"({"account":"key","device_id":"d","app":"lodgera-stays"})",
      R"({"account":"key","app":"lodgera-stays","salt":"c2FsdA==","verifier":"dg==","reset":true})",
      R"({"account":"key","app":"lodgera-stays","salt":"c2FsdA==","verifier":"dg==","reset":null})",
      R"({"account":"key","app":"lodgera-stays","salt":"c2FsdA==","verifier":"dg==","reset":0})",
      R"({"account":"key","app":"lodgera-stays","salt":"","verifier":"dg=="})",
      R"({"account":"key","app":"lodgera-stays","salt":["c2FsdA=="],"verifier":"dg=="})",
      R"({"account":"key","app":"lodgera-stays","since":42})",
      R"({"account":"key","app":"lodgera-stays","since":-3})",
      R"({"account":"key","app":"lodgera-stays","since":null})",
      R"({"account":"key","app":"lodgera-stays","since":1.5})",
      R"({"account":"key","app":"lodgera-stays","since":"1"})",
      R"({"account":"key","app":"lodgera-stays","since":9223372036854775807})",
      R"({"account":"key","app":"lodgera-stays","since":9223372036854775808})",
      R"({"account":"key","app":"lodgera-stays","since":1e400})",
      R"({"account":"key","app":"lodgera-stays","items":[]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1,"del":false,"blob":"b"},{"k":"c","rev":2,"blob":""}]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1,"blob":"b"},7]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1,"blob":"b"},[]]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1}]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":"1","blob":"b"}]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1,"blob":"b","del":"yes"}]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1,"blob":{"x":1}}]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","k":"b","rev":1,"rev":2,"blob":"x","other":[1,{"y":2}]}]})",
      R"({"account":"key","app":"lodgera-stays","items":[7],"items":[{"k":"a","rev":1,"blob":"b"}]})",
      R"({"account":"key","app":"lodgera-stays","items":[{"k":"a","rev":1,"blob":"b"}],"items":{}})",
      R"({"account":"key","app":"lodgera-stays","items":"none"})",
      R"({"account":"key","app":"a","items":[{"k":"a","rev":0,"blob":"","x":[{"y":[1]}]}],"items":[{"k":"b","rev":1,"blob":"b"}]})",
      R"({"account":"","app":"lodgera-stays"})",
      R"({"account":12345,"app":"lodgera-stays"})",
      R"({"account":"key","account":"other","app":"lodgera-stays"})",
      R"({"account":"key","app":""})",
      R"({"account":"key","app":null})",
      R"({"account":"key","app":1,"app":"lodgera-stays"})",
      R"({"app":"lodgera-stays"})",
      R"({"account":"k\u00e9y\ud83d\ude00","app":"lodgera-stays"})",
      R"({"account":"key","app":"lodgera-stays","pad":[[[[[[[]]]]]]]})",
      R"({"account":"key","app":"lodgera-stays","pad":[[[[[[[[]]]]]]]]})",
      R"({})",
      R"([])",
      R"("text")",
      R"(null)",
      R"({"account":"key",})",
      R"({"account":"key"} {})",
      R"({"account":"k)" "\xff" R"(ey","app":"a"})",
      "",
      " \n{\"app\" : \"a\" } \t",
      // nlohmann::json ends the input at a NUL byte outside a text; the service always took such bodies.
      std::string("{\"account\":\"key\",\"app\":\"a\"}\n") + '\0' + "]]]]]]]]]]garbage",
      std::string("{\"account\":\"") + std::string(2000, 'k') + "\",\"app\":\"a\"}",
      std::string("{\"app\":\"") + std::string(101, 'a') + "\"}",
      std::string("{\"app\":\"") + std::string(100, 'a') + "\"}",
  };
  // Returned by reference, so callers index it without copying the list each round.
  return list;
}

TEST(SyncRequestReading, AnswersAsTheWholeTreeDid) {
  // Depth 3 refuses bodies that kDepth accepts, such as the pushed items with nested fields, so
  // each body is checked on both sides of a limit.
  for (const std::size_t depth : {std::size_t{3}, kDepth}) {
    for (const SyncOperation operation : kOperations) {
      for (const std::string& body : bodies()) {
        // A mismatch names the operation as a number, the depth and the body, so the failing case
        // can be rerun alone.
        EXPECT_TRUE(reference::sameAnswer(operation, readSyncRequest(operation, body, depth),
                                          reference::read(operation, body, depth)))
            << static_cast<int>(operation) << " " << depth << " " << body;
      }
    }
  }
}

// The second item lists its fields in another order than the first and marks itself deleted, so
// the reading must not depend on key order.
TEST(SyncRequestReading, KeepsWhatThePushCarries) {
  const auto request = readSyncRequest(
      SyncOperation::push,
      R"({"account":"key","app":"a","items":[{"k":"t1","rev":5,"blob":"b1"},{"del":true,"blob":"","rev":0,"k":"t2"}]})",
      kDepth);
  // ASSERT stops the test here, because every line after dereferences the optional.
  ASSERT_TRUE(request.has_value());
  EXPECT_TRUE(request->complete);
  EXPECT_EQ(request->account, "key");
  ASSERT_EQ(request->items.size(), 2u);
  // The body's "k" field is read into tag and "del" into deleted.
  EXPECT_EQ(request->items[1].tag, "t2");
  EXPECT_TRUE(request->items[1].deleted);
  EXPECT_EQ(request->items[0].blob, "b1");
}

// Body depth is the brackets plus one for the outer object. With kDepth 8, depth 7 gives 8 levels
// and is accepted, while depth 8 gives 9 and is refused.
TEST(SyncRequestReading, StopsAtTheDepthLimit) {
  const std::string start = R"({"account":"key","app":"a","pad":)";
  for (std::size_t depth = 0; depth < 12; ++depth) {
    // Depth 0 puts a plain number in "pad", so the body is one level deep.
    const std::string body = start + (depth == 0 ? "0" : std::string(depth, '[') + std::string(depth, ']')) + "}";
    EXPECT_EQ(readSyncRequest(SyncOperation::state, body, kDepth).has_value(), depth + 1 <= kDepth) << depth;
  }
  // A million levels are refused without being read to the end.
  const std::string deep = start + std::string(1'000'000, '[');
  // The brackets are never closed, so only a reading that stops at the limit can refuse this
  // quickly and without memory in proportion to its length.
  EXPECT_FALSE(readSyncRequest(SyncOperation::state, deep, kDepth).has_value());
  // Brackets inside strings are text.
  EXPECT_TRUE(readSyncRequest(SyncOperation::state, start + R"(["[[[[[[[[[[[[[["]})", kDepth).has_value());
}

// Random edits of the bodies above: the two readings agree on every one.
TEST(SyncRequestReading, AgreesOnMangledBodies) {
  // A fixed seed makes every run try the same bodies, so a failure can be repeated.
  std::mt19937 random(20240613);
  // The alphabet mixes JSON punctuation, digits, literal letters and the letters of the field
  // names, so edits can form new tokens and keys as well as break them.
  const std::string alphabet = "{}[]\",:0123456789-.eE tfnrul\\akisvpdbyc";
  for (int round = 0; round < 20'000; ++round) {
    std::string body = bodies()[random() % bodies().size()];
    // Between one and four edits per body.
    const int edits = 1 + static_cast<int>(random() % 4);
    // Stops once a deletion empties the body, since random() % size would then divide by zero.
    for (int e = 0; e < edits && !body.empty(); ++e) {
      const std::size_t at = random() % body.size();
      switch (random() % 3) {
        case 0: body[at] = alphabet[random() % alphabet.size()]; break;
        // Removes one to three characters. std::string::erase clamps a count that runs past the
        // end.
        case 1: body.erase(at, 1 + random() % 3); break;
        default: body.insert(at, 1, alphabet[random() % alphabet.size()]); break;
      }
    }
    const SyncOperation operation = kOperations[random() % 4];
    // Depth limit from 3 to 9, so limits on both sides of kDepth are tried.
    const std::size_t depth = 3 + random() % 7;
    ASSERT_TRUE(reference::sameAnswer(operation, readSyncRequest(operation, body, depth),
                                      reference::read(operation, body, depth)))
        << static_cast<int>(operation) << " " << depth << " " << body;
  }
}

}  // namespace
}  // namespace lodgera
