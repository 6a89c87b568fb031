#pragma once
#include <string>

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

// Ask the processor for a record's members ahead of reading them. They sit two pointers away
// from the record (the member list, then its entries), so a long scan asks for the list some
// records ahead and for the entries a few records later, once the list has arrived.
inline void prefetchMemberList(const Record& r) {
  if (const auto* object = r.fields.get_ptr<const Json::object_t*>()) __builtin_prefetch(object);
}
inline void prefetchMembers(const Record& r) {
  const auto* object = r.fields.get_ptr<const Json::object_t*>();
  if (!object || object->empty()) return;
  const char* p = reinterpret_cast<const char*>(object->data());
  const char* end = reinterpret_cast<const char*>(object->data() + object->size());
  for (; p < end; p += 64) __builtin_prefetch(p);
}

}  // namespace lodgera
