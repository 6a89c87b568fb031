/*
 * Checks the wire format of sync. It covers requests with their members in a fixed order, and push
 * bodies and sealed payloads that match the JSON tree's dump byte for byte. It also covers
 * endpoint addresses, how replies and status codes become data or errors, and the device id
 * pattern. `Json` here is the ordered kind, so comparing dumps also checks member order.
 * `kAwkwardTexts` feeds texts that need every kind of escape into both the push text and payload
 * tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <vector>

#include "sync/sync_error.h"
#include "sync/sync_protocol.h"

namespace lodgera {
namespace {

using Json = nlohmann::ordered_json;

SyncKeys fixedKeys(std::uint8_t seed) {
  SyncKeys keys;
  std::iota(keys.content.begin(), keys.content.end(), seed);
  std::iota(keys.tag.begin(), keys.tag.end(), static_cast<std::uint8_t>(seed + 32));
  return keys;
}

// A device id of 27 characters from the allowed set, so it passes the id check.
const SyncIdentity kIdentity{"acct-key", "device-0123456789abcdefghij", "lodgera-stays"};

TEST(SyncRequests, BaseMembersComeFirstInOrder) {
  // Every request starts with account, device_id and app in that order; the operation's own
  // members follow.
  EXPECT_EQ(syncRequest(kIdentity).dump(),
            R"({"account":"acct-key","device_id":"device-0123456789abcdefghij","app":"lodgera-stays"})");
  const std::string base = R"("account":"acct-key","device_id":"device-0123456789abcdefghij","app":"lodgera-stays")";
  EXPECT_EQ(syncInitRequest(kIdentity, "c2FsdA==", "ZW52", true).dump(),
            "{" + base + R"(,"salt":"c2FsdA==","verifier":"ZW52","reset":true})");
  EXPECT_EQ(syncPullRequest(kIdentity, 0).dump(), "{" + base + R"(,"since":0})");
  // Items are given as tag, rev, deleted and blob, and come out as k, rev, del and blob.
  EXPECT_EQ(syncPushRequest(kIdentity, {{"ab", 1700000000123, false, "QQ=="}, {"cd", 7, true, "Qg=="}}).dump(),
            "{" + base +
                R"(,"items":[{"k":"ab","rev":1700000000123,"del":false,"blob":"QQ=="},)"
                R"({"k":"cd","rev":7,"del":true,"blob":"Qg=="}]})");
}

// Texts whose JSON form needs every kind of escape, and text that is not UTF-8 at all.
const std::vector<std::string> kAwkwardTexts = {
    "",
    "plain",
    R"({"name":"O\"Brien","note":"a\\b"})",
    std::string("nul\0tab\tnl\nret\rbs\bff\fesc\x1b unit\x1f del\x7f", 36),
    "Gäste – Zimmer 12 🛏 ضيف",
};

// Peers and the service read the same bytes the tree's dump wrote, however the text is made.
TEST(SyncRequests, PushTextIsTheTreesDumpByteForByte) {
  std::vector<SyncPushItem> items;
  // Each item's tag is one awkward text and its blob is the text from the other end of the list.
  // Revs run from -2 to 2 and deletion alternates.
  for (std::size_t i = 0; i < kAwkwardTexts.size(); ++i)
    items.push_back({kAwkwardTexts[i], static_cast<std::int64_t>(i) - 2, i % 2 == 0, kAwkwardTexts[kAwkwardTexts.size() - 1 - i]});
  items.push_back({"big", 1700000000123, false, "QQ=="});
  // The second identity needs escapes in every member.
  for (const SyncIdentity& who : {kIdentity, SyncIdentity{"k\"ey", "dev\nice", "äpp"}}) {
    EXPECT_EQ(syncPushRequestText(who, items), syncPushRequest(who, items).dump());
    // An empty item list must match too.
    EXPECT_EQ(syncPushRequestText(who, {}), syncPushRequest(who, {}).dump());
  }
  // Invalid UTF-8 in a blob throws the same type_error that the tree's dump would.
  EXPECT_THROW(syncPushRequestText(kIdentity, {{"ok", 1, false, "\xff\xfe"}}), nlohmann::json::type_error);
}

TEST(SyncPayload, SealedPlaintextIsTheTreesDumpByteForByte) {
  const SyncKeys keys = fixedKeys(8);
  SyncSealer sealer(keys);
  for (const std::string& text : kAwkwardTexts) {
    // Each text is used both as a record's JSON and as a deletion, whose json is null.
    for (const std::optional<std::string>& json : {std::optional<std::string>(text), std::optional<std::string>()}) {
      const SyncPushItem item = sealPushItem(sealer, SyncPayload{"guests/" + text, json}, 1);
      const Json tree = {{"key", "guests/" + text}, {"json", json ? Json(*json) : Json()}};
      EXPECT_EQ(openText(keys, item.blob), tree.dump()) << text;
      EXPECT_EQ(openPayload(sealer, item.blob), (SyncPayload{"guests/" + text, json})) << text;
    }
  }
  // A payload that is not valid UTF-8 fails at sealing time, so it is never sent.
  EXPECT_THROW(sealPushItem(sealer, SyncPayload{"guests/x", std::string("\xc3")}, 1), nlohmann::json::type_error);
}

TEST(SyncEndpoint, JoinsBaseAddressAndOperation) {
  EXPECT_EQ(syncEndpoint("http://127.0.0.1:8787", "state"), "http://127.0.0.1:8787/api/sync/state");
  // Trailing slashes on the base are dropped before /api/sync/ and the operation are appended.
  EXPECT_EQ(syncEndpoint("http://127.0.0.1:8787/", "pull"), "http://127.0.0.1:8787/api/sync/pull");
  EXPECT_EQ(syncEndpoint("http://localhost/base//", "push"), "http://localhost/base/api/sync/push");
}

TEST(SyncPayload, SealedPushItemOpensToTheSamePayload) {
  const SyncKeys keys = fixedKeys(5);
  const std::vector<SyncPayload> payloads = {
      {"bookings/lx3k0a1", R"({"guest":"g1","in":"2024-05-01"})"},
      {"_counters/all", R"({"bookings":7})"},
      {"guests/9z", std::nullopt},
  };
  for (const SyncPayload& payload : payloads) {
    const SyncPushItem item = sealPushItem(keys, payload, 42);
    EXPECT_EQ(item.tag, itemTag(keys, payload.key));
    EXPECT_EQ(item.rev, 42);
    EXPECT_EQ(item.deleted, !payload.json.has_value());
    // The tag comes from the key, the rev is as given, and deleted is true exactly when json is
    // absent.
    EXPECT_EQ(openPayload(keys, item.blob), payload);
    // The plaintext other releases read: {"key": ..., "json": text or null}.
    const Json plain = Json::parse(*openText(keys, item.blob));
    EXPECT_EQ(plain.dump(), Json({{"key", payload.key}, {"json", payload.json ? Json(*payload.json) : Json()}}).dump());
  }
}

TEST(SyncPayload, OpenRefusesWhatIsNotAPayload) {
  const SyncKeys keys = fixedKeys(6);
  // An array, non-JSON text, a missing key and a numeric key are each refused.
  for (const std::string plain : {"[1,2]", "not json", R"({"json":"{}"})", R"({"key":5,"json":"{}"})"}) {
    EXPECT_EQ(openPayload(keys, sealText(keys, plain)), std::nullopt) << plain;
  }
  // The right payload sealed under other keys is refused too.
  EXPECT_EQ(openPayload(fixedKeys(7), sealText(keys, R"({"key":"a/b","json":"{}"})")), std::nullopt);
  // A payload carrying the object itself instead of its text is still read as that text.
  EXPECT_EQ(openPayload(keys, sealText(keys, R"({"key":"a/b","json":{"x":1}})")),
            (SyncPayload{"a/b", R"({"x":1})"}));
}

// Statuses below 400 return the body if it parses to an object, else {}. From 400 up, a non-empty
// string error member becomes the message. Otherwise the message is "Sync failed (status).",
// except that 429 without one gives `kSyncLimited`.
TEST(ReadSyncReply, MapsStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    std::string result;  // the reply's JSON, or the SyncError message
  };
  const std::vector<Case> cases = {
      {200, R"({"ready":true})", R"({"ready":true})"},
      {200, "", "{}"},
      {204, "<html>", "{}"},
      {200, "[1,2]", "{}"},
      {401, R"({"error":"This account key is not known."})", "This account key is not known."},
      {413, R"({"error":"Too large."})", "Too large."},
      {502, "<html>Bad gateway</html>", "Sync failed (502)."},
      {500, R"({"error":""})", "Sync failed (500)."},
      {400, R"({"message":"x"})", "Sync failed (400)."},
      // The service's own words on an account limit, else a limit rather than a failure.
      {429, R"({"error":"This account has made too many requests. Sync will try again in a minute."})",
       "This account has made too many requests. Sync will try again in a minute."},
      {429, "<html>Too Many Requests</html>", std::string(kSyncLimited)},
  };
  for (const Case& c : cases) {
    try {
      EXPECT_EQ(readSyncReply(c.status, c.body).dump(), c.result) << c.status << " " << c.body;
    } catch (const SyncError& e) {
      // Only error statuses may throw.
      EXPECT_GE(c.status, 400);
      EXPECT_EQ(std::string(e.what()), c.result);
    }
  }
}

TEST(ReadReplies, TakeWhatIsWellTypedAndSkipTheRest) {
  const SyncStateReply state = readStateReply(Json::parse(R"({"ready":true,"salt":"c2FsdA==","verifier":"dg=="})"));
  EXPECT_TRUE(state.ready);
  EXPECT_EQ(state.salt, "c2FsdA==");
  EXPECT_EQ(state.verifier, "dg==");
  // A member of the wrong type reads as absent, so ready given as a string counts as false.
  EXPECT_FALSE(readStateReply(Json::parse(R"({"ready":"yes"})")).ready);

  // Of the four entries, only objects with a string blob are kept, with or without k; the 7 and
  // the numeric blob are dropped.
  const SyncPullReply pull = readPullReply(Json::parse(
      R"({"verifier":"dg==","items":[{"k":"t1","blob":"QQ==","del":false},7,{"blob":5},{"blob":"Qg==","del":true}],)"
      R"("seq":12,"more":true})"));
  EXPECT_EQ(pull.verifier, "dg==");
  ASSERT_EQ(pull.items.size(), 2u);
  EXPECT_EQ(pull.items[0].blob, "QQ==");
  EXPECT_FALSE(pull.items[0].deleted);
  EXPECT_TRUE(pull.items[1].deleted);
  EXPECT_EQ(pull.seq, 12);
  EXPECT_TRUE(pull.more);

  // Items that is not an array, a string seq and a numeric more read as empty, none and false.
  const SyncPullReply bare = readPullReply(Json::parse(R"({"items":{},"seq":"12","more":1})"));
  EXPECT_EQ(bare.verifier, std::nullopt);
  EXPECT_TRUE(bare.items.empty());
  EXPECT_EQ(bare.seq, std::nullopt);
  EXPECT_FALSE(bare.more);

  const SyncPushReply push = readPushReply(Json::parse(R"({"accepted":["t1",3,"t2"],"seq":9.0})"));
  EXPECT_EQ(push.accepted, (std::vector<std::string>{"t1", "t2"}));
  // A seq of 9.0 is a whole number and reads as 9; 9.5 and a value past the int64 range read as
  // none.
  EXPECT_EQ(push.seq, 9);
  EXPECT_EQ(readPushReply(Json::parse(R"({"seq":9.5})")).seq, std::nullopt);
  EXPECT_EQ(readPushReply(Json::parse(R"({"seq":18446744073709551615})")).seq, std::nullopt);
}

TEST(DeviceId, NewIdsMatchThePatternThatIsChecked) {
  const std::string id = newDeviceId();
  EXPECT_EQ(id.size(), 32u);
  EXPECT_TRUE(isValidDeviceId(id));
  EXPECT_NE(id, newDeviceId());
  const std::vector<std::pair<std::string, bool>> cases = {
      {std::string(21, 'a'), false}, {std::string(22, 'a'), true},  {std::string(64, 'Z'), true},
      {std::string(65, 'Z'), false}, {"abcdefghij_-0123456789", true}, {"abcdefghij+/0123456789", false},
      {"abcdefghijklmnopqrstuvwx=", false}, {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidDeviceId(text), valid) << text;
}

}  // namespace
}  // namespace lodgera
