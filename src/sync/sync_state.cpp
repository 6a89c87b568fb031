/*
 * Keeps the sync state's shadow as slots in first-set order with a hash index over them, and turns
 * a SyncState into compact JSON text and back. ShadowMap stores each entry in a vector slot and
 * maps its key to that slot's position; erasing empties the slot and compacts once empty slots
 * outnumber live ones. parseSyncState runs a streaming reader that fills the state as members
 * arrive, tracking nesting depth and the current top-level member, and gives the empty state when
 * parsing fails or the root is not an object. syncStateText writes each member by hand, walking
 * the shadow in slot order.
 */
#include "sync/sync_state.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace lodgera {

// The pointer aims into slots_, so a set that adds a key or an erase that compacts can leave it
// dangling.
const std::string* ShadowMap::find(const std::string& key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : &slots_[it->second]->second;
}

void ShadowMap::set(const std::string& key, std::string hash) {
  // try_emplace records slots_.size() only for a new key, and that is exactly where the next line
  // places its slot; a key already present keeps its slot and so its place in the order.
  const auto [it, inserted] = index_.try_emplace(key, slots_.size());
  if (inserted) {
    slots_.emplace_back(std::in_place, key, std::move(hash));
  } else {
    slots_[it->second]->second = std::move(hash);
  }
}

void ShadowMap::erase(const std::string& key) {
  const auto it = index_.find(key);
  if (it == index_.end()) return;
  // Resetting rather than removing the slot keeps every other index_ position valid.
  slots_[it->second].reset();
  index_.erase(it);
  // Keep removed slots from piling up across long runs of deletions.
  if (slots_.size() > 64 && index_.size() * 2 < slots_.size()) {
    std::vector<std::optional<std::pair<std::string, std::string>>> kept;
    kept.reserve(index_.size());
    for (auto& slot : slots_)
      if (slot) {
        // Positions are handed out again in slot order, so forEach visits the entries in the same
        // order as before.
        index_[slot->first] = kept.size();
        kept.push_back(std::move(slot));
      }
    slots_ = std::move(kept);
  }
}

void ShadowMap::clear() {
  slots_.clear();
  index_.clear();
}

bool ShadowMap::operator==(const ShadowMap& other) const {
  // Only keys and hashes are compared, not order: two maps holding the same entries set in
  // different orders are equal.
  if (size() != other.size()) return false;
  for (const auto& [key, at] : index_) {
    const std::string* theirs = other.find(key);
    if (!theirs || *theirs != slots_[at]->second) return false;
  }
  return true;
}

namespace {

using Json = nlohmann::json;

// Reads the document in one pass without building it: a shadow of 150,000 members would
// otherwise cost a JSON object per entry.
class StateReader : public nlohmann::json_sax<Json> {
 public:
  // Every callback returns true to go on reading; only parse_error returns false, which makes
  // sax_parse report failure. depth_ counts open containers: members of the root are at depth 1,
  // entries of "shadow" and elements of "adopt" at depth 2.
  explicit StateReader(SyncState& state) : state_(state) {}

  bool null() override { return scalar(); }
  bool boolean(bool value) override {
    // Only top-level members count; a boolean nested anywhere deeper is ignored.
    if (depth_ == 1 && member_ == "on") state_.on = value;
    if (depth_ == 1 && member_ == "joined") state_.joined = value;
    return scalar();
  }
  bool number_integer(number_integer_t value) override {
    whole(value);
    return scalar();
  }
  bool number_unsigned(number_unsigned_t value) override {
    // A value above INT64_MAX cannot be held and is skipped, leaving the default.
    if (value <= static_cast<number_unsigned_t>(INT64_MAX)) whole(static_cast<std::int64_t>(value));
    return scalar();
  }
  bool number_float(number_float_t value, const string_t&) override {
    // Only a finite whole number below 9.0e18 in size is taken, which keeps the cast within int64
    // range: 42.0 reads as 42, while 42.5 is skipped.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9.0e18)
      whole(static_cast<std::int64_t>(value));
    return scalar();
  }
  bool string(string_t& value) override {
    if (depth_ == 1) {
      if (member_ == "v") state_.verifier = value;
      else if (member_ == "error") state_.error = value;
      else if (member_ == "k") state_.legacyContentKey = value;
      else if (member_ == "m") state_.legacyTagKey = value;
    } else if (depth_ == 2 && in_ == In::shadow) {
      // A shadow key that appears twice keeps its first position and takes the later hash.
      // Non-text shadow values are skipped.
      state_.shadow.set(shadowKey_, std::move(value));
    } else if (depth_ == 2 && in_ == In::adopt) {
      state_.adopt.push_back(std::move(value));
    }
    return scalar();
  }
  bool binary(binary_t&) override { return scalar(); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) rootIsObject_ = true;
    // Only an object under "shadow" switches to shadow mode; an array there leaves in_ at none, so
    // its contents are skipped.
    if (depth_ == 1 && member_ == "shadow") in_ = In::shadow;
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    // At depth 1 the key names the top-level member that the next value belongs to; at depth 2
    // inside the shadow it is the item key for the next hash.
    if (depth_ == 1) member_ = key;
    else if (depth_ == 2 && in_ == In::shadow) shadowKey_ = key;
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && member_ == "adopt") in_ = In::adopt;
    ++depth_;
    return true;
  }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool rootIsObject() const { return rootIsObject_; }

 private:
  enum class In { none, shadow, adopt };

  // A value that ends the current member.
  bool scalar() { return true; }
  bool leave() {
    --depth_;
    // Returning to depth 1 means the "shadow" or "adopt" container has closed, so later depth-2
    // values are not filed under it. A nested container closing from depth 3 to 2 keeps the mode.
    if (depth_ == 1) in_ = In::none;
    return true;
  }
  void whole(std::int64_t value) {
    // Only top-level "cursor" and "last" take whole numbers; all other numbers are ignored.
    if (depth_ != 1) return;
    if (member_ == "cursor") state_.cursor = value;
    if (member_ == "last") state_.last = value;
  }

  SyncState& state_;
  int depth_ = 0;
  bool rootIsObject_ = false;
  std::string member_;
  std::string shadowKey_;
  In in_ = In::none;
};

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      out += "\\u00";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

SyncState parseSyncState(std::string_view text) {
  SyncState state;
  StateReader reader(state);
  // The final true makes the parse strict, so anything after the one JSON value fails the whole
  // read.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true);
  // Members already filled are thrown away: a failure late in the text, or a root such as [1],
  // gives the default state.
  if (!ok || !reader.rootIsObject()) return SyncState{};
  // Members of the wrong shape were skipped above; a shadow that was not an object left the
  // map empty and an "adopt" that was not an array left the list empty.
  return state;
}

std::string syncStateText(const SyncState& state) {
  std::string out = "{";
  // Every member after the first is preceded by a comma; out holding only "{" marks the first.
  auto member = [&out](std::string_view name) {
    if (out.size() > 1) out += ',';
    appendQuoted(out, name);
    out += ':';
  };
  if (state.on) {
    member("on");
    out += "true";
  }
  if (state.verifier) {
    member("v");
    appendQuoted(out, *state.verifier);
  }
  // The cursor and the shadow are written only while sync is on, so turning it off drops them at
  // the next write. The verifier does not depend on "on".
  if (state.on) {
    member("cursor");
    out += std::to_string(state.cursor);
    member("shadow");
    out += '{';
    bool first = true;
    // Entries are written in slot order, which is the order their keys were first set.
    state.shadow.forEach([&](const std::string& key, const std::string& hash) {
      if (!first) out += ',';
      first = false;
      appendQuoted(out, key);
      out += ':';
      appendQuoted(out, hash);
    });
    out += '}';
  }
  if (!state.adopt.empty()) {
    member("adopt");
    out += '[';
    for (std::size_t i = 0; i < state.adopt.size(); ++i) {
      if (i > 0) out += ',';
      appendQuoted(out, state.adopt[i]);
    }
    out += ']';
  }
  if (state.joined) {
    member("joined");
    out += "true";
  }
  // A set "last" of 0 is still written, since only its absence leaves it out.
  if (state.last) {
    member("last");
    out += std::to_string(*state.last);
  }
  if (state.error) {
    member("error");
    appendQuoted(out, *state.error);
  }
  out += '}';
  return out;
}

}  // namespace lodgera
