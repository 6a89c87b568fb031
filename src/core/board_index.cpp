/*
 * Builds the board's rows and the bars placed on them from one database snapshot, and answers
 * which bars lie in a row on a day or over a range of days. Rows are ordered by their group's
 * place among the group field's choices, then by a natural order of the order field. Each row's
 * bars are sorted by start and paired with a running latest end, so a binary search skips the bars
 * that end before a day. Rows and bars hold pointers into the database's records.
 */
#include "core/board_index.h"

#include <algorithm>
#include <stdexcept>

#include "core/record_database.h"

namespace lodgera {

namespace {

// Only ASCII digits count; no locale is consulted.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Digit runs compare as numbers and other characters by unsigned byte value, so "Room 9" comes
// before "Room 10" because the digit run "9" is shorter than "10".
bool naturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      // Leading zeros do not make a number larger.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // With leading zeros stripped (a run of zeros keeps one, so "000" reads as "0"), the longer
      // run is the larger number; runs of equal length compare digit by digit.
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // The loop stops when one string runs out; the one with nothing left, such as "a1" against
  // "a1b", is the lesser.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Equal as numbers ("07" and "7"): character order keeps the result stable.
  return a < b;
}

// Throws std::logic_error without a board; records the filter `keep` refuses get no row.
BoardIndex::BoardIndex(const AppDefinition& app, const RecordDatabase& database, const ListFilter* keep) {
  if (!app.board) throw std::logic_error("the application has no board");
  const BoardDef& def = *app.board;
  std::vector<std::string> groups;
  if (const FieldDef* f = app.collection(def.rowCollection).field(def.rowGroupField)) groups = f->choices;
  // A group the choices do not name ranks as groups.size(), after every named group.
  auto rank = [&](const std::string& group) {
    return static_cast<std::size_t>(std::find(groups.begin(), groups.end(), group) - groups.begin());
  };

  struct Keyed {
    BoardRow row;
    std::size_t rank;
    std::string order;
  };
  std::vector<Keyed> keyed;
  const auto& rowTable = database.table(def.rowCollection);
  keyed.reserve(rowTable.size());
  for (const Record& r : rowTable) {
    if (keep && !keep->keep(r, database)) continue;
    std::string group = readText(r, def.rowGroupField);
    std::size_t g = rank(group);
    keyed.push_back({BoardRow{&r, std::move(group), def.rowClosed ? def.rowClosed(r) : false}, g,
                     readText(r, def.rowOrderField)});
  }
  // The sort is stable, so rows that tie on all three keys keep their table order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    // Groups the choices do not name follow them in text order.
    if (x.row.group != y.row.group) return x.row.group < y.row.group;
    return naturalLess(x.order, y.order);
  });
  rows_.reserve(keyed.size());
  for (auto& k : keyed) {
    // emplace keeps the first row for a repeated id.
    rowById_.emplace(k.row.record->id, static_cast<int>(rows_.size()));
    rows_.push_back(std::move(k.row));
  }

  bars_.assign(rows_.size(), {});
  // Bars whose row is unknown or was filtered out are skipped.
  database.table(def.barCollection).scan([&](const Record& b) {
    if (def.barShown && !def.barShown(b)) return;
    auto row = rowById_.find(readText(b, def.barRowField));
    if (row == rowById_.end()) return;
    auto start = readDate(b, def.barStartField);
    if (!start) return;
    auto end = readDate(b, def.barEndField);
    // A stay whose end is missing or not after its start still holds its first night.
    if (!end || !(*start < *end)) end = addDays(*start, 1);
    bars_[static_cast<std::size_t>(row->second)].push_back(BoardBar{&b, row->second, *start, *end});
  });
  reach_.resize(rows_.size());
  for (std::size_t r = 0; r < bars_.size(); ++r) {
    auto& bars = bars_[r];
    std::stable_sort(bars.begin(), bars.end(), [](const BoardBar& x, const BoardBar& y) { return x.start < y.start; });
    auto& reach = reach_[r];
    reach.reserve(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      // Running maximum of the ends, never decreasing: ends 5, 3, 8 give reach 5, 5, 8.
      reach.push_back(i == 0 || reach.back() < bars[i].end ? bars[i].end : reach.back());
      byId_.emplace(bars[i].record->id, std::make_pair(static_cast<int>(r), i));
    }
  }
}

int BoardIndex::rowOf(const std::string& rowId) const {
  auto it = rowById_.find(rowId);
  return it == rowById_.end() ? -1 : it->second;
}

// Ends are exclusive, so with reach 5, 5, 8 and `from` 5, upper_bound gives 2. The row must be in
// range; barsIn and barAt check it first.
std::size_t BoardIndex::firstReaching(int row, Date from) const {
  const auto& reach = reach_[static_cast<std::size_t>(row)];
  // The first bar whose running latest end is after `from`: no bar before it reaches that day.
  return static_cast<std::size_t>(std::upper_bound(reach.begin(), reach.end(), from) - reach.begin());
}

// Bars overlapping the half-open range [from, to). Since bars are sorted by start, the scan stops
// at the first bar starting at or after `to`.
std::vector<const BoardBar*> BoardIndex::barsIn(int row, Date from, Date to) const {
  std::vector<const BoardBar*> out;
  if (row < 0 || row >= static_cast<int>(bars_.size()) || !(from < to)) return out;
  const auto& bars = bars_[static_cast<std::size_t>(row)];
  for (std::size_t i = firstReaching(row, from); i < bars.size() && bars[i].start < to; ++i)
    if (from < bars[i].end) out.push_back(&bars[i]);
  return out;
}

// Of the bars that overlap, the one with the earliest start that covers `day` is returned.
const BoardBar* BoardIndex::barAt(int row, Date day) const {
  if (row < 0 || row >= static_cast<int>(bars_.size())) return nullptr;
  const auto& bars = bars_[static_cast<std::size_t>(row)];
  for (std::size_t i = firstReaching(row, day); i < bars.size() && !(day < bars[i].start); ++i)
    if (day < bars[i].end) return &bars[i];
  return nullptr;
}

// The pointer stays valid only while this index lives.
const BoardBar* BoardIndex::barOf(const std::string& barId) const {
  auto it = byId_.find(barId);
  if (it == byId_.end()) return nullptr;
  return &bars_[static_cast<std::size_t>(it->second.first)][it->second.second];
}

}  // namespace lodgera
