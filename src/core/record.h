#pragma once
#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace lodgera {

// Member names of records, each stored once for the whole process and known by a small
// number. A history holds about a million members under a few dozen names: keeping the name
// once instead of in every member saves a third of the memory of a loaded database.
// Numbers are never reused or forgotten; looking up the name of a number needs no lock, so
// readers on any thread may use it (a number only reaches a thread with the record holding it).
class FieldNames {
 public:
  // The number of `name`, given out on first use (takes a lock).
  static std::uint32_t intern(std::string_view name);
  // The name of a number that intern gave out.
  static const std::string& name(std::uint32_t id);
};

// The field values of one record, in insertion order, kept in one block: the values, then
// the member-name numbers. Reads like an ordered JSON object (find, [], erase, iteration with
// key() and value()); converts to and from one.
class Fields {
 public:
  template <class F, class V>
  class Iterator {
   public:
    using value_type = Json;
    using difference_type = std::ptrdiff_t;
    using reference = V&;
    using pointer = V*;
    using iterator_category = std::forward_iterator_tag;
    Iterator() = default;
    Iterator(F* fields, std::uint32_t i) : fields_(fields), i_(i) {}
    const std::string& key() const { return FieldNames::name(fields_->keyAt(i_)); }
    V& value() const { return fields_->valueAt(i_); }
    V& operator*() const { return value(); }
    V* operator->() const { return &value(); }
    Iterator& operator++() { ++i_; return *this; }
    Iterator operator++(int) { auto c = *this; ++i_; return c; }
    std::uint32_t index() const { return i_; }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.i_ == b.i_; }

   private:
    F* fields_ = nullptr;
    std::uint32_t i_ = 0;
  };
  using iterator = Iterator<Fields, Json>;
  using const_iterator = Iterator<const Fields, const Json>;

  Fields() noexcept = default;
  // Takes the members of a JSON object in order (a later repeat of a name replaces the value
  // in place); anything that is not an object gives no members.
  Fields(const Json& object);  // NOLINT: a record's fields are written as a JSON object
  Fields(Json&& object);       // NOLINT
  // From member-name numbers and values (the values are moved out). Repeats are not checked.
  static Fields adopt(const std::uint32_t* keys, Json* values, std::size_t count);
  Fields(const Fields& other);
  Fields(Fields&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Fields& operator=(const Fields& other);
  Fields& operator=(Fields&& other) noexcept;
  ~Fields();

  std::size_t size() const { return block_ ? block_->size : 0; }
  bool empty() const { return size() == 0; }
  bool is_object() const { return true; }
  bool contains(std::string_view key) const { return indexOf(key) >= 0; }
  iterator find(std::string_view key);
  const_iterator find(std::string_view key) const;
  // The value of `key`, or nullptr when absent.
  const Json* get(std::string_view key) const;
  // The value of `key`, added as null at the end when absent.
  Json& operator[](std::string_view key);
  // Removes `key`; returns how many members went (0 or 1).
  std::size_t erase(std::string_view key);

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, static_cast<std::uint32_t>(size())}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, static_cast<std::uint32_t>(size())}; }

  // Raw access for walks over many records: member i's name number and value.
  std::uint32_t keyAt(std::size_t i) const { return keys()[i]; }
  const Json& valueAt(std::size_t i) const { return values()[i]; }
  Json& valueAt(std::size_t i) { return values()[i]; }
  // The start of the values (nullptr when there are none), for asking the processor ahead.
  const void* storage() const { return block_; }

  Json toJson() const;
  // The compact JSON text of toJson().
  std::string dump() const;

  friend bool operator==(const Fields& a, const Fields& b);
  friend bool operator==(const Fields& a, const Json& b) { return a.toJson() == b; }

 private:
  struct Block {
    std::uint32_t size;
    std::uint32_t capacity;
    // followed by Json values[capacity], then std::uint32_t keys[capacity]
  };
  static Block* allocate(std::uint32_t capacity);
  static void release(Block* block) noexcept;
  Json* values() const { return reinterpret_cast<Json*>(block_ + 1); }
  std::uint32_t* keys() const { return reinterpret_cast<std::uint32_t*>(values() + block_->capacity); }
  std::ptrdiff_t indexOf(std::string_view key) const;
  Json& append(std::uint32_t key, Json value);
  void assignFrom(const Json& object);

  Block* block_ = nullptr;
};

static_assert(sizeof(Json) == 16, "Fields lays out values at 16 bytes each");

void to_json(Json& out, const Fields& fields);
std::ostream& operator<<(std::ostream& out, const Fields& fields);

// One stored record: its collection, its id and its field values (JSON scalars) in
// insertion order. Members the collection no longer declares are kept and written back.
struct Record {
  std::string collection;
  std::string id;
  Fields fields;

  // The stored value of a field, or null when absent.
  const Json& value(std::string_view key) const;
  void set(std::string_view key, Json value);
  bool has(std::string_view key) const { return fields.contains(key); }

  // The JSON form: "id" first, then the fields in their order.
  Json toJson() const;
  // Reads the JSON form, taking the object's members over; nothing when it is not an object.
  static std::optional<Record> fromJson(const std::string& collection, Json&& object);
};

// Reads a collection document straight into records: "id" becomes the record's id (turned
// into text), the other members its fields in order; elements that are not objects are
// skipped. An array is checked as strictly as parseJson does: nothing when it is not valid
// JSON. A text that is not an array gives no records, whatever it holds.
std::optional<std::vector<Record>> parseRecordDocument(std::string_view text, const std::string& collection);

// The null value that absent members read as.
const Json& nullJson();

// Member names are a few characters long: comparing them in place beats a call to memcmp.
inline bool sameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A member name fixed at compile time, for findMembers.
template <std::size_t M>
struct MemberName {
  char text[M];
  constexpr MemberName(const char (&name)[M]) {
    for (std::size_t i = 0; i < M; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, M - 1}; }
};

// Several members found in one walk over the stored members (each Record::value walks them
// again), for code that reads a handful of fields of every record; absent ones are nullJson().
// The names are turned into their numbers once, so each member costs one compare of numbers.
// Walking on to the end costs less than testing after each member whether all have been found.
template <MemberName... Names>
std::array<const Json*, sizeof...(Names)> findMembers(const Record& r) {
  static const std::array<std::uint32_t, sizeof...(Names)> ids{FieldNames::intern(Names.view())...};
  std::array<const Json*, sizeof...(Names)> found;
  found.fill(&nullJson());
  const Fields& fields = r.fields;
  const std::size_t n = fields.size();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    for (std::size_t m = 0; m < n; ++m) {
      const std::uint32_t key = fields.keyAt(m);
      (void)((key == ids[I] && (found[I] = &fields.valueAt(m), true)) || ...);
    }
  }(std::make_index_sequence<sizeof...(Names)>{});
  return found;
}

// Ask the processor for a record's members ahead of reading them: they sit in one block one
// pointer away from the record, so a long scan asks for the block some records ahead.
inline void prefetchMemberList(const Record& r) {
  if (const void* block = r.fields.storage()) __builtin_prefetch(block);
}
inline void prefetchMembers(const Record& r) {
  const auto* block = static_cast<const char*>(r.fields.storage());
  if (!block) return;
  // Every cache line the values and names touch, the last one included when they do not
  // start on a line.
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const auto end = start + 8 + r.fields.size() * (sizeof(Json) + sizeof(std::uint32_t));
  for (std::uintptr_t line = start & ~std::uintptr_t{63}; line < end; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace lodgera
