#pragma once
#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QHash>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/board_index.h"
#include "screens/board/board_controller.h"

class QLabel;
class QPainter;
class QPushButton;

namespace lodgera {

class AppController;
class Dialogs;
class Session;

// A small mark a row can carry beside its name (the room's housekeeping state, say): a short
// text and its colour. The board asks for it per row while painting.
struct BoardRowMarker {
  QString text;
  QColor colour;
};

// The board itself: rows of the definition's board against days, drawn by hand so a screen of
// thirty rows and sixty days paints in a few milliseconds. Rows scroll by pixel, days by whole
// days. Mouse: click a bar to open it, click or drag across free days to book them, drag a bar
// to move it or its end to stretch it (the save check decides; Esc cancels a drag). Keys: the
// arrows move a cell cursor, Enter opens or books, Home goes back to today.
class RoomBoardView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int headerHeight = 48;
  static constexpr int rowHeight = 36;
  static constexpr int groupHeight = 28;

  RoomBoardView(Session& session, QWidget* parent = nullptr);

  BoardController& board() { return board_; }
  // The index as the database is now (rebuilt only after the rows or bars changed).
  std::shared_ptr<const BoardIndex> index() const;
  // Days fully or partly in sight, and the width of one.
  int visibleDays() const;
  int dayWidth() const { return dayWidth_; }
  void setDayWidth(int pixels);
  int rowHeaderWidth() const { return rowHeaderWidth_; }
  // Shows `day` first (scrolls the days).
  void showFrom(Date day);
  // Where a cell is drawn, in viewport coordinates (mirrored for right-to-left); an empty
  // rectangle when its row or day is out of sight.
  QRect cellRect(const BoardCell& cell) const;
  // The cell under a viewport point, or nothing (header, row names, group bands, past the rows).
  std::optional<BoardCell> cellAt(QPoint point) const;
  void setRowMarker(std::function<std::optional<BoardRowMarker>(const Record&)> marker);
  // What the row shows beside its name (nothing for a row out of range or without a marker).
  std::optional<BoardRowMarker> rowMarkerOf(int row) const;
  // Shows only the rows the row collection's list filter of that position keeps (-1: all).
  void setRowFilter(int filter);
  int rowFilter() const { return rowFilter_; }

 Q_SIGNALS:
  // The first day shown changed.
  void daysScrolled();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  struct Line {
    int top;
    int row;  // -1 for a group band
    QString group;
  };
  struct BarLook {
    QString label;
    QString status;
    QColor colour;
    bool marked = false;
    // The label cut to the width it last had, and that cut's advance: most paints reuse it.
    int cutFor = -1;
    QString cut;
    int cutWidth = 0;
  };
  void rebuildLines();
  void updateScrollBars();
  BarLook& look(const Record& bar) const;
  int lineAtY(int contentY) const;
  int rowTop(int row) const;
  // The left edge of the day `offset` days after the first shown, in viewport coordinates.
  int dayLeft(int offset) const;
  QRect daysRect(int row, Date start, Date end) const;
  bool rightToLeft() const { return layoutDirection() == Qt::RightToLeft; }
  // The cell under a point while dragging: held inside the rows and days in sight.
  BoardCell dragCellAt(QPoint point) const;
  void handle(const BoardRequest& request);
  QCoro::Task<> change(BoardRequest request);
  void paintHeader(QPainter& p, int days);
  void paintBar(QPainter& p, const BoardBar& bar, const QRect& rect, bool ghost);

  Session& session_;
  AppController& controller_;
  Dialogs& dialogs_;
  BoardController board_;
  int dayWidth_ = 44;
  int rowHeaderWidth_ = 132;
  std::vector<Line> lines_;
  std::vector<int> rowLine_;
  int contentHeight_ = 0;
  Date anchor_;
  bool syncingScroll_ = false;
  mutable QHash<QString, BarLook> looks_;
  QFontMetrics barMetrics_{QFont()};
  std::function<std::optional<BoardRowMarker>(const Record&)> rowMarker_;
  int rowFilter_ = -1;
};

// The board destination: the title, the days' controls (back and forward by a day or a week,
// today, a date to jump to, printing the next 14 days) and the board.
class RoomBoardPage : public QWidget {
  Q_OBJECT

 public:
  explicit RoomBoardPage(Session& session, QWidget* parent = nullptr);
  RoomBoardView* view() const { return view_; }
  // Prints the 14 days from today as A4 landscape.
  QCoro::Task<> print();

 private:
  void showRange();

  Session& session_;
  AppController& controller_;
  Dialogs& dialogs_;
  RoomBoardView* view_;
  QPushButton* dateButton_;
};

}  // namespace lodgera
