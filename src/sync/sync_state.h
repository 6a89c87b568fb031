#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

// The device's sync state document ("sync-state.json") in memory, and its text form. A large
// business syncs well over a hundred thousand items, so the shadow is kept in a map with
// constant-time look-ups rather than in a JSON object, whose member look-ups are linear.

namespace lodgera {

// Item key → shadow hash, in the order the keys were first set; a key set again keeps its place.
class ShadowMap {
 public:
  const std::string* find(const std::string& key) const;
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  void set(const std::string& key, std::string hash);
  void erase(const std::string& key);
  std::size_t size() const { return index_.size(); }
  bool empty() const { return index_.empty(); }
  void clear();

  // Calls `visit(key, hash)` for every entry in order.
  template <class Visit>
  void forEach(Visit&& visit) const {
    for (const auto& slot : slots_)
      if (slot) visit(slot->first, slot->second);
  }

  bool operator==(const ShadowMap& other) const;

 private:
  std::vector<std::optional<std::pair<std::string, std::string>>> slots_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Every member is optional in the document; absent ones read as the defaults here.
struct SyncState {
  bool on = false;
  std::optional<std::string> verifier;  // "v": the verifier the service held at turn-on
  std::int64_t cursor = 0;              // "cursor"
  ShadowMap shadow;                     // "shadow"
  std::vector<std::string> adopt;       // "adopt"
  bool joined = false;                  // "joined"
  std::optional<std::int64_t> last;     // "last": end of the last complete run, ms since 1970
  std::optional<std::string> error;     // "error": the last failed run's message
  // "k" and "m": keys an earlier release kept in the document. They are read so they can be
  // moved to the secure store, and never written back.
  std::optional<std::string> legacyContentKey;
  std::optional<std::string> legacyTagKey;
};

// Reads the document; any text that is not a JSON object gives the empty state. Members of
// the wrong type read as absent; unknown members are dropped.
SyncState parseSyncState(std::string_view text);

// The compact JSON text of the state, members in the order on, v, cursor, shadow, adopt,
// joined, last, error; only what is set is written, and never "k" or "m". The empty state
// (sync off, nothing recorded) is "{}".
std::string syncStateText(const SyncState& state);

}  // namespace lodgera
