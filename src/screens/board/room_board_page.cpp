/*
 * Draws the room board and the page around it. RoomBoardView is a scroll area. Its horizontal bar
 * counts days from anchor_, and its vertical bar scrolls a list of lines: group bands and rows,
 * with their content-space tops. Painting, hit-testing and the scroll ranges all read those lines,
 * which are rebuilt when the database or the row filter changes. Mouse and key events become
 * BoardCells for a BoardController, and the requests it returns go to handle: open a record, open
 * the new-record dialog, or save a moved stay. RoomBoardPage adds the toolbar, the row-state
 * marker and printing.
 */
#include "screens/board/room_board_page.h"

#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "core/record_database.h"
#include "core/translator.h"
#include "documents/board_document.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "session/app_controller.h"
#include "session/dialogs.h"
#include "session/session.h"

namespace lodgera {

namespace {

// How far the day scroll bar reaches either side of the day it was last centred on; a jump
// beyond it centres it again.
constexpr int kSpanDays = 730;
// A press this close to a bar's trailing edge takes its end rather than the bar.
constexpr int kEndGrip = 8;
// Printing covers this many days from today, whatever range the board is scrolled to.
constexpr int kPrintDays = 14;

// Each field is copied as a number; neither direction checks validity.
QDate toQDate(Date day) {
  return QDate(static_cast<int>(day.year()), static_cast<int>(static_cast<unsigned>(day.month())),
               static_cast<int>(static_cast<unsigned>(day.day())));
}

Date fromQDate(QDate day) {
  return Date{std::chrono::year{day.year()}, std::chrono::month{static_cast<unsigned>(day.month())},
              std::chrono::day{static_cast<unsigned>(day.day())}};
}

QColor mixed(const QColor& base, const QColor& over, double amount) {
  return QColor::fromRgbF(base.redF() * (1 - amount) + over.redF() * amount,
                          base.greenF() * (1 - amount) + over.greenF() * amount,
                          base.blueF() * (1 - amount) + over.blueF() * amount);
}

}  // namespace

// ---- RoomBoardView ----

RoomBoardView::RoomBoardView(Session& session, QWidget* parent)
    : QAbstractScrollArea(parent),
      session_(session),
      controller_(session.controller()),
      dialogs_(session.dialogs()),
      board_(session.controller().clock().today()),
      anchor_(addDays(session.controller().clock().today(), -kSpanDays)) {
  setObjectName("roomBoard");
  setFocusPolicy(Qt::StrongFocus);
  setFrameShape(QFrame::NoFrame);
  setAccessibleName(qtr(controller_.definition().board->label));
  viewport()->setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  // The scroll value is a day offset from anchor_, and the anchor is set kSpanDays before today.
  // Value 730 is therefore today, and the page step moves a week.
  horizontalScrollBar()->setRange(0, 2 * kSpanDays);
  horizontalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setPageStep(7);
  // Any database change can alter bar labels, badge colours or the rows themselves, so the cached
  // looks and the line layout are both dropped.
  connect(&controller_, &AppController::changed, this, [this] {
    looks_.clear();
    rebuildLines();
    viewport()->update();
  });
  rebuildLines();
  showFrom(board_.today());
}

// Each filter has its own derived index, built lazily from the row and bar collections. rowFilter_
// −1, or any index outside the filter list, means all rows.
std::shared_ptr<const BoardIndex> RoomBoardView::index() const {
  const AppDefinition& app = controller_.definition();
  const BoardDef& def = *app.board;
  const RecordDatabase& db = controller_.database();
  const ListFilter* keep = nullptr;
  const auto& filters = app.collection(def.rowCollection).listFilters;
  if (filters && rowFilter_ >= 0 && rowFilter_ < static_cast<int>(filters->filters.size()))
    keep = &filters->filters[static_cast<std::size_t>(rowFilter_)];
  // Each filter keeps its own index, so switching back and forth rebuilds nothing.
  const std::string key = keep ? "board.index." + keep->label : std::string("board.index");
  // The builder keeps a pointer to the filter inside the app definition, so the filter must live
  // as long as the definition.
  return db.derived<BoardIndex>(key, {def.rowCollection, def.barCollection},
                                [&app, &db, keep] { return BoardIndex(app, db, keep); });
}

std::optional<BoardRowMarker> RoomBoardView::rowMarkerOf(int row) const {
  auto idx = index();
  if (!rowMarker_ || row < 0 || row >= static_cast<int>(idx->rows().size())) return std::nullopt;
  return rowMarker_(*idx->rows()[static_cast<std::size_t>(row)].record);
}

void RoomBoardView::setRowFilter(int filter) {
  if (filter == rowFilter_) return;
  rowFilter_ = filter;
  looks_.clear();
  rebuildLines();
  viewport()->update();
}

void RoomBoardView::setRowMarker(std::function<std::optional<BoardRowMarker>(const Record&)> marker) {
  rowMarker_ = std::move(marker);
  viewport()->update();
}

void RoomBoardView::setDayWidth(int pixels) {
  // Widths below 16 pixels are raised to 16, which also keeps the divisions by dayWidth_ away from
  // zero.
  dayWidth_ = std::max(16, pixels);
  viewport()->update();
}

// Lays out content-space tops. For rows in groups A, A, B the lines are band A at 0, row 0 at
// groupHeight, row 1, band B, then row 2. rowLine_[r] holds row r's position in lines_.
void RoomBoardView::rebuildLines() {
  auto idx = index();
  lines_.clear();
  rowLine_.assign(idx->rows().size(), 0);
  int y = 0;
  QString group;
  for (int r = 0; r < static_cast<int>(idx->rows().size()); ++r) {
    const BoardRow& row = idx->rows()[static_cast<std::size_t>(r)];
    QString g = QString::fromStdString(row.group);
    // The first row always opens a band, even when its group is empty.
    if (r == 0 || g != group) {
      group = g;
      lines_.push_back({y, -1, g});
      y += groupHeight;
    }
    rowLine_[static_cast<std::size_t>(r)] = static_cast<int>(lines_.size());
    lines_.push_back({y, r, {}});
    y += rowHeight;
  }
  contentHeight_ = y;
  // The row count may have shrunk, so the cursor is clamped again.
  board_.setCursor(board_.cursor(), static_cast<int>(idx->rows().size()));
  updateScrollBars();
}

void RoomBoardView::updateScrollBars() {
  // The vertical range is the content height minus the area below the header; content that fits
  // gives range 0.
  const int visible = std::max(0, viewport()->height() - headerHeight);
  verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - visible));
  verticalScrollBar()->setPageStep(visible);
  verticalScrollBar()->setSingleStep(rowHeight);
}

void RoomBoardView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

// An offset outside 0…1460 moves the anchor so that the day sits mid-range at 730. A jump 1500
// days ahead therefore re-anchors instead of clamping.
void RoomBoardView::showFrom(Date day) {
  int offset = daysBetween(anchor_, day);
  if (offset < 0 || offset > 2 * kSpanDays) {
    anchor_ = addDays(day, -kSpanDays);
    offset = kSpanDays;
  }
  board_.setFirstDay(day);
  // setValue calls scrollContentsBy straight away. The flag stops it from deriving the first day
  // again from the bar while the anchor may have just moved.
  syncingScroll_ = true;
  horizontalScrollBar()->setValue(offset);
  syncingScroll_ = false;
  viewport()->update();
  Q_EMIT daysScrolled();
}

// Pixel deltas are ignored. The first day is read back from the bar value, and a vertical scroll
// leaves it unchanged, so no signal is sent.
void RoomBoardView::scrollContentsBy(int, int) {
  if (!syncingScroll_) {
    const Date first = addDays(anchor_, horizontalScrollBar()->value());
    if (first != board_.firstDay()) {
      board_.setFirstDay(first);
      Q_EMIT daysScrolled();
    }
  }
  viewport()->update();
}

int RoomBoardView::visibleDays() const {
  const int width = viewport()->width() - rowHeaderWidth_;
  // Rounds up, so a partly shown last day counts. For example, 800 pixels at 48 per day gives 17.
  return width <= 0 ? 0 : (width + dayWidth_ - 1) / dayWidth_;
}

int RoomBoardView::dayLeft(int offset) const {
  // In right-to-left layout, offset 0 is the column just left of the row names, and later days
  // move leftward.
  if (rightToLeft()) return viewport()->width() - rowHeaderWidth_ - (offset + 1) * dayWidth_;
  return rowHeaderWidth_ + offset * dayWidth_;
}

int RoomBoardView::rowTop(int row) const {
  // A nonexistent row gives −1. A real row scrolled above the header can also give a negative
  // value.
  if (row < 0 || row >= static_cast<int>(rowLine_.size())) return -1;
  return headerHeight + lines_[static_cast<std::size_t>(rowLine_[static_cast<std::size_t>(row)])].top -
         verticalScrollBar()->value();
}

QRect RoomBoardView::daysRect(int row, Date start, Date end) const {
  const int top = rowTop(row);
  // Because of the row check, a real row with a negative top still gets a rectangle, and Qt clips
  // it.
  if (top < 0 && row >= static_cast<int>(rowLine_.size())) return {};
  // Days out of sight are cut off, so nothing runs under the row names.
  const int a = std::max(0, daysBetween(board_.firstDay(), start));
  // With the first day on the 10th and 17 days shown, a stay over 8th–12th gives a = 0 and b = 2,
  // so only the first two columns are covered.
  const int b = std::min(visibleDays(), daysBetween(board_.firstDay(), end));  // exclusive
  if (b <= a) return {};
  // In right-to-left layout the last covered day lies leftmost, so the edges swap.
  const int left = rightToLeft() ? dayLeft(b - 1) : dayLeft(a);
  const int right = rightToLeft() ? dayLeft(a) + dayWidth_ : dayLeft(b - 1) + dayWidth_;
  // The point form of QRect is inclusive, hence the −1 on the right and bottom.
  return QRect(QPoint(left, top), QPoint(right - 1, top + rowHeight - 1));
}

QRect RoomBoardView::cellRect(const BoardCell& cell) const {
  if (cell.row < 0 || cell.row >= static_cast<int>(rowLine_.size())) return {};
  return daysRect(cell.row, cell.day, addDays(cell.day, 1));
}

int RoomBoardView::lineAtY(int contentY) const {
  if (lines_.empty() || contentY < 0 || contentY >= contentHeight_) return -1;
  auto it = std::upper_bound(lines_.begin(), lines_.end(), contentY, [](int y, const Line& l) { return y < l.top; });
  return static_cast<int>(it - lines_.begin()) - 1;
}

// Gives nothing over the header, a group band, past the content, or over the row names (x < 0 in
// both directions).
std::optional<BoardCell> RoomBoardView::cellAt(QPoint point) const {
  if (point.y() < headerHeight) return std::nullopt;
  const int line = lineAtY(point.y() - headerHeight + verticalScrollBar()->value());
  if (line < 0 || lines_[static_cast<std::size_t>(line)].row < 0) return std::nullopt;
  const int x = rightToLeft() ? viewport()->width() - rowHeaderWidth_ - point.x() : point.x() - rowHeaderWidth_;
  if (x < 0) return std::nullopt;
  return BoardCell{lines_[static_cast<std::size_t>(line)].row, addDays(board_.firstDay(), x / dayWidth_)};
}

// Unlike cellAt, this always yields a cell, so a drag past any edge still tracks. The day is
// clamped to the visible columns and the height to the content.
BoardCell RoomBoardView::dragCellAt(QPoint point) const {
  const int days = std::max(1, visibleDays());
  int x = rightToLeft() ? viewport()->width() - rowHeaderWidth_ - point.x() : point.x() - rowHeaderWidth_;
  const int offset = std::clamp(x < 0 ? -1 : x / dayWidth_, 0, days - 1);
  BoardCell cell{board_.cursor().row, addDays(board_.firstDay(), offset)};
  if (auto preview = board_.preview()) cell.row = preview->kind == BoardController::DragKind::select ? preview->row : cell.row;
  const int contentY = std::clamp(point.y() - headerHeight + verticalScrollBar()->value(), 0, std::max(0, contentHeight_ - 1));
  const int line = lineAtY(contentY);
  if (line >= 0) {
    // Over a group band the bar goes to the first row below it.
    std::size_t l = static_cast<std::size_t>(line);
    while (l < lines_.size() && lines_[l].row < 0) ++l;
    if (l < lines_.size()) cell.row = lines_[l].row;
  }
  return cell;
}

// The look is cached by bar id until the next database or filter change. The label comes from
// barLabel or, if that is empty, the "number" field. The colour comes from the collection badge,
// or is muted when the badge gives nothing.
RoomBoardView::BarLook& RoomBoardView::look(const Record& bar) const {
  const QString key = QString::fromStdString(bar.id);
  auto it = looks_.find(key);
  if (it != looks_.end()) return *it;
  const AppDefinition& app = controller_.definition();
  const BoardDef& def = *app.board;
  const RecordDatabase& db = controller_.database();
  BarLook l;
  std::string label = def.barLabel ? def.barLabel(bar, db) : std::string();
  if (label.empty()) label = readText(bar, "number");
  l.label = QString::fromStdString(label);
  l.marked = def.barMarked && def.barMarked(bar, db);
  l.colour = Theme::muted();
  if (const auto& badge = app.collection(def.barCollection).badge) {
    if (auto value = badge(bar, db)) {
      l.colour = QColor::fromRgb(value->colour.rgb);
      l.status = qtr(value->label);
    }
  }
  return *looks_.insert(key, l);
}

// The top line shows the short weekday, replaced by the short month name on the 1st and in the
// first column. The bottom line shows the day number. The corner shows the year of the first day
// shown.
void RoomBoardView::paintHeader(QPainter& p, int days) {
  const QRect header(0, 0, viewport()->width(), headerHeight);
  p.fillRect(header, Theme::surface());
  QFont small = font();
  small.setPixelSize(11);
  QFont bold = font();
  bold.setPixelSize(14);
  bold.setBold(true);
  const QLocale locale;
  const Date today = board_.today();
  for (int i = 0; i < days; ++i) {
    const Date day = addDays(board_.firstDay(), i);
    const QDate q = toQDate(day);
    const QRect cell(dayLeft(i), 0, dayWidth_, headerHeight);
    const bool isToday = day == today;
    if (isToday) {
      QColor pill = Theme::brand();
      pill.setAlphaF(0.16);
      p.fillRect(cell.adjusted(1, 2, -1, -2), pill);
    }
    p.setPen(isToday ? Theme::brand() : Theme::muted());
    p.setFont(small);
    QString top = locale.dayName(q.dayOfWeek(), QLocale::ShortFormat);
    // The month's name where a month starts, and on the first day shown.
    if (q.day() == 1 || i == 0) top = locale.monthName(q.month(), QLocale::ShortFormat);
    p.drawText(cell.adjusted(2, 4, -2, -headerHeight / 2), Qt::AlignCenter, top);
    p.setPen(isToday ? Theme::brand() : Theme::text());
    p.setFont(bold);
    p.drawText(cell.adjusted(2, headerHeight / 2 - 2, -2, -4), Qt::AlignCenter, QString::number(q.day()));
  }
  // The corner above the row names.
  const QRect corner(rightToLeft() ? viewport()->width() - rowHeaderWidth_ : 0, 0, rowHeaderWidth_, headerHeight);
  p.fillRect(corner, Theme::surface());
  p.setFont(small);
  p.setPen(Theme::muted());
  p.drawText(corner.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeading,
             toQDate(board_.firstDay()).toString(QStringLiteral("yyyy")));
  p.fillRect(QRect(0, headerHeight - 1, viewport()->width(), 1), Theme::divider());
}

// The fill is a light blend of the status colour, made translucent for a ghost. The leading stripe
// appears only when the stay starts in sight. The marker dot takes 14 pixels, and only on bars
// wider than 24.
void RoomBoardView::paintBar(QPainter& p, const BoardBar& bar, const QRect& cells, bool ghost) {
  BarLook& l = look(*bar.record);
  QRect r = cells.adjusted(2, 5, -2, -5);
  // A stay that began before the first day shown runs off the leading edge.
  const bool cutStart = bar.start < board_.firstDay();
  QColor fill = mixed(Theme::surface(), l.colour, Theme::dark() ? 0.34 : 0.22);
  if (ghost) fill.setAlphaF(0.55);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawRoundedRect(r, 6, 6);
  // The status colour runs down the bar's leading edge.
  const bool rtl = rightToLeft();
  if (!cutStart) {
    p.setBrush(l.colour);
    p.drawRoundedRect(rtl ? QRect(r.right() - 3, r.top(), 4, r.height()) : QRect(r.left(), r.top(), 4, r.height()), 2, 2);
  }
  int markerRoom = 0;
  if (l.marked && r.width() > 24) {
    markerRoom = 14;
    const int cx = rtl ? r.left() + 9 : r.right() - 9;
    p.setBrush(Theme::status().bad);
    p.drawEllipse(QPoint(cx, r.center().y()), 4, 4);
  }
  p.setBrush(Qt::NoBrush);
  const QRect text = r.adjusted(rtl ? 6 + markerRoom : 9, 0, rtl ? -9 : -(6 + markerRoom), 0);
  // A label area of 12 pixels or less gets no text.
  if (text.width() <= 12) return;
  const QFontMetrics& metrics = barMetrics_;
  // The elided text is cached on the look, keyed by width, so an unchanged bar is not elided again
  // on every paint.
  if (l.cutFor != text.width()) {
    l.cut = metrics.elidedText(l.label, Qt::ElideRight, text.width());
    l.cutWidth = metrics.horizontalAdvance(l.cut);
    l.cutFor = text.width();
  }
  p.setPen(Theme::text());
  // Centres the ascent-minus-descent box. A height of 18 with ascent 12 and descent 3 puts the
  // baseline at top + 13.
  const int baseline = text.top() + (text.height() + metrics.ascent() - metrics.descent()) / 2;
  p.drawText(QPoint(rtl ? text.right() + 1 - l.cutWidth : text.left(), baseline), l.cut);
}

// Paints in layers: background, weekend and today columns, rows with their bars, the drag preview,
// the cursor, then the row-name pane and finally the header over everything scrolled beneath them.
void RoomBoardView::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const int width = viewport()->width();
  const int height = viewport()->height();
  p.fillRect(rect(), Theme::surface());
  auto idx = index();
  const int days = visibleDays();
  const Date first = board_.firstDay();
  const Date end = addDays(first, days);
  const Date today = board_.today();
  const bool rtl = rightToLeft();

  // Weekends and today under everything else.
  const QColor weekend = mixed(Theme::surface(), Theme::muted(), Theme::dark() ? 0.10 : 0.07);
  QColor todayTint = Theme::brand();
  todayTint.setAlphaF(0.08);
  for (int i = 0; i < days; ++i) {
    const Date day = addDays(first, i);
    // c_encoding counts Sunday as 0 and Saturday as 6.
    const unsigned weekday = std::chrono::weekday{std::chrono::sys_days{day}}.c_encoding();
    const QRect column(dayLeft(i), headerHeight, dayWidth_, height - headerHeight);
    if (weekday == 0 || weekday == 6) p.fillRect(column, weekend);
    if (day == today) p.fillRect(column, todayTint);
    p.fillRect(QRect(rtl ? column.left() : column.right(), headerHeight, 1, height - headerHeight),
               mixed(Theme::surface(), Theme::divider(), 0.6));
  }

  p.setRenderHint(QPainter::Antialiasing);
  p.setFont(font());
  // Refreshed on every paint so that paintBar measures with the font it draws in.
  barMetrics_ = QFontMetrics(font());
  const int scroll = verticalScrollBar()->value();
  // Lines scrolled above the top are skipped. When lineAtY finds nothing, the loop starts at 0.
  const int firstLine = std::max(0, lineAtY(scroll));
  const QRect names(rtl ? width - rowHeaderWidth_ : 0, headerHeight, rowHeaderWidth_, height - headerHeight);
  QFont groupFont = font();
  groupFont.setPixelSize(12);
  groupFont.setBold(true);
  QFont nameFont = font();
  nameFont.setBold(true);
  QFont smallFont = font();
  smallFont.setPixelSize(11);
  const QColor closedShade = mixed(Theme::surface(), Theme::muted(), 0.35);
  // A group's band runs under the days and again over the row names that cover them.
  auto paintGroupBand = [&](const QRect& band, const QString& group) {
    p.fillRect(band, mixed(Theme::surface(), Theme::brand(), Theme::dark() ? 0.12 : 0.06));
    p.setFont(groupFont);
    p.setPen(Theme::muted());
    p.drawText(band.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeading, qtr(group.toStdString()));
  };
  const auto preview = board_.preview();
  for (std::size_t l = static_cast<std::size_t>(firstLine); l < lines_.size(); ++l) {
    const Line& line = lines_[l];
    const int top = headerHeight + line.top - scroll;
    // The tops only grow, so the first line below the viewport ends the pass.
    if (top >= height) break;
    if (line.row < 0) {
      paintGroupBand(QRect(0, top, width, groupHeight), line.group);
      continue;
    }
    const BoardRow& row = idx->rows()[static_cast<std::size_t>(line.row)];
    const QRect days(rtl ? 0 : rowHeaderWidth_, top, width - rowHeaderWidth_, rowHeight);
    if (row.closed) p.fillRect(days, QBrush(closedShade, Qt::BDiagPattern));
    p.setFont(font());
    // Only bars that overlap the visible days [first, end) are fetched.
    for (const BoardBar* bar : idx->barsIn(line.row, first, end)) {
      // The bar being moved is drawn where it would go instead.
      if (preview && preview->kind != BoardController::DragKind::select && preview->barId == bar->record->id) continue;
      paintBar(p, *bar, daysRect(line.row, bar->start, bar->end), false);
    }
    p.fillRect(QRect(0, top + rowHeight - 1, width, 1), Theme::divider());
  }

  p.setFont(font());
  if (preview) {
    if (preview->kind == BoardController::DragKind::select) {
      const QRect r = daysRect(preview->row, preview->start, preview->end).adjusted(2, 5, -2, -5);
      QColor fill = Theme::brand();
      fill.setAlphaF(0.18);
      p.setPen(QPen(Theme::brand(), 1.5, Qt::DashLine));
      p.setBrush(fill);
      p.drawRoundedRect(r, 6, 6);
      p.setBrush(Qt::NoBrush);
    } else if (const BoardBar* bar = idx->barOf(preview->barId)) {
      BoardBar moved = *bar;
      moved.row = preview->row;
      moved.start = preview->start;
      moved.end = preview->end;
      const QRect r = daysRect(preview->row, preview->start, preview->end);
      // A target outside the visible days gives an empty rectangle and no ghost.
      if (!r.isEmpty()) {
        paintBar(p, moved, r, true);
        p.setPen(QPen(Theme::brand(), 1.5, Qt::DashLine));
        p.drawRoundedRect(r.adjusted(2, 5, -2, -5), 6, 6);
      }
    }
  }

  // The cell cursor, while the board has the keys.
  if (hasFocus()) {
    // Empty when the cursor's day is out of sight or there are no rows.
    const QRect c = cellRect(board_.cursor());
    if (!c.isEmpty()) {
      p.setPen(QPen(Theme::brand(), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(QRectF(c).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
  }

  // Row names over everything that scrolls beneath them.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(names, Theme::surface());
  p.fillRect(QRect(rtl ? names.left() : names.right(), headerHeight, 1, names.height()), Theme::divider());
  const BoardDef& def = *controller_.definition().board;
  for (std::size_t l = static_cast<std::size_t>(firstLine); l < lines_.size(); ++l) {
    const Line& line = lines_[l];
    const int top = headerHeight + line.top - scroll;
    if (top >= height) break;
    if (line.row < 0) {
      paintGroupBand(QRect(names.left(), top, names.width(), groupHeight), line.group);
      continue;
    }
    const BoardRow& row = idx->rows()[static_cast<std::size_t>(line.row)];
    const QRect cell(names.left(), top, names.width(), rowHeight);
    // The row tint, like the cell cursor, shows only while the board has focus.
    const bool cursorRow = hasFocus() && board_.cursor().row == line.row;
    if (cursorRow) {
      QColor tint = Theme::brand();
      tint.setAlphaF(0.10);
      p.fillRect(cell, tint);
    }
    QRect text = cell.adjusted(12, 0, -10, 0);
    p.setFont(nameFont);
    p.setPen(Theme::text());
    // The row's name is its ordering field's text.
    const QString number = QString::fromStdString(readText(*row.record, def.rowOrderField));
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeading, number);
    // The name's width plus an 8-pixel gap is taken from the leading side. The rest holds either
    // the out-of-service text or the row marker, elided.
    const int used = p.fontMetrics().horizontalAdvance(number) + 8;
    QRect rest = rtl ? text.adjusted(0, 0, -used, 0) : text.adjusted(used, 0, 0, 0);
    p.setFont(smallFont);
    if (row.closed) {
      p.setPen(Theme::muted());
      p.drawText(rest, Qt::AlignVCenter | Qt::AlignLeading,
                 p.fontMetrics().elidedText(qtr("Out of service"), Qt::ElideRight, rest.width()));
    } else if (rowMarker_) {
      if (auto marker = rowMarker_(*row.record)) {
        p.setPen(marker->colour);
        p.drawText(rest, Qt::AlignVCenter | Qt::AlignLeading,
                   p.fontMetrics().elidedText(marker->text, Qt::ElideRight, rest.width()));
      }
    }
    p.fillRect(QRect(cell.left(), top + rowHeight - 1, cell.width(), 1), Theme::divider());
  }
  // Nothing is laid out only when the index has no rows.
  if (lines_.empty()) {
    p.setPen(Theme::muted());
    p.drawText(QRect(0, headerHeight, width, height - headerHeight), Qt::AlignCenter,
               qtr("Nothing to show yet."));
  }
  // Painted last so that rows scrolled up under the header are hidden.
  paintHeader(p, days);
}

bool RoomBoardView::viewportEvent(QEvent* event) {
  // Tooltips list the number, label, status, dates and marker. Empty parts are dropped, so a
  // missing status leaves no doubled separator. The event is consumed even when the text is only
  // hidden.
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    auto cell = cellAt(help->pos());
    auto idx = index();
    const BoardBar* bar = cell ? idx->barAt(cell->row, cell->day) : nullptr;
    if (!bar) {
      QToolTip::hideText();
      return true;
    }
    const BarLook& l = look(*bar->record);
    QStringList parts;
    parts << QString::fromStdString(readText(*bar->record, "number")) << l.label << l.status;
    const QLocale locale;
    parts << locale.toString(toQDate(bar->start), QLocale::ShortFormat) + QStringLiteral(" – ") +
                 locale.toString(toQDate(bar->end), QLocale::ShortFormat);
    if (l.marked) parts << qtr(controller_.definition().board->markerLabel);
    parts.removeAll(QString());
    QToolTip::showText(help->globalPos(), parts.join(QStringLiteral(" · ")), viewport());
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void RoomBoardView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  // Focus is taken before the hit test, so a press on the header or row names still gives the
  // board the keys.
  setFocus(Qt::MouseFocusReason);
  const QPoint at = event->position().toPoint();
  auto cell = cellAt(at);
  if (!cell) return;
  auto idx = index();
  bool onEnd = false;
  if (const BoardBar* bar = idx->barAt(cell->row, cell->day)) {
    const QRect r = daysRect(bar->row, bar->start, bar->end);
    // Only the bar's real end can be taken, not the edge of the days in sight.
    const bool endInSight = daysBetween(board_.firstDay(), bar->end) <= visibleDays();
    const int edge = rightToLeft() ? r.left() : r.right();
    onEnd = endInSight && std::abs(at.x() - edge) <= kEndGrip;
  }
  board_.press(*idx, *cell, onEnd, static_cast<int>(idx->rows().size()));
  viewport()->update();
}

void RoomBoardView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (board_.dragging()) {
    // dragCellAt keeps the gesture tracking when the pointer leaves the days.
    board_.dragTo(dragCellAt(at));
    viewport()->update();
    return;
  }
  // The pointer shows where a bar's end can be taken.
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (auto cell = cellAt(at)) {
    auto idx = index();
    if (const BoardBar* bar = idx->barAt(cell->row, cell->day)) {
      const QRect r = daysRect(bar->row, bar->start, bar->end);
      const int edge = rightToLeft() ? r.left() : r.right();
      shape = std::abs(at.x() - edge) <= kEndGrip ? Qt::SizeHorCursor : Qt::PointingHandCursor;
    }
  }
  viewport()->setCursor(shape);
}

void RoomBoardView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !board_.dragging()) return QAbstractScrollArea::mouseReleaseEvent(event);
  auto request = board_.release(dragCellAt(event->position().toPoint()));
  viewport()->update();
  // The board is repainted before handling, so the preview is gone before any dialog opens.
  if (request) handle(*request);
}

void RoomBoardView::keyPressEvent(QKeyEvent* event) {
  auto idx = index();
  const int rows = static_cast<int>(idx->rows().size());
  const int forward = rightToLeft() ? -1 : 1;
  const Date before = board_.firstDay();
  // The cursor keeps to the days shown whole.
  const int whole = std::max(1, (viewport()->width() - rowHeaderWidth_) / dayWidth_);
  switch (event->key()) {
    case Qt::Key_Escape:
      // Esc ends a drag; with none under way it goes on to close whatever holds the board.
      if (!board_.dragging()) return QAbstractScrollArea::keyPressEvent(event);
      board_.cancel();
      break;
    // forward flips in right-to-left layout, so Left always moves toward the left of the screen.
    case Qt::Key_Left: board_.moveCursor(0, -forward, rows, whole); break;
    case Qt::Key_Right: board_.moveCursor(0, forward, rows, whole); break;
    case Qt::Key_Up: board_.moveCursor(-1, 0, rows, whole); break;
    case Qt::Key_Down: board_.moveCursor(1, 0, rows, whole); break;
    case Qt::Key_PageUp: board_.moveCursor(0, -7, rows, whole); break;
    case Qt::Key_PageDown: board_.moveCursor(0, 7, rows, whole); break;
    case Qt::Key_Home:
      board_.setCursor({board_.cursor().row, board_.today()}, rows);
      board_.setFirstDay(board_.today());
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (auto request = board_.activate(*idx)) handle(*request);
      // Activation moves nothing, so no scrolling follows.
      return;
    default: return QAbstractScrollArea::keyPressEvent(event);
  }
  // moveCursor may have moved the first day. showFrom brings the scroll bar, the anchor and the
  // date button in line.
  if (board_.firstDay() != before) showFrom(board_.firstDay());
  // Keep the cursor's row in sight.
  if (const int top = rowTop(board_.cursor().row); top >= 0 || rows > 0) {
    const int lineTop = top - headerHeight + verticalScrollBar()->value();
    const int visible = viewport()->height() - headerHeight;
    // A row above the view is scrolled to the top. Row 0 also brings back the group band that
    // always precedes it.
    if (top < headerHeight) verticalScrollBar()->setValue(lineTop - (board_.cursor().row == 0 ? groupHeight : 0));
    else if (top + rowHeight > viewport()->height()) verticalScrollBar()->setValue(lineTop + rowHeight - visible);
  }
  viewport()->update();
}

void RoomBoardView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void RoomBoardView::focusOutEvent(QFocusEvent* event) {
  // A drag does not outlive the keys going elsewhere (a dialog opening over the board).
  board_.cancel();
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void RoomBoardView::handle(const BoardRequest& request) {
  const AppDefinition& app = controller_.definition();
  const BoardDef& def = *app.board;
  auto idx = index();
  switch (request.kind) {
    case BoardRequest::Kind::open:
      // Nothing happens when the board has no enclosing shell.
      if (auto* shell = AppShell::of(this)) shell->openRecord(def.barCollection, request.barId);
      break;
    case BoardRequest::Kind::create: {
      if (request.row < 0 || request.row >= static_cast<int>(idx->rows().size())) return;
      const Record& row = *idx->rows()[static_cast<std::size_t>(request.row)].record;
      const CollectionDef& bars = app.collection(def.barCollection);
      Json initial = Json::object();
      // The new stay names the row by id. The fill loop below copies the same fields that choosing
      // the row in the form would, skipping null values.
      initial[def.barRowField] = row.id;
      // What choosing the row in the form would fill (the room's rate), filled the same way.
      if (const FieldDef* f = bars.field(def.barRowField))
        for (const auto& [formField, rowField] : f->refOptions.fills)
          if (!row.value(rowField).is_null()) initial[formField] = row.value(rowField);
      // The dates are written as text, with end exclusive as in the request.
      initial[def.barStartField] = dateText(request.start);
      initial[def.barEndField] = dateText(request.end);
      dialogs_.editRecord(this, controller_, controller_.newRecord(bars, initial));
      break;
    }
    case BoardRequest::Kind::change:
      change(request);
      break;
  }
}

// The stored record is read again by id, and only its row and date fields are changed. alive
// becomes null if the view is destroyed during the save, which lets reportFailure see that.
QCoro::Task<> RoomBoardView::change(BoardRequest request) {
  QPointer<RoomBoardView> alive(this);
  const BoardDef& def = *controller_.definition().board;
  auto idx = index();
  const Record* stored = controller_.database().recordById(def.barCollection, request.barId);
  // If the stay was deleted or its row vanished since the gesture, nothing is saved.
  if (!stored || request.row < 0 || request.row >= static_cast<int>(idx->rows().size())) co_return;
  Record moved = *stored;
  moved.set(def.barRowField, idx->rows()[static_cast<std::size_t>(request.row)].record->id);
  moved.set(def.barStartField, dateText(request.start));
  moved.set(def.barEndField, dateText(request.end));
  // Releases the index before awaiting, so it is not kept alive across the save.
  idx.reset();
  try {
    // The form's own save: the same checks, the same refusal text, nothing stored on refusal.
    co_await controller_.save(std::move(moved));
  } catch (...) {
    reportFailure(alive, std::current_exception());
  }
}

// ---- RoomBoardPage ----

RoomBoardPage::RoomBoardPage(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), controller_(session.controller()), dialogs_(session.dialogs()) {
  setObjectName("page");
  const BoardDef& def = *controller_.definition().board;
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 16, 24, 16);
  outer->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  auto* title = new QLabel(qtr(def.label), this);
  title->setObjectName("title");
  head->addWidget(title);
  head->addStretch();
  const auto& rowFilters = controller_.definition().collection(def.rowCollection).listFilters;
  QComboBox* filter = nullptr;
  if (rowFilters) {
    filter = new DropDown(this);
    filter->setObjectName("boardFilter");
    filter->setMaximumWidth(200);
    filter->setAccessibleName(qtr(rowFilters->label));
    filter->setToolTip(qtr(rowFilters->label));
    filter->addItem(qtr(rowFilters->allLabel));
    for (const auto& f : rowFilters->filters) filter->addItem(qtr(f.label));
    head->addWidget(filter);
  }
  // Only the icons swap in right-to-left layout, so each arrow points the way the days move on
  // screen. The day counts keep their sign.
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  auto step = [this, head](const std::string& icon, const QString& tip, int days) {
    auto* b = makeIconButton(icon, tip, this);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Each step moves from the current first day, not from today.
    connect(b, &QToolButton::clicked, this, [this, days] { view_->showFrom(addDays(view_->board().firstDay(), days)); });
    head->addWidget(b);
    return b;
  };
  step(rtl ? "keyboard_double_arrow_right" : "keyboard_double_arrow_left", qtr("Previous week"), -7);
  step(rtl ? "chevron_right" : "chevron_left", qtr("Previous day"), -1);
  auto* today = makeButton(qtr("Today"), "", ButtonKind::outlined, this);
  connect(today, &QPushButton::clicked, this, [this] { view_->showFrom(view_->board().today()); });
  head->addWidget(today);
  step(rtl ? "chevron_left" : "chevron_right", qtr("Next day"), 1);
  step(rtl ? "keyboard_double_arrow_left" : "keyboard_double_arrow_right", qtr("Next week"), 7);
  dateButton_ = makeButton(QString(), "calendar_today", ButtonKind::text, this);
  dateButton_->setToolTip(qtr("Go to a date"));
  dateButton_->setAccessibleName(qtr("Go to a date"));
  connect(dateButton_, &QPushButton::clicked, this, [this] {
    const QDate current = toQDate(view_->board().firstDay());
    // A cancelled picker leaves the board where it is.
    if (auto chosen = dialogs_.pickDate(this, current)) view_->showFrom(fromQDate(*chosen));
  });
  head->addWidget(dateButton_);
  auto* printButton = makeButton(qtr("Print 14 days"), "print", ButtonKind::text, this);
  connect(printButton, &QPushButton::clicked, this, [this] { print(); });
  head->addWidget(printButton);
  outer->addLayout(head);

  auto* card = makeCard(this);
  auto* cl = new QVBoxLayout(card);
  cl->setContentsMargins(1, 1, 1, 1);
  view_ = new RoomBoardView(session, card);
  cl->addWidget(view_);
  // Combo entry 0 is the "all" item. Subtracting one makes it −1, which index() treats as no
  // filter.
  if (filter)
    connect(filter, &QComboBox::currentIndexChanged, view_, [this](int i) { view_->setRowFilter(i - 1); });
  // The row collection's column named as its list filter (a room's housekeeping) is the state
  // the drop-down narrows by: each row writes it beside its name, in the column's colour.
  const CollectionDef& rows = controller_.definition().collection(def.rowCollection);
  const ComputedColumn* state = nullptr;
  // When several columns share the filter's label, the last one wins.
  if (rowFilters)
    for (const auto& c : rows.computed)
      if (c.label == rowFilters->label) state = &c;
  if (state) {
    const RecordDatabase& db = controller_.database();
    // The lambda keeps pointers into the definition and the database. A value that is not a string
    // or is empty gives no marker.
    view_->setRowMarker([state, &db](const Record& row) -> std::optional<BoardRowMarker> {
      const CellValue value = state->compute(row, db);
      const auto* text = std::get_if<std::string>(&value);
      if (!text || text->empty()) return std::nullopt;
      QColor colour = Theme::muted();
      if (state->colour)
        if (auto c = state->colour(row, db)) colour = QColor::fromRgb(c->rgb);
      return BoardRowMarker{qtr(*text), colour};
    });
  }
  outer->addWidget(card, 1);
  // Every change of the first day, by scroll, key or button, updates the date button's text.
  connect(view_, &RoomBoardView::daysScrolled, this, &RoomBoardPage::showRange);
  showRange();
  // Focusing the page hands the keys to the board.
  setFocusProxy(view_);
}

void RoomBoardPage::showRange() {
  dateButton_->setText(QLocale().toString(toQDate(view_->board().firstDay()), QLocale::ShortFormat));
}

QCoro::Task<> RoomBoardPage::print() {
  QPointer<RoomBoardPage> alive(this);
  const AppDefinition& app = controller_.definition();
  const Date today = controller_.clock().today();
  // The print uses the current filter's index but always starts today and covers kPrintDays days.
  PrintDoc doc = boardToPrintDoc(app, *view_->index(), controller_.database(), today, kPrintDays, today);
  try {
    co_await controller_.printDocument(std::move(doc));
  } catch (const std::exception& e) {
    // The failure is reported with the print message; alive is null if the page was destroyed
    // while the print was running.
    reportFailure(alive, e, kCouldNotPrint);
  }
}

}  // namespace lodgera
