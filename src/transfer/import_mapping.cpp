/*
 * Turns the rows of an import file into records of one collection, in stages. buildImportTable
 * makes distinct column keys from the header and trims the data rows. matchImportFields pairs
 * fields with columns by normalised name. prepareImport reads the matched cells into typed values,
 * row by row, and marks rows that contain invalid UTF-8. rowsLikeStored counts rows whose title is
 * already stored. ImportRun then adds the prepared values in slices. It resolves reference fields
 * through per-collection title indexes that are rebuilt whenever the database revision moves, and
 * it gathers the messages for its notice.
 */
#include "transfer/import_mapping.h"

#include <cmath>
#include <unordered_set>

#include "core/record_database.h"
#include "core/record_name_text.h"
#include "core/translator.h"
#include "exchange/import_date.h"
#include "exchange/import_error.h"
#include "exchange/import_reader.h"
#include "text/text_case.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

// A row with no cells also counts as blank.
bool isBlankRow(const std::vector<std::string>& row) {
  for (const std::string& cell : row)
    if (!isBlankText(cell)) return false;
  return true;
}

// Unreadable input is handled differently per type. An unreadable amount becomes 0 and is still
// stored, while an unreadable date becomes null and leaves the default. A ref cell is lower-cased
// so it can match the lower-cased titles that findReference indexes.
Json readCell(const FieldDef& field, const std::string& cell) {
  switch (field.type) {
    case FieldType::number:
    case FieldType::money:
    case FieldType::percent: {
      const double number = parseNumberText(cell);
      if (std::isnan(number)) return 0;
      return number;
    }
    case FieldType::date: {
      const auto day = parseImportDate(cell, DateOrder::automatic);
      if (!day) return nullptr;
      return dateText(*day);
    }
    case FieldType::ref:
      return lowerText(cell);
    case FieldType::toggle: {
      const std::string answer = lowerText(cell);
      // Any other answer is false, for example "no", "x" or "2".
      return answer == "yes" || answer == "true" || answer == "1" || answer == "y";
    }
    default:
      return cell;
  }
}

}  // namespace

std::string normaliseImportName(std::string_view text) {
  // White space and punctuation go with everything else that is not a-z or 0-9, so
  // "Check-in date", "CHECK IN DATE" and "check_in_date" all become "checkindate".
  std::string out;
  // Every byte outside a-z and 0-9 is dropped, so a header written only in non-ASCII letters
  // normalises to "" and becomes "column<n>" below.
  for (const char c : lowerText(text))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  return out;
}

ImportTable buildImportTable(ImportRows rows) {
  const auto tooShort = [] { return ImportError("The file needs a header row and at least one data row."); };
  if (rows.size() < 2) throw tooShort();
  ImportTable table;
  const std::vector<std::string>& header = rows.front();
  // Counts each key as it appears. For example, headers "Name", "NAME" and "name" become name,
  // name_2 and name_3.
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < header.size(); ++i) {
    // The trimmed header text is kept for the "Not used" part of the notice; the key is what
    // matching uses.
    table.headers.emplace_back(trimWhiteSpace(header[i]));
    std::string key = normaliseImportName(header[i]);
    const std::string position = std::to_string(i + 1);
    // The position is 1-based, so an empty third header becomes "column3".
    if (key.empty()) key = "column" + position;
    // Names that mean something to a script's objects are kept out of the keys.
    // ("__proto__" cannot arise: underscores never survive normalising.)
    else if (key == "prototype" || key == "constructor") key = "column_" + position;
    const std::size_t occurrence = ++seen[key];
    table.columns.push_back(occurrence == 1 ? key : key + "_" + std::to_string(occurrence));
  }
  // This is an upper bound, since blank rows are skipped below.
  table.rows.reserve(rows.size() - 1);
  for (std::size_t r = 1; r < rows.size(); ++r) {
    std::vector<std::string>& cells = rows[r];
    if (isBlankRow(cells)) continue;
    // Each row gets exactly one cell per column: a shorter row is padded with "", and cells past
    // the header are dropped.
    std::vector<std::string> row(table.columns.size());
    for (std::size_t c = 0; c < row.size() && c < cells.size(); ++c) {
      const std::string_view trimmed = trimWhiteSpace(cells[c]);
      // An untrimmed cell is moved out of the row passed in by value, which saves a copy; a
      // trimmed one has to be copied from the view.
      if (trimmed.size() == cells[c].size()) row[c] = std::move(cells[c]);
      else row[c] = std::string(trimmed);
    }
    table.rows.push_back(std::move(row));
  }
  // A header followed only by blank rows fails the same way as a header alone.
  if (table.rows.empty()) throw tooShort();
  return table;
}

std::vector<FieldColumn> matchImportFields(const CollectionDef& collection, const ImportTable& table) {
  std::vector<std::string> columnNames;
  columnNames.reserve(table.columns.size());
  // Keys are normalised again, so the suffixed "name_2" compares as "name2". The first matching
  // column wins, and nothing stops two fields from reading the same column.
  for (const std::string& key : table.columns) columnNames.push_back(normaliseImportName(key));
  std::vector<FieldColumn> matches;
  for (const FieldDef& field : collection.fields) {
    // Labels as defined, not translated: a header in another language matches by the key.
    const std::string label = normaliseImportName(field.label);
    const std::string key = normaliseImportName(field.key);
    for (std::size_t c = 0; c < columnNames.size(); ++c) {
      if (columnNames[c] == label || columnNames[c] == key) {
        matches.push_back({&field, c});
        break;
      }
    }
  }
  return matches;
}

PreparedImport prepareImport(const CollectionDef& collection, const ImportTable& table) {
  PreparedImport prepared;
  prepared.fields = matchImportFields(collection, table);
  prepared.rowCount = table.rows.size();
  prepared.values.reserve(prepared.rowCount * prepared.fields.size());
  prepared.brokenText.assign(prepared.rowCount, false);
  // Only unmatched columns whose header is non-empty and valid UTF-8 are listed, because that
  // header text ends up in the notice.
  std::vector<bool> used(table.columns.size(), false);
  for (const FieldColumn& match : prepared.fields) used[match.column] = true;
  for (std::size_t c = 0; c < used.size(); ++c)
    if (!used[c] && c < table.headers.size() && !table.headers[c].empty() && isValidUtf8(table.headers[c]))
      prepared.unusedColumns.push_back(table.headers[c]);
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    // Broken text stored once would make the collection's document unwritable for good, so
    // such a row is left out whole rather than stored with the cell dropped or mended.
    for (const FieldColumn& match : prepared.fields)
      if (!isValidUtf8(row[match.column])) prepared.brokenText[r] = true;
    for (const FieldColumn& match : prepared.fields) {
      const std::string& cell = row[match.column];
      // Every row gets exactly fields.size() values, nulls included, so value(row, field) indexing
      // holds for all rows.
      if (cell.empty() || prepared.brokenText[r]) prepared.values.emplace_back(nullptr);  // the default stays
      else prepared.values.push_back(readCell(*match.field, cell));
    }
  }
  return prepared;
}

PreparedImport readImport(const CollectionDef& collection, std::string_view fileName, std::string_view bytes) {
  return prepareImport(collection, buildImportTable(readImportFile(fileName, bytes)));
}

RepeatedRows rowsLikeStored(const RecordDatabase& database, const CollectionDef& collection,
                            const PreparedImport& prepared) {
  const std::string titleKey = collection.titleKey();
  // fields.size() means no title column. If two fields match the title key, the later one wins.
  std::size_t titleColumn = prepared.fields.size();
  for (std::size_t f = 0; f < prepared.fields.size(); ++f)
    if (prepared.fields[f].field->key == titleKey) titleColumn = f;
  // A running number is drawn afresh on import and a link is matched by its target's title:
  // neither says that a row is already stored.
  if (titleColumn == prepared.fields.size() || prepared.fields[titleColumn].field->type == FieldType::ref)
    return {};
  // Trimming and lower-casing make " Smith " and "SMITH" the same key.
  auto key = [](const Json& value) { return lowerText(trimWhiteSpace(valueText(value))); };
  std::unordered_set<std::string> stored;
  for (const Record& r : database.table(collection.key)) stored.insert(key(r.value(titleKey)));
  // Stored records without a title must not count as matches for anything.
  stored.erase(std::string());
  RepeatedRows out;
  for (std::size_t r = 0; r < prepared.rowCount; ++r) {
    // The emptiness check lets this work on a PreparedImport that was built without marks.
    if (!prepared.brokenText.empty() && prepared.brokenText[r]) continue;
    const Json& value = prepared.value(r, titleColumn);
    // Null values, which come from empty cells or unreadable dates, never count.
    if (!value.is_null() && stored.count(key(value))) ++out.count;
  }
  if (out.count > 0) out.field = prepared.fields[titleColumn].field;
  return out;
}

ImportRun::ImportRun(const AppDefinition& definition, RecordDatabase& database, MoneyFormat format,
                     const CollectionDef& collection, PreparedImport prepared, NewRecord newRecord)
    : definition_(definition),
      database_(database),
      format_(std::move(format)),
      collection_(collection),
      prepared_(std::move(prepared)),
      newRecord_(std::move(newRecord)) {}

bool ImportRun::addRows(std::size_t maxRows) {
  // The end is clamped to rowCount, so a final slice smaller than maxRows ends the run.
  const std::size_t end = std::min(prepared_.rowCount, next_ + maxRows);
  for (; next_ < end; ++next_) {
    if (!prepared_.brokenText.empty() && prepared_.brokenText[next_]) {
      note("Skipped a row with text that is not valid UTF-8.");
      continue;
    }
    // The new record carries the id and the field defaults, which every null value leaves in
    // place.
    Record record = newRecord_(collection_);
    for (std::size_t f = 0; f < prepared_.fields.size(); ++f) {
      const FieldDef& field = *prepared_.fields[f].field;
      // The value is moved out below, so each row's values are used up once; next_ moves past the
      // row so it is not read again.
      Json& value = prepared_.values[next_ * prepared_.fields.size() + f];
      if (value.is_null()) continue;
      if (field.type == FieldType::ref) {
        // A ref field without a target collection is ignored. A title with no match also leaves
        // the field as it was, without any message.
        if (!field.refCollection) continue;
        if (const std::string* id = findReference(*field.refCollection, value.get_ref<const std::string&>()))
          record.set(field.key, *id);
      } else {
        record.set(field.key, std::move(value));
      }
    }
    bool missing = false;
    // The check runs after the values are set, so a default can satisfy a required field. It
    // checks every field of the collection, matched or not: a required field with no column and an
    // empty default makes every row skip.
    for (const FieldDef& field : collection_.fields)
      if (field.required && valueText(record.value(field.key)).empty()) missing = true;
    if (missing) {
      note("Skipped a row with a missing required value.");
      continue;
    }
    // A number column in the file is never used: numbers continue the collection's own run.
    if (collection_.numberPrefix) record.set("number", database_.nextNumber(collection_.key, *collection_.numberPrefix));
    database_.upsert(record);
    // This runs after upsert, so the revision saved in the index already counts this record.
    addToIndexes(record);
    ++added_;
  }
  return done();
}

const std::string* ImportRun::findReference(const std::string& collection, const std::string& lowerTitle) {
  // operator[] creates an unbuilt index on first use.
  TitleIndex& index = titles_[collection];
  const std::uint64_t revision = database_.revision(collection);
  // If the collection changed since the index was built, for instance between slices, the index is
  // rebuilt from the table.
  if (!index.built || index.revision != revision) {
    index.ids.clear();
    for (const Record& candidate : database_.table(collection))
      index.ids.emplace(lowerText(recordTitle(definition_, database_, format_, &candidate)), candidate.id);
    index.built = true;
    index.revision = revision;
  }
  auto it = index.ids.find(lowerTitle);
  return it == index.ids.end() ? nullptr : &it->second;
}

void ImportRun::addToIndexes(const Record& record) {
  // A collection that refers to itself can name a record imported a few rows earlier; keep
  // its index current instead of rebuilding it after every row.
  auto it = titles_.find(collection_.key);
  // An index that is not built yet is left alone; when it is built later, it will read this record
  // from the table.
  if (it == titles_.end() || !it->second.built) return;
  it->second.ids.emplace(lowerText(recordTitle(definition_, database_, format_, &record)), record.id);
  // Storing the new revision stops the next findReference from rebuilding the index for this row.
  it->second.revision = database_.revision(collection_.key);
}

void ImportRun::note(const std::string& message) {
  for (const std::string& m : messages_)
    if (m == message) return;
  messages_.push_back(message);
}

std::string ImportRun::notice() const {
  // The singular label is used only for exactly one record; zero takes the plural.
  const std::string& label = added_ == 1 ? collection_.singularLabel : collection_.pluralLabel;
  std::string text = recordNameText("Imported {n} {what}.", label, {{"n", static_cast<std::uint64_t>(added_)}});
  if (!prepared_.unusedColumns.empty()) {
    std::string columns;
    for (const std::string& name : prepared_.unusedColumns) columns += (columns.empty() ? "" : ", ") + name;
    text += " " + tr("Not used: {columns}.", {{"columns", columns}});
  }
  // Messages are stored in English and translated only here.
  for (const std::string& message : messages_) text += " " + tr(message);
  return text;
}

}  // namespace lodgera
