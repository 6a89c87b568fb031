/*
 * Draws a checkable button as a rounded track with a knob and an optional label, taking the
 * current Theme colours at each paint. trackRect places the track from the constants below,
 * mirrored for right-to-left layouts, and paintEvent draws focus ring, track, knob and label
 * relative to it.
 */
#include "screens/widgets/toggle_switch.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "screens/widgets/theme.h"

namespace lodgera {

namespace {

// The kRing margin round the track leaves room for the focus ring, which paintEvent draws 2.5 px
// outside the track.
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kKnobInset = 3;
constexpr int kGap = 10;  // between the track and the label
constexpr int kRing = 3;  // room for the focus ring round the track

}  // namespace

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent) : QAbstractButton(parent) {
  setText(label);
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Width example: a label 60 px wide gives 3 + 40 + 3 + 10 + 60 = 116; with no label the gap is
// dropped too, giving 46. Height is the taller of the ringed track (28) and the text line plus 4.
QSize ToggleSwitch::sizeHint() const {
  const QFontMetrics metrics(font());
  const int textWidth = text().isEmpty() ? 0 : kGap + metrics.horizontalAdvance(text());
  return {2 * kRing + kTrackWidth + textWidth, std::max(kTrackHeight + 2 * kRing, metrics.height() + 4)};
}

QSize ToggleSwitch::minimumSizeHint() const { return {2 * kRing + kTrackWidth, kTrackHeight + 2 * kRing}; }

QRect ToggleSwitch::trackRect() const {
  // Vertically centred; visualRect moves the left-anchored rect to the right edge in right-to-left
  // layouts.
  const QRect track(kRing, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
  return QStyle::visualRect(layoutDirection(), rect(), track);
}

// The whole widget, label included, takes the click, not just the track.
bool ToggleSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect track = trackRect();
  const bool on = isChecked();
  // darker(130) darkens the divider colour in light mode; darker(70), a factor under 100, lightens
  // it in dark mode, so the off track shows against the surface either way.
  QColor trackColour = on ? Theme::brand() : Theme::divider().darker(Theme::dark() ? 70 : 130);
  QColor knobColour = on ? QColor(Qt::white) : Theme::surface();
  if (!isEnabled()) {
    trackColour.setAlphaF(0.4f);
    knobColour.setAlphaF(0.6f);
  }

  if (hasFocus()) {
    // Keyboard users must see where they are: a ring in the brand colour round the track.
    QPen ring(Theme::brand(), 2);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(track).adjusted(-2.5, -2.5, 2.5, 2.5), (kTrackHeight + 5) / 2.0, (kTrackHeight + 5) / 2.0);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(trackColour);
  p.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);

  const int knob = kTrackHeight - 2 * kKnobInset;
  // "On" is the end the text reads towards: right in left-to-right, left in right-to-left.
  const bool knobAtRight = on != (layoutDirection() == Qt::RightToLeft);
  // The knob is 16 px. At the right end, track.right() is left + 39, so knobX = left + 39 − 3 − 16
  // + 1 = left + 21, leaving the same 3 px inset as on the left.
  const int knobX = knobAtRight ? track.right() - kKnobInset - knob + 1 : track.left() + kKnobInset;
  p.setBrush(knobColour);
  p.drawEllipse(QRect(knobX, track.top() + kKnobInset, knob, knob));

  if (!text().isEmpty()) {
    QRect label = rect();
    // The label runs from the gap after the track to the widget's far edge.
    if (layoutDirection() == Qt::RightToLeft) label.setRight(track.left() - kGap);
    else label.setLeft(track.right() + kGap);
    p.setPen(isEnabled() ? Theme::text() : Theme::muted());
    p.drawText(label, Qt::AlignVCenter | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft),
               text());
  }
}

}  // namespace lodgera
