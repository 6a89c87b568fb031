#include "core/record.h"

namespace lodgera {

const Json& nullJson() {
  static const Json value = nullptr;
  return value;
}

const Json& Record::value(const std::string& key) const {
  auto it = fields.find(key);
  return it == fields.end() ? nullJson() : *it;
}

void Record::set(const std::string& key, Json value) { fields[key] = std::move(value); }

Json Record::toJson() const {
  Json out = Json::object();
  out["id"] = id;
  for (auto it = fields.begin(); it != fields.end(); ++it) {
    if (it.key() == "id") continue;
    out[it.key()] = it.value();
  }
  return out;
}

std::optional<Record> Record::fromJson(const std::string& collection, Json&& object) {
  if (!object.is_object()) return std::nullopt;
  Record record;
  record.collection = collection;
  auto idIt = object.find("id");
  if (idIt != object.end()) {
    record.id = valueText(*idIt);
    object.erase(idIt);
  }
  record.fields = std::move(object);
  return record;
}

}  // namespace lodgera
