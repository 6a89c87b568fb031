#pragma once
#include <functional>
#include <optional>
#include <string>

#include "core/definition.h"
#include "core/file_store.h"
#include "core/record_database.h"

namespace lodgera {

// The stored document behind a dirty-set entry: "_settings" → settings.json, "_counters" →
// counters.json, a collection key K → K.json.
std::string documentNameOf(const std::string& dirtyEntry);
// The compact JSON text of that document as it stands in the database. Throws when a text in
// it is not valid UTF-8: the store must never hold such text, because once it does every write
// of that document fails until the text is gone. Each door (form, import, restore, sync pull)
// refuses it before it gets in.
std::string documentText(const RecordDatabase& database, const std::string& dirtyEntry);

// A document's decoded value; nothing when absent, empty or not valid JSON.
std::optional<Json> readDocument(FileStore& store, const std::string& name);

// Loads settings, counters and every collection the definition declares into a new
// database, after finishing a group write a crash interrupted (errors of that propagate).
// Damaged or missing documents load as empty.
RecordDatabase loadDatabase(FileStore& store, const AppDefinition& definition, const Clock& clock);

// Drops the records of child collections whose parent field names a record that does not
// exist and that `goneForGood(parentCollection, parentId)` says was deleted (rather than not
// arrived yet); a child with an empty parent field is left alone. Marks changed collections
// dirty. Returns how many were dropped.
std::size_t removeOrphans(RecordDatabase& database, const AppDefinition& definition,
                          const std::function<bool(const std::string&, const std::string&)>& goneForGood);

}  // namespace lodgera
