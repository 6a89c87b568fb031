/*
 * Holds the board's cursor, first shown day and any drag in progress as rows and days, and turns
 * keys and press/drag/release gestures into BoardRequests. press looks up the bar under the cell
 * once and copies its id, row and dates into the drag. After that, dragTo only moves the `at`
 * cell. preview derives where things would go from the gap between `from` and `at`, and release
 * takes the final preview, clears the drag and picks open, create or change.
 */
#include "screens/board/board_controller.h"

#include <algorithm>

namespace lodgera {

BoardController::BoardController(Date today) : today_(today), firstDay_(today), cursor_{0, today} {}

void BoardController::setCursor(BoardCell cell, int rowCount) {
  // Only the row is clamped; the day is free. With rowCount 5, row 7 becomes 4 and row -2 becomes
  // 0. With no rows, max(0, -1) keeps it at row 0.
  cell.row = std::clamp(cell.row, 0, std::max(0, rowCount - 1));
  cursor_ = cell;
}

void BoardController::moveCursor(int rows, int days, int rowCount, int visibleDays) {
  setCursor({cursor_.row + rows, addDays(cursor_.day, days)}, rowCount);
  // Forcing at least one day keeps the scrolling below from placing the window after the cursor.
  visibleDays = std::max(1, visibleDays);
  // If the first day is 1 Mar, 7 days are visible and the cursor reaches 9 Mar, the gap is 8 ≥ 7.
  // The first day becomes 9 Mar − 6 = 3 Mar, which leaves the cursor on the last visible day.
  if (cursor_.day < firstDay_) firstDay_ = cursor_.day;
  else if (daysBetween(firstDay_, cursor_.day) >= visibleDays) firstDay_ = addDays(cursor_.day, 1 - visibleDays);
}

std::optional<BoardRequest> BoardController::activate(const BoardIndex& index) const {
  if (cursor_.row < 0 || cursor_.row >= static_cast<int>(index.rows().size())) return std::nullopt;
  if (const BoardBar* bar = index.barAt(cursor_.row, cursor_.day))
    return BoardRequest{BoardRequest::Kind::open, bar->record->id, bar->row, bar->start, bar->end};
  // An empty cell asks for a one-night stay [day, day+1).
  return BoardRequest{BoardRequest::Kind::create, {}, cursor_.row, cursor_.day, addDays(cursor_.day, 1)};
}

void BoardController::press(const BoardIndex& index, BoardCell cell, bool onEnd, int rowCount) {
  setCursor(cell, rowCount);
  if (cell.row < 0 || cell.row >= static_cast<int>(index.rows().size())) {
    drag_.reset();
    return;
  }
  // The default is a one-night selection. It is overwritten below when a bar sits under the cell;
  // onEnd matters only then.
  Drag d{DragKind::select, cell, cell, {}, cell.row, cell.day, addDays(cell.day, 1)};
  if (const BoardBar* bar = index.barAt(cell.row, cell.day)) {
    d.kind = onEnd ? DragKind::stretch : DragKind::move;
    d.barId = bar->record->id;
    d.barRow = bar->row;
    d.barStart = bar->start;
    d.barEnd = bar->end;
  }
  drag_ = d;
}

void BoardController::dragTo(BoardCell cell) {
  if (drag_) drag_->at = cell;
}

std::optional<BoardController::Preview> BoardController::preview() const {
  if (!drag_) return std::nullopt;
  const Drag& d = *drag_;
  switch (d.kind) {
    case DragKind::select: {
      // A selection stays on the row it began on and runs either way from the first cell.
      Date a = std::min(d.from.day, d.at.day), b = std::max(d.from.day, d.at.day);
      return Preview{d.kind, {}, d.from.row, a, addDays(b, 1)};
    }
    case DragKind::move: {
      // A bar on row 2 over 5–8, pressed at row 2 day 6 and dragged to row 4 day 9, shifts by 3
      // days and 2 rows to row 4 over 8–11. The row is not clamped here.
      const int shift = daysBetween(d.from.day, d.at.day);
      return Preview{d.kind, d.barId, d.barRow + (d.at.row - d.from.row), addDays(d.barStart, shift),
                     addDays(d.barEnd, shift)};
    }
    case DragKind::stretch: {
      // The end follows the pointer's day; a stay keeps at least its first night.
      Date end = addDays(d.at.day, 1);
      // With a bar over 5–8 and the pointer on day 3, the end would be 4. That is not after the
      // start, so the end becomes 6.
      if (!(d.barStart < end)) end = addDays(d.barStart, 1);
      return Preview{d.kind, d.barId, d.barRow, d.barStart, end};
    }
  }
  return std::nullopt;
}

std::optional<BoardRequest> BoardController::release(BoardCell cell) {
  if (!drag_) return std::nullopt;
  dragTo(cell);
  // The drag is still set at this point, so preview always has a value.
  const Preview p = *preview();
  const Drag d = *drag_;
  drag_.reset();
  // "Still" means released on the very cell pressed, both row and day.
  const bool still = d.from == d.at;
  switch (d.kind) {
    case DragKind::select:
      // A selection asks for a stay even when it never moved, which gives a one-night stay.
      return BoardRequest{BoardRequest::Kind::create, {}, p.row, p.start, p.end};
    case DragKind::move:
      if (still) return BoardRequest{BoardRequest::Kind::open, d.barId, d.barRow, d.barStart, d.barEnd};
      [[fallthrough]];
    case DragKind::stretch:
      // A bar dragged away and brought back to its own place asks nothing. So does a stretch that
      // ends where the stay already ended, unless it is a plain click.
      if (p.row == d.barRow && p.start == d.barStart && p.end == d.barEnd) {
        // A click on a bar's end is still a click on the bar.
        if (still) return BoardRequest{BoardRequest::Kind::open, d.barId, d.barRow, d.barStart, d.barEnd};
        return std::nullopt;
      }
      return BoardRequest{BoardRequest::Kind::change, d.barId, p.row, p.start, p.end};
  }
  return std::nullopt;
}

}  // namespace lodgera
