#pragma once
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/sync_keys.h"

// The JSON bodies the app exchanges with the sync service, shaped and read without any
// transport, so the HTTP layer only moves bytes and the engine handles plain structs.

namespace lodgera {

// Who is asking: the three members that open every request body, read afresh at the start of
// every run and turn-on. `account` is the account key the service issued.
struct SyncIdentity {
  std::string account;
  std::string deviceId;
  std::string app;
};

// One sealed item as pushed: "k" the item tag, "rev", "del", "blob" the sealed payload.
struct SyncPushItem {
  std::string tag;
  std::int64_t rev = 0;
  bool deleted = false;
  std::string blob;
  bool operator==(const SyncPushItem&) const = default;
};

// The plaintext of an item: its key and its JSON text, nothing for a deletion.
struct SyncPayload {
  std::string key;
  std::optional<std::string> json;
  bool operator==(const SyncPayload&) const = default;
};

struct SyncStateReply {
  bool ready = false;    // the account already has a password
  std::string salt;      // standard Base64; empty when not ready
  std::string verifier;  // sealed check text; empty when not ready
};

// A pulled item: only the blob and the deletion flag are read.
struct SyncPullItem {
  std::string blob;
  bool deleted = false;
};

struct SyncPullReply {
  std::optional<std::string> verifier;
  std::vector<SyncPullItem> items;
  std::optional<std::int64_t> seq;
  bool more = false;
};

struct SyncPushReply {
  std::vector<std::string> accepted;  // item tags
  std::optional<std::int64_t> seq;
};

inline constexpr std::string_view kDeviceIdStoreKey = "vm.device.v1";

// True for 22 to 64 characters of A-Z, a-z, 0-9, "_" and "-".
bool isValidDeviceId(std::string_view id);

// 24 secure random bytes as unpadded URL-safe Base64: 32 characters.
std::string newDeviceId();

// The address of one operation: the base address (a trailing "/" is dropped) + "/api/sync/" +
// the operation ("state", "init", "pull" or "push").
std::string syncEndpoint(std::string_view baseAddress, std::string_view operation);

// {"account", "device_id", "app"}, in that order; operation members follow them.
nlohmann::ordered_json syncRequest(const SyncIdentity& identity);
nlohmann::ordered_json syncInitRequest(const SyncIdentity& identity, std::string_view salt, std::string_view verifier,
                                       bool reset);
nlohmann::ordered_json syncPullRequest(const SyncIdentity& identity, std::int64_t since);
nlohmann::ordered_json syncPushRequest(const SyncIdentity& identity, const std::vector<SyncPushItem>& items);

// The compact JSON text of `syncPushRequest(identity, items)`, byte for byte, written without
// building the tree first. Throws like the tree's dump for text that is not valid UTF-8.
std::string syncPushRequestText(const SyncIdentity& identity, const std::vector<SyncPushItem>& items);

// The item sealed for pushing: tag of the key, "del" when `payload.json` is nothing, and the
// payload {"key", "json"} sealed as one compact JSON text. Throws like a JSON dump when the key
// or the text is not valid UTF-8.
SyncPushItem sealPushItem(const SyncKeys& keys, const SyncPayload& payload, std::int64_t rev);
// The same with the contexts of `sealer`, for many items in a row.
SyncPushItem sealPushItem(SyncSealer& sealer, const SyncPayload& payload, std::int64_t rev);

// The payload of a pulled blob; nothing when the blob does not open or does not hold an object
// with a text "key". A "json" that is null gives nothing; another non-text value its JSON.
std::optional<SyncPayload> openPayload(const SyncKeys& keys, std::string_view blob);
std::optional<SyncPayload> openPayload(SyncSealer& sealer, std::string_view blob);

// The service's answer to one call. The body is read as JSON; anything but an object counts
// as {}. Status 400 or above throws SyncError with the body's "error" text, or when there is
// none kSyncLimited for 429 and "Sync failed (<status>)." for any other status. Only for an answer that arrived: a transport
// failure or time-out is kSyncNoConnection, raised by the HTTP layer.
nlohmann::ordered_json readSyncReply(int status, std::string_view body);

// Readers for the three answers the engine uses; missing or mistyped members read as absent.
SyncStateReply readStateReply(const nlohmann::ordered_json& reply);
SyncPullReply readPullReply(const nlohmann::ordered_json& reply);
SyncPushReply readPushReply(const nlohmann::ordered_json& reply);

}  // namespace lodgera
