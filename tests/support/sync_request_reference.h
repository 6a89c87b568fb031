#pragma once
// The service's reading of request bodies as it was before readSyncRequest: the whole body
// parsed into a JSON tree, then checked member by member. Tests and the fuzz target hold
// readSyncRequest to the same answers (plus the depth limit, which the tree did not have).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync_request.h"

namespace lodgera::reference {

using Json = nlohmann::ordered_json;

// How deep arrays and objects nest in valid JSON text, counting those a repeated member
// replaced (they were read all the same): a scalar is 0, {} is 1. nlohmann::json's reader takes
// a NUL byte outside a text for the end of the input, so the count stops there too.
inline std::size_t textDepth(std::string_view json) {
  json = json.substr(0, json.find('\0'));  // a NUL inside a text is no valid JSON anyway
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

struct Bad {};

inline std::string requiredText(const Json& object, const char* name, std::size_t maxLength) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) throw Bad{};
  const auto& text = it->get_ref<const std::string&>();
  if (text.empty() || text.size() > maxLength) throw Bad{};
  return text;
}

inline bool optionalFlag(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return false;
  if (!it->is_boolean()) throw Bad{};
  return it->get<bool>();
}

inline std::int64_t wholeNumber(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Bad{};
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  throw Bad{};
}

inline std::optional<SyncRequest> read(SyncOperation operation, std::string_view body, std::size_t maxDepth) {
  const Json request = Json::parse(body.begin(), body.end(), nullptr, false);
  if (!request.is_object() || textDepth(body) > maxDepth) return std::nullopt;
  SyncRequest out;
  if (const auto key = request.find("account"); key != request.end() && key->is_string()) {
    out.account = key->get<std::string>();
    // No key is that long; the service drops such a text before looking it up (401 either way).
    if (out.account.size() > 1024) out.account.clear();
  }
  try {
    out.app = requiredText(request, "app", kMaxAppLength);
    switch (operation) {
      case SyncOperation::state:
        break;
      case SyncOperation::init:
        out.salt = requiredText(request, "salt", kMaxSaltLength);
        out.verifier = requiredText(request, "verifier", kMaxVerifierLength);
        out.reset = optionalFlag(request, "reset");
        break;
      case SyncOperation::pull:
        if (const auto it = request.find("since"); it != request.end() && !it->is_null()) out.since = wholeNumber(*it);
        break;
      case SyncOperation::push: {
        const auto list = request.find("items");
        if (list == request.end() || !list->is_array()) throw Bad{};
        for (const Json& entry : *list) {
          if (!entry.is_object()) throw Bad{};
          StoredItem item;
          item.tag = requiredText(entry, "k", kMaxTagLength);
          const auto rev = entry.find("rev");
          if (rev == entry.end()) throw Bad{};
          item.rev = wholeNumber(*rev);
          item.deleted = optionalFlag(entry, "del");
          const auto blob = entry.find("blob");
          if (blob == entry.end() || !blob->is_string()) throw Bad{};
          item.blob = blob->get<std::string>();
          out.items.push_back(std::move(item));
        }
        break;
      }
    }
    out.complete = true;
  } catch (const Bad&) {
    out.complete = false;
  }
  return out;
}

// Whether two readings give the service the same answer: the same refusal, or the same values.
inline bool sameAnswer(SyncOperation operation, const std::optional<SyncRequest>& a, const std::optional<SyncRequest>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (a->account != b->account || a->complete != b->complete) return false;
  if (!a->complete) return true;  // refused with 400 once the account is found: nothing else is read
  if (a->app != b->app) return false;
  switch (operation) {
    case SyncOperation::state:
      return true;
    case SyncOperation::init:
      return a->salt == b->salt && a->verifier == b->verifier && a->reset == b->reset;
    case SyncOperation::pull:
      return a->since == b->since;
    case SyncOperation::push:
      if (a->items.size() != b->items.size()) return false;
      for (std::size_t i = 0; i < a->items.size(); ++i) {
        const StoredItem& x = a->items[i];
        const StoredItem& y = b->items[i];
        if (x.tag != y.tag || x.rev != y.rev || x.deleted != y.deleted || x.blob != y.blob) return false;
      }
      return true;
  }
  return false;
}

}  // namespace lodgera::reference
