/*
 * Small building blocks shared by the screens: translation and text helpers, layout helpers, and
 * factory functions that set the object names Theme's style sheet selects on, such as card, filled
 * or iconButton. Several widgets copy Theme colours into their own style sheets when they are
 * built. ReadableWidth and SnackBar both install an event filter on a parent widget and recompute
 * their geometry from its width on each resize. SnackBar finds an existing bar among the window's
 * direct children and reuses it for each new message.
 */
#include "screens/widgets/widgets.h"

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "screens/widgets/theme.h"
#include "text/text_case.h"
#include "text/trim.h"

namespace lodgera {

QString qtr(const std::string& text, const Placeholders& placeholders) {
  return QString::fromStdString(lodgera::tr(text, placeholders));
}

// Translates first, then lowercases the translated text.
std::string lowerLabel(const std::string& label) { return lowerText(lodgera::tr(label)); }

QString qRecordNameText(const std::string& templ, const std::string& label, const Placeholders& placeholders) {
  return QString::fromStdString(recordNameText(templ, label, placeholders));
}

namespace {

// Owned by the area as its QObject parent, so it goes away, and stops filtering, with the area.
class ReadableWidth : public QObject {
 public:
  ReadableWidth(QWidget* area, QLayout* layout, int maxWidth, int minSide)
      : QObject(area), area_(area), layout_(layout), maxWidth_(maxWidth), minSide_(minSide) {
    area->installEventFilter(this);
    // Applied once now so the margins are right before the first resize event arrives.
    apply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == area_ && event->type() == QEvent::Resize) apply();
    // Returning false lets the resize reach the area as usual.
    return false;
  }

 private:
  void apply() {
    // Example: an area 1000 wide with maxWidth 720 and minSide 16 gives (1000 − 720 + 1) / 2 = 140
    // per side; at 600 wide the result is negative and 16 is used. The + 1 rounds an odd leftover
    // up.
    const int side = std::max(minSide_, (area_->width() - maxWidth_ + 1) / 2);
    const QMargins m = layout_->contentsMargins();
    // Margins are set only when they differ, so an unchanged width causes no extra relayout.
    if (m.left() != side || m.right() != side) layout_->setContentsMargins(side, m.top(), side, m.bottom());
  }

  QWidget* area_;
  QPointer<QLayout> layout_;
  int maxWidth_;
  int minSide_;
};

}  // namespace

void keepReadableWidth(QWidget* area, QLayout* layout, int maxWidth, int minSide) {
  new ReadableWidth(area, layout, maxWidth, minSide);
}

// Example: " ab " is 4 UTF-8 bytes and the kept view starts at byte 1 with 2 bytes, so front = 1,
// back = 1 and mid(1, 2) gives "ab". Untrimmed text is returned as the original QString, not a
// converted copy.
QString trimmedText(const QString& text) {
  const std::string utf8 = text.toStdString();
  const std::string_view kept = trimWhiteSpace(utf8);
  if (kept.size() == utf8.size()) return text;
  // Every white-space character is one UTF-16 unit, so the characters cut off each end of the
  // UTF-8 form are the units to cut from `text`: what stays keeps even half of a surrogate
  // pair, which the conversion would have replaced and the form refuses to save.
  const auto characters = [](std::string_view bytes) {
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per encoded
    // character.
    return static_cast<qsizetype>(
        std::count_if(bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  };
  const std::size_t begin = static_cast<std::size_t>(kept.data() - utf8.data());
  const qsizetype front = characters(std::string_view(utf8).substr(0, begin));
  const qsizetype back = characters(std::string_view(utf8).substr(begin + kept.size()));
  return text.mid(front, text.size() - front - back);
}

QString lowerCaseText(const QString& text) { return QString::fromStdString(lowerText(text.toStdString())); }

void clearLayout(QLayout* layout) {
  // Always takes the first item until the layout is empty.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Hidden now because deleteLater frees the widget only once control returns to the event
      // loop.
      w->hide();
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      // Nested layouts are emptied first; the item for a nested layout is that layout, so the
      // delete below frees it.
      clearLayout(inner);
    }
    delete item;
  }
}

PageBar makePageBar(QWidget* page, const std::string& leadingIcon, const QString& leadingTip, const QString& title) {
  PageBar bar{};
  bar.frame = new QFrame(page);
  bar.frame->setObjectName("topBar");
  bar.frame->setFixedHeight(60);
  bar.layout = new QHBoxLayout(bar.frame);
  bar.layout->setContentsMargins(8, 8, 16, 8);
  std::string icon = leadingIcon;
  // In right-to-left layouts "back" becomes chevron_right, otherwise arrow_back.
  if (icon == "back") icon = page->layoutDirection() == Qt::RightToLeft ? "chevron_right" : "arrow_back";
  bar.leading = makeIconButton(icon, leadingTip, bar.frame);
  bar.layout->addWidget(bar.leading);
  bar.title = new QLabel(title, bar.frame);
  bar.title->setObjectName("sectionTitle");
  // Stretch 1 gives the title all spare width, so widgets added to the layout after it sit at the
  // far end.
  bar.layout->addWidget(bar.title, 1);
  return bar;
}

IconLabel::IconLabel(const std::string& icon, int pixelSize, QColor colour, QWidget* parent) : QLabel(parent) {
  setFont(Theme::iconFont(pixelSize));
  setText(iconGlyph(icon));
  setStyleSheet(QString("color: %1; background: transparent;").arg(colour.name()));
  setAlignment(Qt::AlignCenter);
}

QIcon glyphIcon(const std::string& icon, QColor colour) {
  // Painted at 48 device pixels and marked as ratio 2 afterwards, so it is a 24 × 24 logical icon
  // with double-density detail.
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setFont(Theme::iconFont(44));
  painter.setPen(colour);
  painter.drawText(pixmap.rect(), Qt::AlignCenter, iconGlyph(icon));
  painter.end();
  pixmap.setDevicePixelRatio(2.0);
  return QIcon(pixmap);
}

QPushButton* makeButton(const QString& text, const std::string& icon, ButtonKind kind, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // These names match the QPushButton#filled, #outlined and #text rules in Theme's style sheet;
  // any kind other than filled or outlined gets text.
  button->setObjectName(kind == ButtonKind::filled ? "filled" : kind == ButtonKind::outlined ? "outlined" : "text");
  button->setCursor(Qt::PointingHandCursor);
  if (!icon.empty()) {
    // The glyph is painted into an icon so the text keeps the UI font.
    button->setIcon(glyphIcon(icon, kind == ButtonKind::filled ? QColor(Qt::white) : Theme::brand()));
    button->setIconSize(QSize(18, 18));
  }
  return button;
}

QToolButton* makeIconButton(const std::string& icon, const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName("iconButton");
  button->setFont(Theme::iconFont(22));
  button->setText(iconGlyph(icon));
  button->setToolTip(tooltip);
  // The visible text is only a glyph, so the tooltip also serves as the accessible name.
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QString("color: %1;").arg(Theme::text().name()));
  return button;
}

QFrame* makeCard(QWidget* parent, bool tinted) {
  auto* card = new QFrame(parent);
  card->setObjectName(tinted ? "tintCard" : "card");
  return card;
}

QLabel* makeMutedLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName("muted");
  label->setWordWrap(true);
  return label;
}

EmptyState::EmptyState(const std::string& icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 32, 24, 32);
  layout->setSpacing(8);
  // The stretches above and below keep the content vertically centred.
  layout->addStretch();
  layout->addWidget(new IconLabel(icon, 56, Theme::brand(), this), 0, Qt::AlignHCenter);
  title_ = new QLabel(title, this);
  title_->setObjectName("title");
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  message_ = makeMutedLabel(message, this);
  message_->setAlignment(Qt::AlignCenter);
  // An empty message is hidden so it adds no spacing.
  message_->setVisible(!message.isEmpty());
  layout->addWidget(message_);
  layout->addStretch();
}

NoticeBox::NoticeBox(const QString& message, bool error, QWidget* parent) : QFrame(parent) {
  QColor colour = error ? Theme::status().bad : Theme::status().warning;
  QColor fill = colour;
  // Fill and border are the status colour at 10% and 45% opacity; HexArgb keeps that alpha in the
  // style sheet string.
  fill.setAlphaF(0.10);
  QColor border = colour;
  border.setAlphaF(0.45);
  setObjectName("noticeBox");
  setStyleSheet(QString("QFrame#noticeBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
                    .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->addWidget(new IconLabel(error ? "error" : "info", 22, colour, this), 0, Qt::AlignTop);
  text_ = new QLabel(message, this);
  text_->setWordWrap(true);
  text_->setStyleSheet(QString("color: %1; background: transparent;").arg(colour.name()));
  layout->addWidget(text_, 1);
}

StatusChip::StatusChip(const QString& text, QColor colour, QWidget* parent) : QLabel(text, parent) {
  QColor fill = colour;
  fill.setAlphaF(0.12);
  QColor border = colour;
  border.setAlphaF(0.40);
  setStyleSheet(QString("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 12px; padding: 0px 10px;"
                        " font-size: 12px; font-weight: 600; }")
                    .arg(colour.name(), fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
  setAlignment(Qt::AlignCenter);
  setMaximumWidth(130);
  setFixedHeight(24);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

SnackBar::SnackBar(QWidget* window) : QFrame(window) {
  setObjectName("snackBar");
  setStyleSheet("QFrame#snackBar { background: #1E2A30; border-radius: 8px; } QLabel { color: white; background: transparent; }");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  label_ = new QLabel(this);
  label_->setWordWrap(true);
  layout->addWidget(label_);
  timer_ = new QTimer(this);
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
  // Watches the window's resizes so a visible bar stays bottom-centred.
  window->installEventFilter(this);
}

SnackBar* SnackBar::current(QWidget* anyWidget) {
  if (!anyWidget) return nullptr;
  QWidget* window = anyWidget->window();
  // Only direct children of the window are searched, matching where show creates the bar; a hidden
  // bar counts as none.
  auto* bar = window->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
  return bar && bar->isVisible() ? bar : nullptr;
}

void SnackBar::show(QWidget* anyWidget, const QString& text) {
  if (!anyWidget) return;
  QWidget* window = anyWidget->window();
  auto* bar = window->findChild<SnackBar*>(QString(), Qt::FindDirectChildrenOnly);
  // Created on first use and reused after that, so a new message replaces the text of the one on
  // screen.
  if (!bar) bar = new SnackBar(window);
  bar->label_->setText(text);
  bar->place();
  bar->QFrame::show();
  bar->raise();
  // Restarting the timer gives each message the full duration; timeout only hides the bar, which
  // stays for reuse.
  bar->timer_->start(durationMs);
}

void SnackBar::place() {
  QWidget* window = parentWidget();
  // Example: a 400 px window gives width 368 and x = 16; windows wider than 592 cap it at 560. The
  // label is 32 narrower for the 16 px side margins, and adjustSize then takes the wrapped height.
  int width = std::min(560, window->width() - 32);
  label_->setFixedWidth(width - 32);
  adjustSize();
  setFixedWidth(width);
  // Bottom-centred, 16 px above the window's lower edge.
  move((window->width() - width) / 2, window->height() - height() - 16);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QFrame::eventFilter(watched, event);
}

void DropDown::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QPainter p(this);
  p.setFont(Theme::iconFont(20));
  p.setPen(isEnabled() ? Theme::muted() : Theme::divider());
  // Draws its own arrow over the box 8 to 32 px in from the trailing edge, mirrored in
  // right-to-left layouts; muted when enabled, divider colour when disabled.
  const QRect arrow = QStyle::visualRect(layoutDirection(), rect(), QRect(width() - 32, 0, 24, height()));
  p.drawText(arrow, Qt::AlignCenter, iconGlyph("expand_more"));
}

}  // namespace lodgera
