#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

// Several members found in one walk over the stored members (each Record::value walks them
// again), for code that reads a handful of fields of every record; absent ones are nullJson().
// Member names are a few characters long: comparing them in place beats a call to memcmp.
inline bool sameShortText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

template <std::size_t N>
std::array<const Json*, N> findMembers(const Record& r, const std::array<std::string_view, N>& keys) {
  const Json* absent = &nullJson();
  std::array<const Json*, N> found;
  found.fill(absent);
  const auto* object = r.fields.get_ptr<const Json::object_t*>();
  if (!object) return found;
  std::size_t left = N;
  for (const auto& [key, value] : *object)
    for (std::size_t k = 0; k < N; ++k)
      if (found[k] == absent && sameShortText(key, keys[k])) {
        found[k] = &value;
        if (--left == 0) return found;
        break;
      }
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
