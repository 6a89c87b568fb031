/*
 * Connects the in-memory database to the file store. It maps dirty-set entries to document names
 * and JSON text, loads every document into a fresh database, and prunes child records whose
 * parents were deleted. Loading first finishes any interrupted group write, so no half-replaced
 * set of documents is read. Loading passes false to each setter, while removeOrphans passes true,
 * which matches the header's note that only pruning marks collections dirty.
 */
#include "core/database_io.h"

#include <cmath>

namespace lodgera {

std::string documentNameOf(const std::string& entry) {
  if (entry == "_settings") return "settings.json";
  if (entry == "_counters") return "counters.json";
  return entry + ".json";
}

std::string documentText(const RecordDatabase& database, const std::string& entry) {
  if (entry == "_settings") return database.settings().dump();
  if (entry == "_counters") return database.counters().dump();
  // The array is joined by hand from each record's compact dump. An empty table yields "[]".
  std::string out = "[";
  bool first = true;
  for (const auto& record : database.table(entry)) {
    if (!first) out += ',';
    first = false;
    out += record.toJson().dump();
  }
  out += ']';
  return out;
}

std::optional<Json> readDocument(FileStore& store, const std::string& name) {
  auto text = store.readText(name);
  // An empty file counts as absent, so it loads the same as a missing one.
  if (!text || text->empty()) return std::nullopt;
  return parseJson(*text);
}

RecordDatabase loadDatabase(FileStore& store, const AppDefinition& definition, const Clock& clock) {
  store.finishPendingWrites();
  RecordDatabase database(clock);
  if (auto settings = readDocument(store, "settings.json"); settings && settings->is_object())
    database.setSettings(std::move(*settings), false);
  if (auto counters = readDocument(store, "counters.json"); counters && counters->is_object()) {
    Json kept = Json::object();
    for (auto it = counters->begin(); it != counters->end(); ++it) {
      // A counter that is not a number never came from us; it counts as absent.
      if (!it->is_number()) continue;
      // A non-finite value is skipped. A real counter such as 7.9 is truncated to 7, and whole
      // counters are read as int64 so that large values stay exact.
      double v = it->get<double>();
      if (!std::isfinite(v)) continue;
      kept[it.key()] = it->is_number_float() ? static_cast<std::int64_t>(std::trunc(v)) : it->get<std::int64_t>();
    }
    database.setCounters(std::move(kept), false);
  }
  for (const auto& collection : definition.collections) {
    std::vector<Record> records;
    // A collection whose document is missing, empty or refused by parseRecordDocument is still
    // replaced, with an empty table.
    if (auto text = store.readText(collection.key + ".json"); text && !text->empty())
      if (auto read = parseRecordDocument(*text, collection.key)) records = std::move(*read);
    database.replaceTable(collection.key, std::move(records), false);
  }
  return database;
}

std::size_t removeOrphans(RecordDatabase& database, const AppDefinition& definition,
                          const std::function<bool(const std::string&, const std::string&)>& goneForGood) {
  std::size_t dropped = 0;
  for (const auto& collection : definition.collections) {
    if (!collection.parentField) continue;
    const FieldDef* parent = collection.field(*collection.parentField);
    if (!parent || !parent->refCollection) continue;
    const Table& parents = database.table(*parent->refCollection);
    std::vector<Record> kept;
    std::size_t before = database.table(collection.key).size();
    for (const auto& record : database.table(collection.key)) {
      const Json& ref = record.value(parent->key);
      // A child is dropped only when all three tests hold: its parent id is non-empty, no such
      // parent exists, and goneForGood confirms the deletion. An unconfirmed missing parent keeps
      // the child.
      if (ref.is_string() && !ref.get_ref<const std::string&>().empty() &&
          !parents.contains(ref.get_ref<const std::string&>()) &&
          goneForGood(*parent->refCollection, ref.get_ref<const std::string&>()))
        continue;
      kept.push_back(record);
    }
    // Unchanged tables are not replaced, so they are not marked dirty.
    if (kept.size() == before) continue;
    dropped += before - kept.size();
    database.replaceTable(collection.key, std::move(kept), true);
  }
  return dropped;
}

}  // namespace lodgera
