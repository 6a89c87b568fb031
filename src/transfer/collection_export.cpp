/*
 * Writes CSV files from a collection's records or from a computed report table. collectionCsv
 * builds one header row, then one row per record in table order with the same columns. Amount
 * fields are read as raw numbers, other fields through displayValue, and computed cells are
 * converted by csvValueOf. reportCsv passes each report cell through csvValueOf. Both pass header
 * and rows to buildCsvText and pair the text with a name made from the collection key or the
 * report title.
 */
#include "transfer/collection_export.h"

#include "core/formatting.h"
#include "core/record_database.h"

namespace lodgera {
namespace {

// These three types are written through readNumber rather than their display text.
bool isAmount(FieldType type) {
  return type == FieldType::number || type == FieldType::money || type == FieldType::percent;
}

}  // namespace

// The alternatives are tried in order: double, whole number, Date, string. Any other alternative
// becomes nullptr, which is an empty cell.
CsvValue csvValueOf(const CellValue& value) {
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* whole = std::get_if<std::int64_t>(&value)) return *whole;
  if (const auto* day = std::get_if<Date>(&value)) return csvDateText(*day);
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return nullptr;
}

CsvFile collectionCsv(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                      const CollectionDef& collection) {
  // The same flag adds "Number" to the header and a number cell to each row, so every row keeps
  // the header's width.
  const bool numbered = collection.numberPrefix.has_value();
  CsvRow header;
  if (numbered) header.emplace_back("Number");
  for (const FieldDef& field : collection.fields) header.emplace_back(field.label);
  for (const ComputedColumn& column : collection.computed) header.emplace_back(column.label);

  const Table& table = database.table(collection.key);
  std::vector<CsvRow> rows;
  rows.reserve(table.size());
  for (const Record& record : table) {
    CsvRow row;
    row.reserve(header.size());
    if (numbered) row.emplace_back(valueText(record.value("number")));
    for (const FieldDef& field : collection.fields) {
      // Spreadsheets should get amounts they can add up: no currency, grouping or percent sign.
      if (isAmount(field.type)) row.emplace_back(readNumber(record, field.key));
      else row.emplace_back(displayValue(definition, database, format, record, field.key));
    }
    for (const ComputedColumn& column : collection.computed)
      row.push_back(column.compute ? csvValueOf(column.compute(record, database)) : CsvValue());
    rows.push_back(std::move(row));
  }
  return {collectionCsvFileName(collection.key), buildCsvText(header, rows)};
}

CsvFile reportCsv(const ReportDef& report, const ReportTable& table) {
  CsvRow header(table.columns.begin(), table.columns.end());
  std::vector<CsvRow> rows;
  rows.reserve(table.rows.size());
  for (const auto& cells : table.rows) {
    CsvRow row;
    row.reserve(cells.size());
    for (const CellValue& cell : cells) row.push_back(csvValueOf(cell));
    rows.push_back(std::move(row));
  }
  return {reportCsvFileName(report.title), buildCsvText(header, rows)};
}

}  // namespace lodgera
