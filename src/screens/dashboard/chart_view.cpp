/*
 * Draws a run of dated values as a bar chart and keeps one point's text written above the bars.
 * The constructor finds the point for today (or this month) as the marked one and starts the
 * current point there, or at the newest point. Mouse moves set a hovered index, while clicks,
 * arrows, Home and End set the current one; every change rewrites the accessible description
 * through announce and repaints. plotRect reserves a readout line above the bars, a label line
 * below them and a scale column on the reading-order start side. columnRect divides that plot, and
 * both painting and hit testing use it, so bars and clicks always line up.
 */
#include "screens/dashboard/chart_view.h"

#include <QDate>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"

namespace lodgera {

namespace {

// Pixels between the scale labels and the plot, and under the readout line.
constexpr int kGap = 8;

// Builds a QDate from the year, month and day numbers so QLocale can format the date.
QDate qDate(Date d) {
  return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
               static_cast<int>(static_cast<unsigned>(d.day())));
}

// The smallest of 1, 2, 2.5 and 5 times a power of ten that reaches the value: the top line
// then reads as a round figure.
double roundCeiling(double value) {
  // Zero, negative values and NaN all fail value > 0, so a chart with no positive value gets a top
  // of 1 and paintEvent never divides by zero.
  if (!(value > 0)) return 1;
  // For example, 340 gives log10 ≈ 2.53, floor 2, power 100; the steps 100, 200 and 250 fall short
  // and 500 is the first to reach 340.
  double power = std::pow(10.0, std::floor(std::log10(value)));
  for (double step : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (step * power >= value) return step * power;
  // Only reached if rounding leaves every step below the value; ten times the power then covers
  // it.
  return 10 * power;
}

}  // namespace

ChartView::ChartView(const DashboardChart& chart, std::vector<ChartPoint> points, Date today, MoneyFormat format,
                     QWidget* parent)
    : QWidget(parent), period_(chart.period), unit_(chart.unit), shareText_(chart.shareText), points_(std::move(points)),
      format_(std::move(format)) {
  // StrongFocus lets Tab and a click both give the chart focus, so the key handling below can run.
  setFocusPolicy(Qt::StrongFocus);
  // Tracking delivers moves without a pressed button, so hovering alone updates the readout and
  // tooltip.
  setMouseTracking(true);
  setAccessibleName(qtr(chart.title));
  // Every point is checked, so if several match, the last one becomes marked_.
  for (int i = 0; i < pointCount(); ++i) {
    const Date d = points_[static_cast<std::size_t>(i)].date;
    // Day charts need the exact day; month charts accept any date in today's month and year.
    const bool isNow = period_ == ChartPeriod::day ? d == today : (d.year() == today.year() && d.month() == today.month());
    if (isNow) marked_ = i;
  }
  // With no match, the newest point is current; with no points, current_ stays -1 and announce
  // sets an empty description.
  current_ = marked_ >= 0 ? marked_ : pointCount() - 1;
  announce();
}

QString ChartView::valueText(double value) const {
  // Percent values are rounded to whole numbers, for example 66.6 becomes "67%".
  if (unit_ == ChartUnit::percent) return QString::number(static_cast<long long>(std::round(value))) + "%";
  return QString::fromStdString(formatMoney(format_, value));
}

QString ChartView::periodText(int index) const {
  const QDate d = qDate(points_[static_cast<std::size_t>(index)].date);
  // Names of days and months in the language of the program.
  return period_ == ChartPeriod::day ? QLocale().toString(d, QStringLiteral("ddd d MMM"))
                                     : QLocale().toString(d, QStringLiteral("MMMM yyyy"));
}

QString ChartView::pointText(int index) const {
  // An index outside the points gives empty text.
  if (index < 0 || index >= pointCount()) return {};
  const ChartPoint& p = points_[static_cast<std::size_t>(index)];
  QString text = periodText(index) + QStringLiteral(": ") + valueText(p.value);
  // The share suffix appears only when the chart has a share text and the point's total is
  // positive; count 3 of total 5 fills {count} and {total} in the translated text, shown in
  // parentheses.
  if (!shareText_.empty() && p.total > 0)
    text += QStringLiteral(" (") +
            qtr(shareText_, {{"count", static_cast<std::int64_t>(p.count)}, {"total", static_cast<std::int64_t>(p.total)}}) +
            QStringLiteral(")");
  return text;
}

double ChartView::scaleTop() const {
  // Percent charts always scale to 100. Other charts round the largest value up, and because the
  // maximum starts at 0, negative values never lower the top.
  if (unit_ == ChartUnit::percent) return 100;
  double top = 0;
  for (const auto& p : points_) top = std::max(top, p.value);
  return roundCeiling(top);
}

QRect ChartView::plotRect() const {
  const QFontMetrics fm(font());
  const int line = fm.height();
  // The scale column is as wide as the wider of the top and zero labels, plus the gap, so both
  // labels fit.
  const int axis = std::max(fm.horizontalAdvance(valueText(scaleTop())), fm.horizontalAdvance(valueText(0))) + kGap;
  // Room above the plot for the value line and for half of the top scale label.
  QRect r = rect().adjusted(0, line + kGap + line / 2, 0, -(line + 4));
  // The scale stands at the start of the time axis: left, or right when mirrored.
  if (layoutDirection() == Qt::RightToLeft) r.setRight(r.right() - axis);
  else r.setLeft(r.left() + axis);
  return r;
}

QRect ChartView::columnRect(int index) const {
  if (index < 0 || index >= pointCount()) return {};
  const QRect plot = plotRect();
  // Each edge is rounded from a fractional width, so columns tile the plot with no gaps: 100 px
  // over 3 points gives edges at 0, 33, 67 and 100.
  const double width = static_cast<double>(plot.width()) / pointCount();
  // Oldest first in reading order: from the left, or from the right in right-to-left languages.
  const int slot = layoutDirection() == Qt::RightToLeft ? pointCount() - 1 - index : index;
  const int left = plot.left() + static_cast<int>(std::round(slot * width));
  const int right = plot.left() + static_cast<int>(std::round((slot + 1) * width));
  // At least one pixel wide, so every point keeps a hit area on a very narrow plot.
  return QRect(left, plot.top(), std::max(1, right - left), plot.height());
}

int ChartView::indexAt(QPoint pos) const {
  const QRect plot = plotRect();
  // Positions in the margins return -1 at once, without checking the columns.
  if (!plot.contains(pos) || points_.empty()) return -1;
  for (int i = 0; i < pointCount(); ++i)
    if (columnRect(i).contains(pos)) return i;
  return -1;
}

void ChartView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect plot = plotRect();
  const QFontMetrics fm(font());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double top = scaleTop();

  // The value line above the plot.
  QFont bold = font();
  bold.setBold(true);
  p.setFont(bold);
  p.setPen(Theme::text());
  // The readout uses the same text as the accessible description, in bold, across the full width
  // above the plot.
  p.drawText(QRect(0, 0, width(), fm.height() + 2), Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft),
             readoutText());
  p.setFont(font());

  // Scale: a base line, a middle line and a top line with their values.
  const QRect axisLabels = rtl ? QRect(plot.right() + kGap / 2, 0, width() - plot.right() - kGap / 2, height())
                               : QRect(0, 0, plot.left() - kGap / 2, height());
  // Lines at the bottom, middle and top carry the values 0, top/2 and top; for example, a top of
  // 500 gives 0, 250 and 500.
  for (double share : {0.0, 0.5, 1.0}) {
    const int y = plot.bottom() - static_cast<int>(std::round(share * plot.height()));
    p.setPen(QPen(Theme::divider(), 1));
    p.drawLine(plot.left(), y, plot.right(), y);
    p.setPen(Theme::muted());
    p.drawText(QRect(axisLabels.left(), y - fm.height() / 2, axisLabels.width(), fm.height()),
               Qt::AlignVCenter | (rtl ? Qt::AlignLeft : Qt::AlignRight), valueText(top * share));
  }

  const QColor bar = Theme::brand();
  QColor past = bar;
  past.setAlphaF(0.55);
  const QColor now = Theme::status().warning;
  for (int i = 0; i < pointCount(); ++i) {
    const QRect column = columnRect(i);
    // Each value is divided by the top and clamped to 0–1, so negative values draw no bar and a
    // bar never rises above the plot.
    const double value = std::clamp(points_[static_cast<std::size_t>(i)].value / top, 0.0, 1.0);
    const int h = static_cast<int>(std::round(value * plot.height()));
    // Columns wider than 6 px get a margin of a sixth of their width on each side; a 30 px column
    // gives 5 px margins and a 20 px bar. Narrower columns are filled edge to edge.
    const int inset = column.width() > 6 ? std::max(1, column.width() / 6) : 0;
    QRect r(column.left() + inset, plot.bottom() - h, column.width() - 2 * inset, h);
    // The shown point (hovered, else current) gets a faint band over its whole column, drawn
    // behind the bar.
    if (i == shownIndex()) {
      QColor band = Theme::brand();
      band.setAlphaF(0.12);
      p.fillRect(column, band);
    }
    // Days and months gone by are lighter than today and what is ahead.
    const QColor fill = i == marked_ ? now : (marked_ >= 0 && i < marked_ ? past : bar);
    if (h > 0) p.fillRect(r, fill);
  }
  // The ring marks the current point only while the chart has focus; the focus handlers repaint so
  // it appears and disappears.
  if (hasFocus() && current_ >= 0) {
    QPen ring(palette().color(QPalette::Highlight), 2);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(columnRect(current_)).adjusted(1, 1, -1, -1), 3, 3);
  }

  // Labels under the time axis: each month when there is room, else the first, today's and
  // the last day.
  p.setPen(Theme::muted());
  const int labelTop = plot.bottom() + 4;
  auto label = [&](int i, const QString& text) {
    const QRect column = columnRect(i);
    const int w = fm.horizontalAdvance(text) + 4;
    int x = column.center().x() - w / 2;
    // Clamped inside the widget so labels under the first and last columns are not cut off.
    x = std::clamp(x, 0, std::max(0, width() - w));
    p.drawText(QRect(x, labelTop, w, fm.height()), Qt::AlignCenter, text);
    return QRect(x, labelTop, w, fm.height());
  };
  if (period_ == ChartPeriod::month) {
    // every is the smallest step at which that many columns are wider than the sample text "MMMM"
    // plus 4; with 40 px columns and a 70 px sample, every is 2.
    int every = 1;
    const int slot = pointCount() > 0 ? plot.width() / pointCount() : 0;
    while (every < pointCount() && slot * every < fm.horizontalAdvance(QStringLiteral("MMMM")) + 4) ++every;
    // Counting back from the newest month means the latest month is always labelled.
    for (int i = pointCount() - 1; i >= 0; i -= every)
      label(i, QLocale().toString(qDate(points_[static_cast<std::size_t>(i)].date), QStringLiteral("MMM")));
  } else if (pointCount() > 0) {
    // The first day, today only when it lies strictly inside, and the last day, so no label is
    // drawn twice.
    std::vector<int> shown{0};
    if (marked_ > 0 && marked_ < pointCount() - 1) shown.push_back(marked_);
    shown.push_back(pointCount() - 1);
    for (int i : shown)
      label(i, QLocale().toString(qDate(points_[static_cast<std::size_t>(i)].date), QStringLiteral("d MMM")));
  }
}

void ChartView::setCurrent(int index) {
  // Keeps the index within the points, so Left at the first point or Right at the last point lands
  // where it already is.
  index = std::clamp(index, 0, std::max(0, pointCount() - 1));
  // An unchanged index returns early, so pressing at an end neither re-announces nor repaints.
  if (points_.empty() || index == current_) return;
  current_ = index;
  announce();
  update();
}

void ChartView::setHovered(int index) {
  // -1 clears the hover, so the readout falls back to the current point.
  if (index == hovered_) return;
  hovered_ = index;
  announce();
  update();
}

void ChartView::announce() { setAccessibleDescription(readoutText()); }

void ChartView::keyPressEvent(QKeyEvent* event) {
  // The arrows follow the picture: in a mirrored chart the left arrow goes forward in time.
  const int forward = layoutDirection() == Qt::RightToLeft ? -1 : 1;
  switch (event->key()) {
    case Qt::Key_Right: setCurrent(current_ + forward); break;
    case Qt::Key_Left: setCurrent(current_ - forward); break;
    case Qt::Key_Home: setCurrent(0); break;
    case Qt::Key_End: setCurrent(pointCount() - 1); break;
    // Other keys go to QWidget, so Tab still moves focus; accept runs only for the four keys
    // handled here.
    default: QWidget::keyPressEvent(event); return;
  }
  // The keyboard takes over from a mouse that was left on the chart.
  setHovered(-1);
  event->accept();
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  const int index = indexAt(event->position().toPoint());
  setHovered(index);
  // The tooltip is tied to the column's rectangle, so Qt hides it when the cursor leaves that
  // column.
  if (index >= 0) QToolTip::showText(event->globalPosition().toPoint(), pointText(index), this, columnRect(index));
  else QToolTip::hideText();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  const int index = indexAt(event->position().toPoint());
  // A click outside every column leaves the current point unchanged; the event still goes to
  // QWidget.
  if (index >= 0) setCurrent(index);
  QWidget::mousePressEvent(event);
}

void ChartView::leaveEvent(QEvent* event) {
  // Leaving the widget clears the hover, so the readout returns to the current point.
  setHovered(-1);
  QWidget::leaveEvent(event);
}

void ChartView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Repaints so the focus ring appears; focusOutEvent repaints to remove it.
  update();
}

void ChartView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

}  // namespace lodgera
