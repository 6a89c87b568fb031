#pragma once
#include <QComboBox>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "core/record_name_text.h"
#include "core/translator.h"

class QHBoxLayout;
class QLayout;

class QTimer;

namespace lodgera {

// `tr` for widgets (QObject::tr hides the free function inside Qt classes).
QString qtr(const std::string& text, const Placeholders& placeholders = {});
// A label translated and lower-cased (lowerText), for "New {what}" and the like.
std::string lowerLabel(const std::string& label);
// recordNameText as a Qt string: "New {what}" for a collection's English label.
QString qRecordNameText(const std::string& templ, const std::string& label, const Placeholders& placeholders = {});
// Qt strings under the text rules every other layer uses, so a form, a search box and an
// import agree on what is white space and what matches in another case.
// `text` without leading and trailing white space as trimWhiteSpace defines it; the rest
// stays exactly as typed.
QString trimmedText(const QString& text);
// `text` lower-cased by lowerText.
QString lowerCaseText(const QString& text);

// Keeps what `layout` holds at most `maxWidth` wide and centred in `area`, whose width it
// follows: the side margins grow with the area and never shrink below `minSide`. Lines and
// rows stretched across a wide screen are hard to follow.
void keepReadableWidth(QWidget* area, QLayout* layout, int maxWidth, int minSide = 24);
// The widest a page's content grows: room for a list's or a report's columns, and no wider
// than a 1280 px window shows it, so only wider screens see margins grow.
inline constexpr int kWideContentWidth = 1280;

// Empties a layout: its widgets disappear at once and are deleted once the current event
// is over (a button may be rebuilding the page that holds it).
void clearLayout(QLayout* layout);

// A page's top bar: a leading button ("back" follows the layout direction, or any icon), the
// title, and room at the end for more buttons.
struct PageBar {
  QFrame* frame;
  QHBoxLayout* layout;
  QToolButton* leading;
  QLabel* title;
};
PageBar makePageBar(QWidget* page, const std::string& leadingIcon, const QString& leadingTip, const QString& title);

// A drop-down with its arrow drawn from the icon font, since the style sheet leaves the arrow
// blank and a closed drop-down would otherwise look like a text field.
class DropDown : public QComboBox {
 public:
  using QComboBox::QComboBox;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An icon drawn from the icon font.
class IconLabel : public QLabel {
 public:
  IconLabel(const std::string& icon, int pixelSize, QColor colour, QWidget* parent = nullptr);
};

// An icon-font glyph as an icon, for buttons, fields and menus.
QIcon glyphIcon(const std::string& icon, QColor colour);

enum class ButtonKind { filled, outlined, text };
// A button with an optional icon glyph before its text, styled by kind.
QPushButton* makeButton(const QString& text, const std::string& icon, ButtonKind kind, QWidget* parent = nullptr);
// A round icon-only button with a tooltip.
QToolButton* makeIconButton(const std::string& icon, const QString& tooltip, QWidget* parent = nullptr);
QFrame* makeCard(QWidget* parent = nullptr, bool tinted = false);
QLabel* makeMutedLabel(const QString& text, QWidget* parent = nullptr);

// A large icon, a title and a muted message, centred.
class EmptyState : public QWidget {
  Q_OBJECT
 public:
  EmptyState(const std::string& icon, const QString& title, const QString& message, QWidget* parent = nullptr);
  QString title() const { return title_->text(); }
  QString message() const { return message_->text(); }

 private:
  QLabel* title_;
  QLabel* message_;
};

// A rounded, tinted box with an icon and a message: an error or a notice.
class NoticeBox : public QFrame {
  Q_OBJECT
 public:
  NoticeBox(const QString& message, bool error, QWidget* parent = nullptr);
  QString message() const { return text_->text(); }

 private:
  QLabel* text_;
};

// A status as a small pill in its colour.
class StatusChip : public QLabel {
  Q_OBJECT
 public:
  StatusChip(const QString& text, QColor colour, QWidget* parent = nullptr);
};

// The message bar at the bottom of the window; one at a time, 4 seconds each.
class SnackBar : public QFrame {
  Q_OBJECT
 public:
  static constexpr int durationMs = 4000;
  // Shows `text` at the bottom of the window that holds `anyWidget`.
  static void show(QWidget* anyWidget, const QString& text);
  // The bar of that window while it is shown, or nothing.
  static SnackBar* current(QWidget* anyWidget);
  QString text() const { return label_->text(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit SnackBar(QWidget* window);
  void place();
  QLabel* label_;
  QTimer* timer_;
};

}  // namespace lodgera
