#pragma once
#include <QAbstractButton>

namespace lodgera {

// A yes/no switch: a rounded track with a knob that sits at the end when on, followed by its
// label. Checkable like a check box: a click or Space flips it and emits toggled(). A focus
// ring is drawn round the track while it has the keyboard focus; right-to-left layouts put
// the knob's "on" end on the left.
class ToggleSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ToggleSwitch(const QString& label, QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

 private:
  QRect trackRect() const;
};

}  // namespace lodgera
