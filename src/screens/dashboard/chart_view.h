#pragma once
#include <QWidget>
#include <vector>

#include "core/definition.h"
#include "core/formatting.h"

namespace lodgera {

// One dashboard chart as bars, drawn in the theme's colours and mirrored for right-to-left
// languages (time then runs from right to left). The value of one point is always written
// above the bars: the point under the mouse, else the current point, which starts at today
// (or this month) and which the arrow keys, Home and End move while the chart has focus.
class ChartView : public QWidget {
  Q_OBJECT
 public:
  ChartView(const DashboardChart& chart, std::vector<ChartPoint> points, Date today, MoneyFormat format,
            QWidget* parent = nullptr);

  int pointCount() const { return static_cast<int>(points_.size()); }
  int currentIndex() const { return current_; }
  // The point whose value is written out: hovered, else current; -1 without points.
  int shownIndex() const { return hovered_ >= 0 ? hovered_ : current_; }
  // What is written for a point: its day or month, its value and, for a share, its parts.
  QString pointText(int index) const;
  QString readoutText() const { return shownIndex() >= 0 ? pointText(shownIndex()) : QString(); }
  // Where a point's bar is drawn (its full column, top to bottom of the plot).
  QRect columnRect(int index) const;

  QSize sizeHint() const override { return {480, 200}; }
  QSize minimumSizeHint() const override { return {200, 150}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect plotRect() const;
  int indexAt(QPoint pos) const;
  double scaleTop() const;
  QString valueText(double value) const;
  QString periodText(int index) const;
  void setCurrent(int index);
  void setHovered(int index);
  void announce();

  ChartPeriod period_;
  ChartUnit unit_;
  std::string shareText_;
  std::vector<ChartPoint> points_;
  MoneyFormat format_;
  int marked_ = -1;  // today, or this month
  int current_ = -1;
  int hovered_ = -1;
};

}  // namespace lodgera
