#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/definition.h"
#include "core/record_database.h"

namespace lodgera {

// A backup file above this size (15 MB) is refused before it is read.
inline constexpr std::size_t maxBackupFileSize = 15 * 1024 * 1024;

// "velmora-" + the application id + "-backup": the tag that marks a backup of this application.
std::string backupFormatTag(const AppDefinition& definition);

// The name offered when saving: the application id, "-backup-", today's date and ".json"
// (lodgera-stays-backup-2024-05-01.json).
std::string backupFileName(const AppDefinition& definition, const Clock& clock);

// The whole database as one compact UTF-8 JSON text: "format", "version" 1, the settings and
// the counters as they stand, then "tables" with one array per collection of the definition,
// in definition order, empty ones included. Each record is its "id" followed by its fields in
// their own order; reals always carry a decimal point (1500.0), non-ASCII text is written as
// it is.
std::string backupText(const AppDefinition& definition, const RecordDatabase& database);

// Reads the bytes of a backup file into a complete new database whose ids continue from
// `clock`. Every collection of the definition, "_settings" and "_counters" are marked dirty,
// so one persist writes them all. Throws UserError (message already translated) when the bytes
// are not UTF-8 or not JSON, when they are not a backup of this application, when a counter
// is not a number, or when a document of the result would be too large for the file store;
// nothing is returned then, so the caller's data stays as it was.
RecordDatabase readBackup(const AppDefinition& definition, std::string_view bytes, const Clock& clock);

}  // namespace lodgera
