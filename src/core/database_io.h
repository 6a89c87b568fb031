#pragma once
#include <optional>
#include <string>

#include "core/definition.h"
#include "core/file_store.h"
#include "core/record_database.h"

namespace lodgera {

// The stored document behind a dirty-set entry: "_settings" → settings.json, "_counters" →
// counters.json, a collection key K → K.json.
std::string documentNameOf(const std::string& dirtyEntry);
// The compact JSON text of that document as it stands in the database.
std::string documentText(const RecordDatabase& database, const std::string& dirtyEntry);

// A document's decoded value; nothing when absent, empty or not valid JSON.
std::optional<Json> readDocument(FileStore& store, const std::string& name);

// Loads settings, counters and every collection the definition declares into a new
// database, after finishing a group write a crash interrupted (errors of that propagate).
// Damaged or missing documents load as empty. Children whose parent record is gone (a crash
// between the documents of a cascading delete) are dropped and only their collections are
// marked dirty, so the next persist writes the cleaned documents.
RecordDatabase loadDatabase(FileStore& store, const AppDefinition& definition, const Clock& clock);

// Drops the records of child collections whose parent field names a record that does not
// exist; a child with an empty parent field is left alone. Marks changed collections dirty.
// Returns how many were dropped.
std::size_t removeOrphans(RecordDatabase& database, const AppDefinition& definition);

}  // namespace lodgera
