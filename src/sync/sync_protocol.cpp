/*
 * Builds the JSON bodies sent to the sync service and reads its replies. Every request starts with
 * the account, device_id and app members from syncRequest. A push body is either built as a JSON
 * tree or written straight into a reserved string, with members in the tree's insertion order.
 * Items are sealed as the text {"key":…,"json":…} under a SyncSealer and named by its tag, and
 * openPayload reverses this. readSyncReply turns an error status into a SyncError; the read*Reply
 * functions take only members of the expected type.
 */
#include "sync/sync_protocol.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync/sync_error.h"
#include "text/json_quote.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string> textMember(const Json& object, const char* name) {
  const auto it = object.find(name);
  // A missing member and a non-text member both give nothing, which keeps them apart from an empty
  // string.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool isTrue(const Json& object, const char* name) {
  const auto it = object.find(name);
  // Only a JSON true counts: the text "true" or the number 1 reads as false.
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<std::int64_t> wholeNumber(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // Unsigned values above the int64 maximum give nothing instead of wrapping to a negative
    // number.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // Floats are accepted only when whole and in range: 42.0 gives 42, while 42.5 and 1e19 give
  // nothing.
  if (it->is_number_float()) {
    const double value = it->get<double>();
    // 2^63 is the first double past the int64 range.
    if (std::isfinite(value) && value == std::floor(value) && value >= -9.2233720368547758e18 &&
        value < 9.2233720368547758e18) {
      return static_cast<std::int64_t>(value);
    }
  }
  return std::nullopt;
}

// Appends `text` as a JSON string exactly as the tree's compact dump writes it: the short
// escapes for quote, backslash, \b \f \n \r \t, "\u00xx" for the other control characters,
// everything else (UTF-8 included) as it is. Text that is not valid UTF-8 goes through the
// tree, which throws for it as it always did.
void appendJsonString(std::string& out, std::string_view text) {
  if (!isValidUtf8(text)) {
    out += Json(text).dump();
    return;
  }
  appendJsonQuoted(out, text);
}

}  // namespace

bool isValidDeviceId(std::string_view id) {
  // The length must be 22 to 64 characters of the URL-safe Base64 alphabet; newDeviceId's 24
  // random bytes encode to 32 such characters.
  if (id.size() < 22 || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string newDeviceId() { return base64UrlEncode(randomBytes(24)); }

std::string syncEndpoint(std::string_view baseAddress, std::string_view operation) {
  while (!baseAddress.empty() && baseAddress.back() == '/') baseAddress.remove_suffix(1);
  std::string url(baseAddress);
  url += "/api/sync/";
  url += operation;
  return url;
}

Json syncRequest(const SyncIdentity& identity) {
  Json body = Json::object();
  body["account"] = identity.account;
  body["device_id"] = identity.deviceId;
  body["app"] = identity.app;
  return body;
}

Json syncInitRequest(const SyncIdentity& identity, std::string_view salt, std::string_view verifier, bool reset) {
  Json body = syncRequest(identity);
  body["salt"] = salt;
  body["verifier"] = verifier;
  // Sent as a JSON boolean, after the three identity members, the salt and the verifier.
  body["reset"] = reset;
  return body;
}

Json syncPullRequest(const SyncIdentity& identity, std::int64_t since) {
  Json body = syncRequest(identity);
  body["since"] = since;
  return body;
}

Json syncPushRequest(const SyncIdentity& identity, const std::vector<SyncPushItem>& items) {
  Json body = syncRequest(identity);
  Json list = Json::array();
  for (const SyncPushItem& item : items) {
    Json entry = Json::object();
    entry["k"] = item.tag;
    entry["rev"] = item.rev;
    entry["del"] = item.deleted;
    entry["blob"] = item.blob;
    list.push_back(std::move(entry));
  }
  body["items"] = std::move(list);
  return body;
}

std::string syncPushRequestText(const SyncIdentity& identity, const std::vector<SyncPushItem>& items) {
  // The size is only an estimate: 64 spare bytes per item cover the fixed member names and rev,
  // and escapes may grow the string past it.
  std::size_t size = identity.account.size() + identity.deviceId.size() + identity.app.size() + 64;
  for (const SyncPushItem& item : items) size += item.tag.size() + item.blob.size() + 64;
  std::string out;
  out.reserve(size);
  out += "{\"account\":";
  appendJsonString(out, identity.account);
  out += ",\"device_id\":";
  appendJsonString(out, identity.deviceId);
  out += ",\"app\":";
  appendJsonString(out, identity.app);
  out += ",\"items\":[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"k\":";
    appendJsonString(out, items[i].tag);
    out += ",\"rev\":";
    out += std::to_string(items[i].rev);
    // A literal per value writes the flag and the next member name in one step.
    out += items[i].deleted ? ",\"del\":true,\"blob\":" : ",\"del\":false,\"blob\":";
    appendJsonString(out, items[i].blob);
    out += '}';
  }
  out += "]}";
  return out;
}

SyncPushItem sealPushItem(const SyncKeys& keys, const SyncPayload& payload, std::int64_t rev) {
  SyncSealer sealer(keys);
  return sealPushItem(sealer, payload, rev);
}

SyncPushItem sealPushItem(SyncSealer& sealer, const SyncPayload& payload, std::int64_t rev) {
  // {"key":…,"json":…} as the tree would dump it; the record's text is a JSON string in it.
  std::string plain;
  // A quarter of the record's length is added for escapes, such as \" for every quote inside the
  // record's JSON text.
  plain.reserve(payload.key.size() + (payload.json ? payload.json->size() + payload.json->size() / 4 : 0) + 24);
  plain += "{\"key\":";
  appendJsonString(plain, payload.key);
  plain += ",\"json\":";
  if (payload.json) {
    appendJsonString(plain, *payload.json);
  } else {
    // A deletion is sealed with "json":null, and the push item's deleted flag comes from the same
    // absence.
    plain += "null";
  }
  plain += '}';
  // The service sees only the HMAC tag of the key; the key itself travels sealed in the blob, so
  // openPayload can recover it.
  return {sealer.tag(payload.key), rev, !payload.json.has_value(), sealer.seal(plain)};
}

std::optional<SyncPayload> openPayload(const SyncKeys& keys, std::string_view blob) {
  SyncSealer sealer(keys);
  return openPayload(sealer, blob);
}

std::optional<SyncPayload> openPayload(SyncSealer& sealer, std::string_view blob) {
  const std::optional<std::string> text = sealer.open(blob);
  if (!text) return std::nullopt;
  // The parse throws nothing; text that is not JSON gives a discarded value, and that fails the
  // object test below.
  const Json plain = Json::parse(*text, nullptr, false);
  if (!plain.is_object()) return std::nullopt;
  std::optional<std::string> key = textMember(plain, "key");
  if (!key) return std::nullopt;
  SyncPayload payload{std::move(*key), std::nullopt};
  const auto json = plain.find("json");
  // A JSON string is kept as it is, and any other non-null value as its dumped text; null or a
  // missing member leaves json empty, which marks a deletion.
  if (json != plain.end() && !json->is_null()) payload.json = json->is_string() ? json->get<std::string>() : json->dump();
  return payload;
}

Json readSyncReply(int status, std::string_view body) {
  Json reply = Json::parse(body, nullptr, false);
  // A body that is not a JSON object becomes an empty object, so a success still gives a reply and
  // an error falls back to the status message.
  if (!reply.is_object()) reply = Json::object();
  if (status >= 400) {
    const auto error = reply.find("error");
    std::string message;
    // An error that is not text is shown as its JSON text; for example, 42 becomes "42".
    if (error != reply.end() && !error->is_null()) message = error->is_string() ? error->get<std::string>() : error->dump();
    // An empty text would show the user a blank notice; the status says more. A 429 is the
    // service holding this account back for a while, not a fault: say so even when a proxy in
    // between sent it without the service's message.
    if (message.empty() && status == 429) throw SyncError(std::string(kSyncLimited));
    // Example: a 502 without a message throws "Sync failed (502)."; any status below 400 returns
    // the reply, even when it is empty.
    throw SyncError(message.empty() ? syncFailedMessage(status) : message);
  }
  return reply;
}

SyncStateReply readStateReply(const Json& reply) {
  SyncStateReply state;
  state.ready = isTrue(reply, "ready");
  // A missing or non-text salt or verifier reads as an empty string.
  state.salt = textMember(reply, "salt").value_or("");
  state.verifier = textMember(reply, "verifier").value_or("");
  return state;
}

SyncPullReply readPullReply(const Json& reply) {
  SyncPullReply pull;
  // Unlike the state reply, a missing verifier stays nothing here instead of becoming empty.
  pull.verifier = textMember(reply, "verifier");
  // "seq": 7.0 reads as 7; a missing or fractional seq reads as nothing.
  pull.seq = wholeNumber(reply, "seq");
  pull.more = isTrue(reply, "more");
  const auto items = reply.find("items");
  if (items != reply.end() && items->is_array()) {
    for (const Json& item : *items) {
      if (!item.is_object()) continue;
      // A blob that is not text could never open; leaving it out skips it the same way.
      std::optional<std::string> blob = textMember(item, "blob");
      if (!blob) continue;
      // A missing or non-boolean "del" counts as not deleted.
      pull.items.push_back({std::move(*blob), isTrue(item, "del")});
    }
  }
  return pull;
}

SyncPushReply readPushReply(const Json& reply) {
  SyncPushReply push;
  push.seq = wholeNumber(reply, "seq");
  const auto accepted = reply.find("accepted");
  if (accepted != reply.end() && accepted->is_array()) {
    for (const Json& tag : *accepted) {
      // Entries that are not text are dropped; the order of the rest is kept.
      if (tag.is_string()) push.accepted.push_back(tag.get<std::string>());
    }
  }
  return push;
}

}  // namespace lodgera
