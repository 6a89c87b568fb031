#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What a backup holds, shown before it replaces the data.
struct BackupContents {
  struct Count {
    std::string collection;   // the collection's key
    std::string pluralLabel;  // its English label, as the definition has it
    std::size_t records = 0;
  };
  std::vector<Count> counts;     // every collection of the definition, in its order
  std::optional<Date> savedOn;   // nothing when the file name does not tell
};

// The records per collection of a read backup, and the day taken from `fileName` by
// backupFileDate.
BackupContents backupContents(const AppDefinition& definition, const RecordDatabase& database,
                              std::string_view fileName);

// The day in a name of the form backupFileName offers (<id>-backup-YYYY-MM-DD.json, a real
// calendar day); nothing for any other name, a renamed copy included.
std::optional<Date> backupFileDate(const AppDefinition& definition, std::string_view fileName);

// How many copies of the data taken before a restore stay in the data folder.
inline constexpr std::size_t safetyCopiesKept = 5;

// The file name of the copy of the current data taken before a restore at `stamp`
// (YYYY-MM-DD-HHMMSS): <id>-before-restore-<stamp>.json, and <id>-before-restore-<stamp>-<n>.json
// for the n-th (n >= 2) taken within the same second.
std::string safetyCopyName(const AppDefinition& definition, std::string_view stamp, int sequence = 1);

// Of `names` (file names in the data folder), the copies taken before a restore that are not
// among the newest `keep`, oldest first. Names of any other form are never listed.
std::vector<std::string> safetyCopiesToDrop(const AppDefinition& definition, const std::vector<std::string>& names,
                                            std::size_t keep);

}  // namespace lodgera
