#pragma once
#include <string>

#include "core/definition.h"
#include "exchange/csv_writer.h"

namespace lodgera {

class RecordDatabase;
struct MoneyFormat;

// A CSV file ready to be offered: the suggested name and the whole text (UTF-8 with its mark).
struct CsvFile {
  std::string name;
  std::string text;
};

// How a derived value is written to CSV: a date as YYYY-MM-DD, a whole number as digits, a
// real number as a real, a text as it is, nothing as an empty cell.
CsvValue csvValueOf(const CellValue& value);

// The records of `collection` in table order: "Number" first when the collection numbers
// its records, then every field and every computed column under their labels as defined.
// Amounts are written as plain numbers (the field's number reader); other fields as they
// are displayed. Named after the collection key ("bookings.csv").
CsvFile collectionCsv(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                      const CollectionDef& collection);

// A report table as computed for display: its column labels as defined and its raw cells.
// Named after the report title ("revenue-by-source.csv").
CsvFile reportCsv(const ReportDef& report, const ReportTable& table);

}  // namespace lodgera
