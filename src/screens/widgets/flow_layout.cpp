/*
 * Wraps items into rows. arrange walks items_ in order and adds each item's sizeHint width, plus
 * hSpacing_ between items, until the next item would not fit. It then either places the row
 * (setGeometry) or only measures the height (heightForWidth). minimumSize ignores wrapping and
 * gives the widest item's minimum plus the margins.
 */
#include "screens/widgets/flow_layout.h"

#include <QStyle>
#include <QWidget>

namespace lodgera {

FlowLayout::FlowLayout(QWidget* parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent), hSpacing_(hSpacing), vSpacing_(vSpacing) {
  setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }
QLayoutItem* FlowLayout::takeAt(int index) { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::runWidth(int first, int count) const {
  int width = 0;
  for (int k = first; k < first + count && k < items_.size(); ++k)
    width += (k == first ? 0 : hSpacing_) + items_[k]->sizeHint().width();
  return width;
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  // For example, a 1000-wide area with maxRowWidth_ 600 becomes 600 wide, starting 200 in.
  if (maxRowWidth_ > 0 && area.width() > maxRowWidth_) {
    area.setLeft(area.left() + (area.width() - maxRowWidth_) / 2);
    area.setWidth(maxRowWidth_);
  }
  const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
  int y = area.y();
  int i = 0;
  while (i < items_.size()) {
    // Gather one row.
    int rowWidth = 0, rowHeight = 0, j = i;
    while (j < items_.size()) {
      int w = items_[j]->sizeHint().width();
      int next = rowWidth == 0 ? w : rowWidth + hSpacing_ + w;
      // The first item of a row is always taken, even when it is wider than the area, so every row
      // holds at least one item and the loop ends.
      if (next > area.width() && rowWidth > 0) break;
      // A run start ends the row when the whole run would not fit after the items already on it.
      // At the start of a row the run is taken anyway and then wraps item by item.
      if (rowWidth > 0 && together_.contains(j) && rowWidth + hSpacing_ + runWidth(j, together_.value(j)) > area.width())
        break;
      rowWidth = next;
      rowHeight = std::max(rowHeight, items_[j]->sizeHint().height());
      ++j;
    }
    if (apply) {
      int x = centered_ ? area.x() + (area.width() - rowWidth) / 2 : area.x();
      for (int k = i; k < j; ++k) {
        QSize s = items_[k]->sizeHint();
        s.setWidth(std::min(s.width(), area.width()));
        QRect g(QPoint(x, y), s);
        // Mirrors the box inside the area. With area x 0 and right 99, an item at 0 whose right
        // edge is 29 moves to left 70.
        if (rtl) g.moveLeft(area.x() + area.right() - g.right());
        items_[k]->setGeometry(g);
        x += s.width() + hSpacing_;
      }
    }
    y += rowHeight + vSpacing_;
    i = j;
  }
  // y already includes the top margin. The result drops the vSpacing_ added after the last row and
  // adds the bottom margin.
  return y - vSpacing_ - rect.y() + m.bottom();
}

}  // namespace lodgera
