#pragma once
#include <array>
#include <initializer_list>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/clock.h"
#include "core/record.h"

namespace lodgera {

// The records of one collection in insertion order. A replaced record keeps its place; a
// new one goes last. Iteration skips removed slots.
class Table {
 public:
  class const_iterator {
   public:
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    using reference = const Record&;
    using pointer = const Record*;
    using iterator_category = std::forward_iterator_tag;
    const_iterator() = default;
    const_iterator(const std::vector<std::optional<Record>>* slots, std::size_t i) : slots_(slots), i_(i) { skip(); }
    reference operator*() const { return *(*slots_)[i_]; }
    pointer operator->() const { return &*(*slots_)[i_]; }
    const_iterator& operator++() { ++i_; skip(); return *this; }
    const_iterator operator++(int) { auto c = *this; ++*this; return c; }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

   private:
    void skip() { while (slots_ && i_ < slots_->size() && !(*slots_)[i_]) ++i_; }
    const std::vector<std::optional<Record>>* slots_ = nullptr;
    std::size_t i_ = 0;
  };

  const_iterator begin() const { return {&slots_, 0}; }
  const_iterator end() const { return {&slots_, slots_.size()}; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  const Record* find(std::string_view id) const;
  bool contains(std::string_view id) const { return find(id) != nullptr; }
  // Records in table order (pointers stay valid until the table next changes).
  std::vector<const Record*> records() const;
  // Visits the records in table order like a range-for, asking for the members of records
  // further on before they are needed: over tens of thousands of records the cache misses
  // then overlap instead of queuing, which roughly halves the time of a cache rebuild.
  template <class Visit>
  void scan(Visit&& visit) const {
    constexpr std::size_t listAhead = 16, membersAhead = 8;
    const std::size_t n = slots_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (i + listAhead < n && slots_[i + listAhead]) prefetchMemberList(*slots_[i + listAhead]);
      if (i + membersAhead < n && slots_[i + membersAhead]) prefetchMembers(*slots_[i + membersAhead]);
      if (slots_[i]) visit(*slots_[i]);
    }
  }

  void put(Record record);
  bool erase(const std::string& id);
  void clear();
  // Room for `records` records without growing (a load knows how many it brings).
  void reserve(std::size_t records);

 private:
  // The index is open addressing over the slots: each bucket holds a slot number + 1 (0 for
  // none) and ids are compared in the slots themselves, so a table of 50,000 records needs
  // no allocation per record for its index and no second copy of the ids.
  std::size_t bucketOf(std::string_view id) const;
  void rebuildIndex(std::size_t buckets);
  void compact();
  std::vector<std::optional<Record>> slots_;
  std::vector<std::uint32_t> buckets_;
  std::size_t count_ = 0;
};

// All application data in memory: the tables, the settings, the counters and the dirty set.
// Lives on the UI thread. Lookups that would scan a whole table are served from lazily built
// indexes that are dropped whenever their collection changes.
class RecordDatabase {
 public:
  explicit RecordDatabase(const Clock& clock = systemClock());
  RecordDatabase(RecordDatabase&&) noexcept;
  RecordDatabase& operator=(RecordDatabase&&) noexcept;
  RecordDatabase(const RecordDatabase&) = delete;
  RecordDatabase& operator=(const RecordDatabase&) = delete;
  ~RecordDatabase();

  const Clock& clock() const { return *clock_; }
  Date today() const { return clock_->today(); }

  // The table of a collection (an empty one when the key was never used).
  const Table& table(const std::string& collection) const;
  std::vector<std::string> tableKeys() const;
  const Record* recordById(const std::string& collection, const std::optional<std::string>& id) const;
  // Records of `collection` whose stored `field` equals `value`, in table order. A missing
  // member counts as null. Pointers stay valid until that collection next changes.
  std::vector<const Record*> recordsWhere(const std::string& collection, const std::string& field, const Json& value) const;

  void upsert(Record record);
  void remove(const Record& record);
  // Replaces a whole collection at once (load, restore); marks it dirty when asked.
  void replaceTable(const std::string& collection, std::vector<Record> records, bool markDirty);

  // Base-36 microseconds followed by the base-36 per-process sequence.
  std::string newId();
  // prefix + counter padded to 4 digits; draws the number and marks "_counters" dirty.
  std::string nextNumber(const std::string& collection, const std::string& prefix);
  // A new record with a new id and a copy of `fields`, numbered when a prefix is given and
  // `number` is missing or empty; upserted, not persisted.
  Record insert(const std::string& collection, const Json& fields, const std::optional<std::string>& prefix = {});

  const Json& settings() const { return settings_; }
  void setSettings(Json settings, bool markDirty = true);
  const Json& counters() const { return counters_; }
  std::int64_t counter(const std::string& collection) const;
  void setCounter(const std::string& collection, std::int64_t value, bool markDirty = true);
  void setCounters(Json counters, bool markDirty = true);

  void markDirty(const std::string& document);
  const std::vector<std::string>& dirty() const { return dirty_; }
  // The dirty set in first-marked order; the set is emptied.
  std::vector<std::string> takeDirty();
  // Puts entries that could not be written back in front of the set, so the next persist
  // writes them first.
  void restoreDirty(const std::vector<std::string>& entries);

  // Changes every time a record of the collection is inserted, replaced or removed.
  std::uint64_t revision(std::string_view collection) const;

  // One record inserted, replaced or removed, with the record as it was before (nothing when
  // it was new).
  struct Change {
    std::string collection;
    std::string id;
    std::optional<Record> before;
    // Removed and then added again: the record now stands last in its table.
    bool readded = false;
  };
  // The records changed between two points of this database's history: each record once, in
  // the order first changed, with the version it had at the earlier point.
  class ChangeSet {
   public:
    const std::vector<Change>& all() const { return changes_; }
    bool empty() const { return changes_.empty(); }
    bool touches(std::string_view collection) const;
    // The changes of one collection, in the order first changed.
    std::vector<const Change*> of(std::string_view collection) const;

   private:
    friend class RecordDatabase;
    std::vector<Change> changes_;
  };
  // Grows with every change of a record or a table; a point to hand to changesSince later.
  std::uint64_t changeCounter() const { return lastChange_; }
  // What changed since changeCounter() returned `since`. Nothing when this database cannot
  // tell: its journal of changes has dropped entries that old, a whole table was replaced
  // since (load, restore), or `since` came from another database. A cache then rebuilds in full.
  std::optional<ChangeSet> changesSince(std::uint64_t since) const;

  // A value derived from some collections (at most eight), built on first use and rebuilt
  // once any of them has changed. `name` must identify the builder. A look-up allocates
  // nothing: list rows ask for these caches several times each.
  template <class T, class Build>
  std::shared_ptr<const T> derived(std::string_view name, std::initializer_list<std::string_view> collections,
                                   Build&& build) const {
    return derived<T>(name, std::span(collections.begin(), collections.size()), build);
  }
  template <class T, class Build>
  std::shared_ptr<const T> derived(std::string_view name, std::span<const std::string_view> collections,
                                   Build&& build) const {
    return std::static_pointer_cast<const T>(derivedSlot<T>(name, collections, build).value);
  }
  // The same value by reference, for a look-up made several times per list row: it takes no
  // share of the value, whose atomic count would also hold back the processor's next reads.
  // The reference stays valid until the next look-up under `name` after one of the
  // collections changed.
  template <class T, class Build>
  const T& derivedRef(std::string_view name, std::span<const std::string_view> collections, Build&& build) const {
    return *static_cast<const T*>(derivedSlot<T>(name, collections, build).value.get());
  }

  // A value derived from some collections that follows their changes in place: built on first
  // use; after records of those collections changed, `update(value, changes)` brings it up to
  // date from the changed records alone, or returns false to have it built afresh (as happens
  // whenever the journal cannot tell what changed). `changes` holds only those collections'
  // changes. The reference stays valid until the next look-up under `name`.
  template <class T, class Build, class Update>
  const T& maintained(std::string_view name, std::initializer_list<std::string_view> collections, Build&& build,
                      Update&& update) const {
    auto it = maintained_.find(name);
    if (it == maintained_.end()) it = maintained_.emplace(std::string(name), MaintainedSlot{}).first;
    MaintainedSlot& slot = it->second;
    if (slot.value && slot.syncedAt == lastChange_) return *static_cast<const T*>(slot.value.get());
    std::optional<ChangeSet> changes;
    if (slot.value) changes = changesSince(slot.syncedAt);
    bool current = false;
    if (changes) {
      ChangeSet relevant;
      for (const Change& c : changes->changes_)
        for (std::string_view wanted : collections)
          if (c.collection == wanted) {
            relevant.changes_.push_back(c);
            break;
          }
      current = relevant.empty() || update(*static_cast<T*>(slot.value.get()), std::as_const(relevant));
    }
    if (!current) slot.value = std::make_shared<T>(build());
    slot.syncedAt = lastChange_;
    return *static_cast<const T*>(slot.value.get());
  }

 private:
  // Text keys that can be looked up by string_view without making a string.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using TextMap = std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>>;

  Table& mutableTable(const std::string& collection);
  void touch(const std::string& collection);

  const Clock* clock_;
  std::unordered_map<std::string, Table> tables_;
  std::vector<std::string> tableOrder_;
  Json settings_ = Json::object();
  Json counters_ = Json::object();
  std::uint64_t idSequence_ = 0;
  std::vector<std::string> dirty_;
  TextMap revisions_;
  // The newest of the revisions (they come from one process-wide sequence).
  std::uint64_t lastChange_ = 0;

  // The latest record changes, oldest first, each under the revision it made. Changes up to
  // and including journalFloor_ are no longer known; so neither is a point that is neither
  // the floor nor one of the entries' revisions (it came from another database).
  struct JournalEntry {
    std::uint64_t revision;
    Change change;
  };
  static constexpr std::size_t journalLimit = 2048;
  std::vector<JournalEntry> journal_;
  std::uint64_t journalFloor_ = 0;
  void journalChange(std::string collection, std::string id, std::optional<Record> before);
  void forgetJournal();

  struct MaintainedSlot {
    std::uint64_t syncedAt = 0;
    std::shared_ptr<void> value;
  };
  mutable std::unordered_map<std::string, MaintainedSlot, TextHash, std::equal_to<>> maintained_;

  struct CacheStamps {
    std::array<std::uint64_t, 8> values{};
    std::size_t count = 0;
    friend bool operator==(const CacheStamps&, const CacheStamps&) = default;
  };
  struct CacheSlot {
    CacheStamps stamps;
    std::uint64_t checkedAt = 0;  // lastChange_ when the stamps were last compared
    std::shared_ptr<const void> value;
  };
  mutable std::unordered_map<std::string, CacheSlot, TextHash, std::equal_to<>> cache_;

  template <class T, class Build>
  CacheSlot& derivedSlot(std::string_view name, std::span<const std::string_view> collections, Build& build) const {
    auto it = cache_.find(name);
    if (it == cache_.end()) it = cache_.emplace(std::string(name), CacheSlot{}).first;
    CacheSlot& slot = it->second;
    // Nothing at all changed since the last check: skip comparing the collections.
    if (slot.value && slot.checkedAt == lastChange_) return slot;
    CacheStamps stamps;
    for (std::string_view c : collections)
      if (stamps.count < stamps.values.size()) stamps.values[stamps.count++] = revision(c);
    if (!slot.value || !(slot.stamps == stamps)) {
      slot.value = std::make_shared<const T>(build());
      slot.stamps = stamps;
    }
    slot.checkedAt = lastChange_;
    return slot;
  }
};

// Typed readers: they never fail.
// The stored value as text (empty for nothing).
std::string readText(const Record& record, const std::string& key);
// A stored number, or a decimal text (surrounding white space allowed, no grouping); else 0.
double readNumber(const Record& record, const std::string& key);
double numberFromValue(const Json& value);
// A stored text whose first 10 characters are YYYY-MM-DD; else nothing.
std::optional<Date> readDate(const Record& record, const std::string& key);
std::optional<Date> dateFromValue(const Json& value);
// A running number: `prefix` and `n` padded to 4 digits (BKG-0001).
std::string formatRunningNumber(const std::string& prefix, std::int64_t n);

}  // namespace lodgera
