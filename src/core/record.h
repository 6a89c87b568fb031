#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace lodgera {

// One stored record: its collection, its id and its field values (JSON scalars) in
// insertion order. Members the collection no longer declares are kept and written back.
struct Record {
  std::string collection;
  std::string id;
  Json fields = Json::object();

  // The stored value of a field, or null when absent.
  const Json& value(const std::string& key) const;
  void set(const std::string& key, Json value);
  bool has(const std::string& key) const { return fields.contains(key); }

  // The JSON form: "id" first, then the fields in their order.
  Json toJson() const;
  // Reads the JSON form, taking the object's members over; nothing when it is not an object.
  static std::optional<Record> fromJson(const std::string& collection, Json&& object);
};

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
// With the names fixed at compile time each comparison is a length test and a compare of a
// few bytes, which makes this as quick as a hand-written walk and nearly twice as quick as
// comparing against names held in an array. Walking on to the end costs less than testing
// after each member whether all have been found.
template <MemberName... Names>
std::array<const Json*, sizeof...(Names)> findMembers(const Record& r) {
  std::array<const Json*, sizeof...(Names)> found;
  found.fill(&nullJson());
  const auto* object = r.fields.get_ptr<const Json::object_t*>();
  if (!object) return found;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    for (const auto& [key, value] : *object) {
      std::string_view name = key;
      (void)((name == Names.view() && (found[I] = &value, true)) || ...);
    }
  }(std::make_index_sequence<sizeof...(Names)>{});
  return found;
}

// Ask the processor for a record's members ahead of reading them. They sit two pointers away
// from the record (the member list, then its entries), so a long scan asks for the list some
// records ahead and for the entries a few records later, once the list has arrived.
inline void prefetchMemberList(const Record& r) {
  if (const auto* object = r.fields.get_ptr<const Json::object_t*>()) __builtin_prefetch(object);
}
inline void prefetchMembers(const Record& r) {
  const auto* object = r.fields.get_ptr<const Json::object_t*>();
  if (!object || object->empty()) return;
  // Every cache line the entries touch, the last one included when they do not start on a line.
  const auto start = reinterpret_cast<std::uintptr_t>(object->data());
  const auto end = reinterpret_cast<std::uintptr_t>(object->data() + object->size());
  for (std::uintptr_t line = start & ~std::uintptr_t{63}; line < end; line += 64)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace lodgera
