#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "core/clock.h"
#include "core/definition.h"

namespace lodgera {

class RecordDatabase;

// A row of the board: a record of the row collection.
struct BoardRow {
  const Record* record = nullptr;
  std::string group;  // the stored text of the group field ("Double")
  bool closed = false;
};

// A bar of the board: a record of the bar collection over the days [start, end) of its row.
struct BoardBar {
  const Record* record = nullptr;
  int row = 0;
  Date start;
  Date end;  // after start
};

// The rows in board order and, per row, its bars sorted by start day, so the bars of a window
// of days are found by binary search rather than a scan of every record for every cell.
// Record pointers stay valid until the row or bar collection next changes: keep the index no
// longer than that (RecordDatabase::derived rebuilds it then).
class BoardIndex {
 public:
  // The board of `app` (which must have one) over the database as it is now; with `keep`,
  // only the rows it keeps (and their bars).
  BoardIndex(const AppDefinition& app, const RecordDatabase& database, const ListFilter* keep = nullptr);

  const std::vector<BoardRow>& rows() const { return rows_; }
  // The row whose record has that id, or -1.
  int rowOf(const std::string& rowId) const;
  // The bars of a row (a row out of range has none) that cover any day of [from, to), by
  // start day; nothing when `to` is not after `from`.
  std::vector<const BoardBar*> barsIn(int row, Date from, Date to) const;
  // The bar covering `day` on the row (the earliest starting one when bars overlap), or nothing.
  const BoardBar* barAt(int row, Date day) const;
  // The bar of a record of the bar collection, or nothing when it is not on the board.
  const BoardBar* barOf(const std::string& barId) const;
  std::size_t barCount() const { return byId_.size(); }

 private:
  // Index of the first bar of the row that may still cover `from`.
  std::size_t firstReaching(int row, Date from) const;

  std::vector<BoardRow> rows_;
  std::unordered_map<std::string, int> rowById_;
  std::vector<std::vector<BoardBar>> bars_;
  // Per row: the latest end among its bars up to and including each one, which never goes
  // down, so the first bar that reaches a day is found by binary search even when stays of
  // different lengths overlap (checked-out history, stays kept beside each other by a peer).
  std::vector<std::vector<Date>> reach_;
  std::unordered_map<std::string, std::pair<int, std::size_t>> byId_;
};

// Orders texts as people read numbered things: digit runs compare as numbers ("9" before
// "10", "G2" before "G10"), everything else by character code.
bool naturalLess(const std::string& a, const std::string& b);

}  // namespace lodgera
