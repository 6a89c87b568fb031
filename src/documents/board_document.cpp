/*
 * Builds the printable board as one table: the first column names each board row, and the other
 * columns are the days from `first`. For each open row, the bars the index returns for the range
 * are clipped to it. Each bar writes its label on its first visible day and "›" after. Marked
 * stays get " *" and turn on a footnote with the marker label.
 */
#include "documents/board_document.h"

#include <array>
#include <chrono>

#include "core/formatting.h"
#include "core/record_database.h"

namespace lodgera {

namespace {

std::string dayHeading(Date day) {
  // c_encoding counts Sunday as 0, hence the order of the names. Example: a Thursday the 17th
  // gives "Thu 17".
  static constexpr std::array<const char*, 7> names{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const std::chrono::weekday weekday{std::chrono::sys_days{day}};
  return std::string(names[weekday.c_encoding()]) + " " + std::to_string(static_cast<unsigned>(day.day()));
}

}  // namespace

PrintDoc boardToPrintDoc(const AppDefinition& app, const BoardIndex& index, const RecordDatabase& database, Date first,
                         int days, Date today) {
  const BoardDef& def = *app.board;
  PrintDoc doc;
  doc.landscape = true;
  doc.title = def.label;
  const Date last = addDays(first, days - 1);
  doc.subtitle = formatDate(first) + " – " + formatDate(last);
  doc.dateText = formatDate(today);
  PrintTable table;
  table.columns.push_back(app.collection(def.rowCollection).singularLabel);
  for (int d = 0; d < days; ++d) table.columns.push_back(dayHeading(addDays(first, d)));
  bool anyMarked = false;
  // One day past `last`: the range asked of the index is half-open.
  const Date end = addDays(first, days);
  for (int r = 0; r < static_cast<int>(index.rows().size()); ++r) {
    const BoardRow& row = index.rows()[static_cast<std::size_t>(r)];
    std::vector<std::string> cells(static_cast<std::size_t>(days) + 1);
    cells[0] = readText(*row.record, def.rowOrderField);
    if (!row.group.empty()) cells[0] += " · " + row.group;
    if (row.closed) {
      for (int d = 0; d < days; ++d) cells[static_cast<std::size_t>(d) + 1] = "—";
    } else {
      for (const BoardBar* bar : index.barsIn(r, first, end)) {
        // Clips the bar to the printed days. A stay that began two days before `first` starts at
        // column 0, and its label then shows there. The loop stops before `to`, so the bar's end
        // day is left empty.
        const int from = std::max(0, daysBetween(first, bar->start));
        const int to = std::min(days, daysBetween(first, bar->end));
        std::string label = def.barLabel ? def.barLabel(*bar->record, database) : std::string();
        if (label.empty()) label = readText(*bar->record, "number");
        if (def.barMarked && def.barMarked(*bar->record, database)) {
          label += " *";
          anyMarked = true;
        }
        for (int d = from; d < to; ++d) {
          // Overlapping history keeps the stay that began first in a shared cell.
          std::string& cell = cells[static_cast<std::size_t>(d) + 1];
          // Bars that come later skip cells already filled.
          if (cell.empty()) cell = d == from ? label : "›";
        }
      }
    }
    table.rows.push_back(std::move(cells));
  }
  doc.itemTables.push_back(std::move(table));
  // The footnote appears only when at least one printed stay is marked.
  if (anyMarked && !def.markerLabel.empty()) doc.note = "* " + def.markerLabel;
  return doc;
}

}  // namespace lodgera
