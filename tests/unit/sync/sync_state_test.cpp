/*
 * Checks the sync state document: members are written in a fixed order and only when set, and a
 * round trip gives the same text. Damaged or mistyped input reads as absent, keys of an earlier
 * release are read but dropped on writing, and the shadow map keeps its order of keys.
 */
#include <gtest/gtest.h>

#include "sync/sync_state.h"

namespace lodgera {
namespace {

std::vector<std::string> shadowKeys(const ShadowMap& shadow) {
  std::vector<std::string> keys;
  // forEach visits keys in the order the map keeps, so the returned list shows that order.
  shadow.forEach([&keys](const std::string& key, const std::string&) { keys.push_back(key); });
  return keys;
}

TEST(SyncState, WritesWhatIsSetInItsOrderAndReadsItBack) {
  SyncState state;
  state.on = true;
  state.verifier = "dmVyaWZpZXI=";
  state.cursor = 42;
  state.shadow.set("guests/b", "22");
  state.shadow.set("guests/a", "11");
  state.shadow.set("tricky/\"quote\\\n", "33");
  state.adopt = {"guests/a"};
  state.joined = true;
  state.last = 1'700'000'000'123;
  state.error = "No connection. Sync will try again later.";
  const std::string text = syncStateText(state);
  // The shadow keeps the order its keys were set in, guests/b before guests/a, not sorted order.
  EXPECT_EQ(text.rfind(R"({"on":true,"v":"dmVyaWZpZXI=","cursor":42,"shadow":{"guests/b":"22","guests/a")", 0), 0u);

  const SyncState back = parseSyncState(text);
  EXPECT_TRUE(back.on);
  EXPECT_EQ(back.verifier, state.verifier);
  EXPECT_EQ(back.cursor, 42);
  EXPECT_EQ(back.shadow, state.shadow);
  EXPECT_EQ(shadowKeys(back.shadow), (std::vector<std::string>{"guests/b", "guests/a", "tricky/\"quote\\\n"}));
  EXPECT_EQ(back.adopt, state.adopt);
  EXPECT_TRUE(back.joined);
  EXPECT_EQ(back.last, state.last);
  EXPECT_EQ(back.error, state.error);
  EXPECT_EQ(syncStateText(back), text);

  // An empty state writes only braces; a state with only an error writes only that member.
  EXPECT_EQ(syncStateText(SyncState{}), "{}");
  SyncState failed;
  failed.error = "x";
  EXPECT_EQ(syncStateText(failed), R"({"error":"x"})");
}

TEST(SyncState, DamagedDocumentsAndMistypedMembersReadAsAbsent) {
  for (const char* text : {"", "[]", "\"on\"", "{\"on\":true", "{\"on\":true}}", "nonsense"}) {
    const SyncState state = parseSyncState(text);
    EXPECT_FALSE(state.on) << text;
    EXPECT_EQ(syncStateText(state), "{}") << text;
  }
  // Each member has the wrong type except last, whose 12.0 reads as 12; unknown members such as
  // extra are ignored.
  const SyncState state = parseSyncState(
      R"({"on":"yes","v":5,"cursor":"7","shadow":[1,2],"adopt":{"a":"b"},"joined":1,"last":12.0,"extra":{"on":true,"v":"no"}})");
  EXPECT_FALSE(state.on);
  EXPECT_FALSE(state.verifier);
  EXPECT_EQ(state.cursor, 0);
  EXPECT_TRUE(state.shadow.empty());
  EXPECT_TRUE(state.adopt.empty());
  EXPECT_FALSE(state.joined);
  EXPECT_EQ(state.last, 12);
}

TEST(SyncState, KeysOfAnEarlierReleaseAreReadButNeverWritten) {
  const SyncState state = parseSyncState(R"({"on":true,"k":"Y29udGVudA==","m":"dGFn","cursor":3})");
  EXPECT_EQ(state.legacyContentKey, "Y29udGVudA==");
  EXPECT_EQ(state.legacyTagKey, "dGFn");
  // The legacy keys are gone from the text, and an on state writes cursor and shadow even when the
  // shadow is empty.
  EXPECT_EQ(syncStateText(state), R"({"on":true,"cursor":3,"shadow":{}})");
}

TEST(ShadowMap, KeepsFirstSetOrderAndAppendsAKeySetAgainAfterRemoval) {
  ShadowMap shadow;
  for (int i = 0; i < 200; ++i) shadow.set("k" + std::to_string(i), "h");
  for (int i = 0; i < 190; ++i) shadow.erase("k" + std::to_string(i));  // compacts on the way
  // Setting a present key again keeps its place; a removed key set again goes to the end.
  shadow.set("k195", "changed");
  shadow.set("k0", "back");
  EXPECT_EQ(shadowKeys(shadow), (std::vector<std::string>{"k190", "k191", "k192", "k193", "k194", "k195", "k196",
                                                          "k197", "k198", "k199", "k0"}));
  EXPECT_EQ(*shadow.find("k195"), "changed");
  EXPECT_EQ(shadow.find("k5"), nullptr);
  EXPECT_EQ(shadow.size(), 11u);
}

}  // namespace
}  // namespace lodgera
