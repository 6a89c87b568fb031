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

}  // namespace lodgera
