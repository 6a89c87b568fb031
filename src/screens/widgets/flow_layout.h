#pragma once
#include <QHash>
#include <QLayout>
#include <QList>

namespace lodgera {

// Lays its items out in rows that wrap onto the next line when the width runs out;
// follows the layout direction and may centre each row.
class FlowLayout : public QLayout {
 public:
  FlowLayout(QWidget* parent, int margin = 0, int hSpacing = 8, int vSpacing = 8);
  ~FlowLayout() override;
  void setCentered(bool centered) { centered_ = centered; }
  // Items [first, first + count) move to the next row together when they do not all fit on
  // the rest of the current one; a run wider than a whole row still wraps inside itself.
  void keepTogether(int first, int count) { together_.insert(first, count); }
  void clearKeptTogether() { together_.clear(); }
  // Rows are at most `width` wide, in a band centred in the layout; 0 lets them use it all.
  void setMaximumRowWidth(int width) { maxRowWidth_ = width; }

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
  QSize minimumSize() const override;
  QSize sizeHint() const override { return minimumSize(); }
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  // The width items [first, first + count) take side by side.
  int runWidth(int first, int count) const;
  QList<QLayoutItem*> items_;
  QHash<int, int> together_;  // first item of a run -> its length
  int hSpacing_, vSpacing_;
  bool centered_ = false;
  int maxRowWidth_ = 0;
};

}  // namespace lodgera
