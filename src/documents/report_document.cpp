/*
 * Copies a report table into a print document, formats each cell as the report page does, and
 * right-aligns its numeric columns.
 */
#include "documents/report_document.h"

namespace lodgera {

PrintDoc reportToPrintDoc(const std::string& title, const ReportTable& table, const MoneyFormat& format, Date today) {
  PrintDoc doc;
  doc.title = title;
  doc.dateText = formatDate(today);
  PrintTable out;
  out.columns = table.columns;
  const std::size_t width = table.columns.size();
  out.rows.reserve(table.rows.size());
  for (const auto& row : table.rows) {
    std::vector<std::string> cells(width);
    for (std::size_t c = 0; c < width && c < row.size(); ++c) {
      bool money = table.moneyColumns.count(static_cast<int>(c)) != 0;
      const auto* text = std::get_if<std::string>(&row[c]);
      // A text cell in a month column that reads as a month prints as a formatted month. Every
      // other cell goes through computedValueText with its column's money flag.
      const auto month = text && table.monthColumns.count(static_cast<int>(c)) ? monthOfText(*text) : std::nullopt;
      cells[c] = month ? formatMonth(*month) : computedValueText(row[c], money, format);
    }
    out.rows.push_back(std::move(cells));
  }
  for (std::size_t c = 0; c < width; ++c)
    if (table.isNumericColumn(static_cast<int>(c))) out.rightAligned.insert(static_cast<int>(c));
  doc.itemTables.push_back(std::move(out));
  return doc;
}

}  // namespace lodgera
