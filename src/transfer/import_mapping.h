#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/definition.h"
#include "core/formatting.h"
#include "exchange/csv_reader.h"

namespace lodgera {

class RecordDatabase;

// An import file as columns: the keys made from the header row (in file order, all
// different), the data rows, each holding one trimmed cell per column ("" where the row was
// shorter than the header), and the header cells as written (trimmed).
struct ImportTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> headers;
};

// A header cell or a field name reduced for matching: lower case, only a-z and 0-9 kept.
std::string normaliseImportName(std::string_view text);

// Turns the first row into column keys (an empty key becomes "column<n>", a reserved word
// "column_<n>", the n-th repeat of a key gets "_<n>") and keeps the other rows that are not
// blank. Throws ImportError when no header and data row remain.
ImportTable buildImportTable(ImportRows rows);

// A field of the collection and the column it reads from.
struct FieldColumn {
  const FieldDef* field;
  std::size_t column;
};

// Each field reads from the first column whose key, normalised, equals its normalised label
// or key; fields without such a column are not imported. In field order.
std::vector<FieldColumn> matchImportFields(const CollectionDef& collection, const ImportTable& table);

// The cells read by their fields' types, ready to become records. One value per matched
// field and row: null leaves the new record's default; a reference field holds the
// lower-cased title to look up; other fields hold the value to store.
struct PreparedImport {
  std::vector<FieldColumn> fields;
  std::size_t rowCount = 0;
  std::vector<Json> values;  // row-major, fields.size() values a row
  // Rows with a read cell that is not valid UTF-8; their values are null and never stored.
  std::vector<bool> brokenText;
  // The header cells, as written, of the columns no field reads (blank ones left out), in
  // file order.
  std::vector<std::string> unusedColumns;

  const Json& value(std::size_t row, std::size_t field) const { return values[row * fields.size() + field]; }
};

// Reads every matched cell: numbers leniently (0 when unreadable), dates in any common
// written form (unreadable ones leave the default), toggles (yes/true/1/y), texts as they
// are. A row with a matched cell that is not valid UTF-8 is marked in `brokenText` (a
// workbook's character references can name surrogates); cells of unmatched columns are never
// looked at. Needs no database, so it can run away from the UI thread.
PreparedImport prepareImport(const CollectionDef& collection, const ImportTable& table);

// The whole file-to-values step: readImportFile, buildImportTable, prepareImport.
// Throws ImportError with the user's message.
PreparedImport readImport(const CollectionDef& collection, std::string_view fileName, std::string_view bytes);

// Rows of a prepared import whose title (the collection's title field) is already the title of
// a stored record, compared without regard to case or surrounding spaces: a sign that the
// file was imported before. Nothing is counted when the file does not fill the title field
// or the title is a running number or a link.
struct RepeatedRows {
  std::size_t count = 0;
  const FieldDef* field = nullptr;  // the title field compared, when count > 0
};
RepeatedRows rowsLikeStored(const RecordDatabase& database, const CollectionDef& collection,
                            const PreparedImport& prepared);

// Rows a caller that must stay responsive hands to one ImportRun::addRows call: a few
// milliseconds of work, so it can look at the clock between calls.
inline constexpr std::size_t kImportBatchRows = 250;

// A new record of the collection with a fresh id and the field defaults.
using NewRecord = std::function<Record(const CollectionDef&)>;

// Adds prepared rows to the database, a slice at a time so the UI can breathe between
// slices. A row marked for broken text or missing a required value is skipped with a
// message; every other row becomes a record, numbered when the collection numbers its
// records (skipped rows draw no number), and is stored without the collection's validator. Persisting is the caller's job, once, at the
// end. The definition, database and collection must outlive the run.
class ImportRun {
 public:
  ImportRun(const AppDefinition& definition, RecordDatabase& database, MoneyFormat format,
            const CollectionDef& collection, PreparedImport prepared, NewRecord newRecord);

  // Adds up to `maxRows` further rows; true once every row has been handled.
  bool addRows(std::size_t maxRows);
  bool done() const { return next_ >= prepared_.rowCount; }
  std::size_t added() const { return added_; }
  // The English messages about skipped rows, each once, in the order they first arose.
  const std::vector<std::string>& messages() const { return messages_; }
  // "Imported {n} {what}." (the singular label for one), the columns not used, then the
  // messages, translated.
  std::string notice() const;

 private:
  // Lower-cased record titles of a referenced collection to their ids (first record wins).
  struct TitleIndex {
    std::uint64_t revision = 0;
    bool built = false;
    std::unordered_map<std::string, std::string> ids;
  };
  const std::string* findReference(const std::string& collection, const std::string& lowerTitle);
  void addToIndexes(const Record& record);
  void note(const std::string& message);

  const AppDefinition& definition_;
  RecordDatabase& database_;
  MoneyFormat format_;
  const CollectionDef& collection_;
  PreparedImport prepared_;
  NewRecord newRecord_;
  std::size_t next_ = 0;
  std::size_t added_ = 0;
  std::vector<std::string> messages_;
  std::unordered_map<std::string, TitleIndex> titles_;
};

}  // namespace lodgera
