#pragma once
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
  QList<QLayoutItem*> items_;
  int hSpacing_, vSpacing_;
  bool centered_ = false;
};

}  // namespace lodgera
