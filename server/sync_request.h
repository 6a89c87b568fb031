#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync_store.h"

// The request bodies of the sync service, read without any socket so that tests and the fuzz
// target can feed them directly.

namespace lodgera {

enum class SyncOperation { state, init, pull, push };

// "state", "init", "pull" or "push"; nothing for any other name.
std::optional<SyncOperation> syncOperationNamed(std::string_view name);

// What one request body asks for. Only the members `operation` reads are kept; the others are
// checked as JSON and dropped as they are read, so no part of the body is held twice.
struct SyncRequest {
  // The "account" member when it is a non-empty text; empty otherwise (the service answers 401).
  std::string account;
  // True when "app" and every member the operation reads are present with the right type and
  // within their bounds; false is answered with 400, but only after the account was found.
  bool complete = false;
  std::string app;
  std::string salt;      // init
  std::string verifier;  // init
  bool reset = false;    // init
  std::int64_t since = 0;          // pull
  std::vector<StoredItem> items;   // push, in body order
};

// Bounds of the members, as the service has always had them.
inline constexpr std::size_t kMaxAppLength = 100;
inline constexpr std::size_t kMaxSaltLength = 256;
inline constexpr std::size_t kMaxVerifierLength = 4096;
inline constexpr std::size_t kMaxTagLength = 128;

// Reads `body` in one pass. Nothing when it is not JSON, is not an object, or nests arrays and
// objects more than `maxDepth` deep (the body's own object is depth 1, a pushed item is depth
// 3); reading stops at the first level too deep. Memory stays near the size of the kept texts:
// no document tree is built.
std::optional<SyncRequest> readSyncRequest(SyncOperation operation, std::string_view body, std::size_t maxDepth);

}  // namespace lodgera
