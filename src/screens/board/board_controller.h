#pragma once
#include <optional>
#include <string>

#include "core/board_index.h"
#include "core/clock.h"

namespace lodgera {

// One cell of the board: a row and a day (a night of a stay).
struct BoardCell {
  int row = 0;
  Date day;
  friend bool operator==(const BoardCell&, const BoardCell&) = default;
};

// What a finished gesture or key asks the page to do. `open`: show the bar's record.
// `create`: a new record on `row` over [start, end). `change`: the bar's record moved or
// stretched to `row` and [start, end), still to pass the save check.
struct BoardRequest {
  enum class Kind { open, create, change };
  Kind kind = Kind::open;
  std::string barId;
  int row = 0;
  Date start;
  Date end;
};

// The board's state apart from drawing: the first day shown, the cell cursor, and a drag in
// progress, all in rows and days so it can be driven and checked without a window. The view
// turns pixels into cells (mirrored for right-to-left) and draws what this reports.
class BoardController {
 public:
  explicit BoardController(Date today);

  Date today() const { return today_; }
  Date firstDay() const { return firstDay_; }
  void setFirstDay(Date day) { firstDay_ = day; }
  void scrollDays(int days) { firstDay_ = addDays(firstDay_, days); }

  // The cursor stays on a row that exists (none while there are no rows: row 0).
  const BoardCell& cursor() const { return cursor_; }
  void setCursor(BoardCell cell, int rowCount);
  // Moves the cursor by rows and days; the days shown follow it so it stays in sight.
  void moveCursor(int rows, int days, int rowCount, int visibleDays);
  // Enter: open the bar under the cursor, or a new one-night stay there.
  std::optional<BoardRequest> activate(const BoardIndex& index) const;

  // A press on a cell starts a gesture: on a bar it moves the bar (or stretches its end
  // when `onEnd`), elsewhere it selects days of that row. The cursor goes to the cell.
  void press(const BoardIndex& index, BoardCell cell, bool onEnd, int rowCount);
  void dragTo(BoardCell cell);
  // Ends the gesture. A press released where it began opens the bar or asks for a one-night
  // stay; a selection asks for a stay over its days; a bar dropped elsewhere or stretched
  // asks for the change. A gesture that changes nothing asks nothing.
  std::optional<BoardRequest> release(BoardCell cell);
  // Esc: the gesture ends and nothing is asked.
  void cancel() { drag_.reset(); }

  enum class DragKind { select, move, stretch };
  bool dragging() const { return drag_.has_value(); }
  // Where the gesture would put things now: the kind, the bar (for a move or a stretch) and
  // the row and days it covers. Nothing when no gesture is under way.
  struct Preview {
    DragKind kind;
    std::string barId;
    int row;
    Date start;
    Date end;
  };
  std::optional<Preview> preview() const;

 private:
  struct Drag {
    DragKind kind;
    BoardCell from;
    BoardCell at;
    std::string barId;
    int barRow = 0;
    Date barStart;
    Date barEnd;
  };

  Date today_;
  Date firstDay_;
  BoardCell cursor_;
  std::optional<Drag> drag_;
};

}  // namespace lodgera
