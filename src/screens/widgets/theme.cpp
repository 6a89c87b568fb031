/*
 * Holds the program's single light-or-dark mode and derives every themed colour, font, the
 * application palette and the style sheet from it. Theme::apply sets the mode first, loads the
 * bundled fonts on its first call, then pushes palette and style sheet to the QApplication; the
 * colour getters read the same mode, so they agree with the applied look only after apply has run.
 * systemPrefersDark asks the desktop settings portal over the session D-Bus once, while
 * ThemeWatcher listens for the portal's change signal and reports the new mode, leaving the caller
 * to call apply again. iconGlyph maps icon names to code points in the font that iconFont returns.
 */
#include "screens/widgets/theme.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFontDatabase>
#include <QPalette>
#include <QStyleFactory>
#include <unordered_map>

namespace lodgera {

namespace {

// The mode every getter reads; only apply sets it, so before the first apply every getter gives
// the light colours.
bool gDark = false;
// Filled by the first apply and kept afterwards; empty means the fonts have not been loaded yet.
QString gUiFamily;
QString gIconFamily;

// Linear blend per channel from a (t = 0) to b (t = 1); alpha is not carried, so the result is
// opaque. Example: a channel of 1.0 mixed towards 0.0 at t = 0.08 gives 0.92.
QColor mix(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                          a.blueF() * (1 - t) + b.blueF() * t);
}

// Registers a font file with Qt and returns its first family name, or an empty string when the
// file cannot be loaded or names no family.
QString loadFamily(const std::filesystem::path& file) {
  int id = QFontDatabase::addApplicationFont(QString::fromStdString(file.string()));
  if (id < 0) return {};
  auto families = QFontDatabase::applicationFontFamilies(id);
  return families.isEmpty() ? QString() : families.front();
}

}  // namespace

StatusColors StatusColors::light() { return {QColor("#0F7A4D"), QColor("#B4382A"), QColor("#8A5A00"), QColor("#06739B")}; }
StatusColors StatusColors::dark() { return {QColor("#4ADE9A"), QColor("#FF8A7A"), QColor("#F2B84B"), QColor("#5CC8F0")}; }

bool Theme::dark() { return gDark; }

// Both sets are built once on first use; a caller that keeps the returned reference keeps that
// mode's set after the mode changes.
const StatusColors& Theme::status() {
  static const StatusColors light = StatusColors::light();
  static const StatusColors dark = StatusColors::dark();
  return gDark ? dark : light;
}

QColor Theme::brand() { return gDark ? QColor(secondaryHex) : QColor(brandHex); }
QColor Theme::background() { return gDark ? QColor("#0B1418") : QColor("#F4F9FB"); }
QColor Theme::surface() { return gDark ? QColor("#13222A") : QColor("#FFFFFF"); }
QColor Theme::text() { return gDark ? QColor("#E3EEF2") : QColor("#12232B"); }
QColor Theme::muted() { return gDark ? QColor("#8FA6B0") : QColor("#5B6F78"); }
QColor Theme::divider() { return gDark ? QColor("#22363F") : QColor("#DCE6EB"); }
QString Theme::uiFamily() { return gUiFamily; }

// Uses the family name alone when apply has not loaded the font. Font merging is off so a code
// point the icon font lacks is not drawn from some other font.
QFont Theme::iconFont(int pixelSize) {
  QFont f(gIconFamily.isEmpty() ? QStringLiteral("Material Icons") : gIconFamily);
  f.setPixelSize(pixelSize);
  f.setStyleStrategy(QFont::NoFontMerging);
  return f;
}

// Blocks the UI thread for up to 300 ms waiting for the portal. Going by the returns below, 1
// means dark and 2 light; any other value, an error reply, no arguments or no session bus fall
// through to the palette test.
bool Theme::systemPrefersDark() {
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                       "org.freedesktop.portal.Settings", "Read");
    call << QString("org.freedesktop.appearance") << QString("color-scheme");
    QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      QVariant v = reply.arguments().front();
      // The value comes wrapped in one or two variants.
      while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
      bool ok = false;
      uint scheme = v.toUInt(&ok);
      if (ok && scheme == 1) return true;
      if (ok && scheme == 2) return false;
    }
  }
  // Fallback: a window colour below mid lightness counts as a dark system theme.
  QColor window = QGuiApplication::palette().color(QPalette::Window);
  return window.lightnessF() < 0.5;
}

void Theme::apply(QApplication& app, const std::filesystem::path& assets, bool dark) {
  // Set before anything else because the colour getters used below read this flag.
  gDark = dark;
  // Only the first call loads fonts. If the regular cut fails, the application's current family is
  // stored instead, which also stops later calls from retrying.
  if (gUiFamily.isEmpty()) {
    QString regular = loadFamily(assets / "fonts" / "PublicSans-Regular.ttf");
    // Registered only so the bold weight of the same family is available; its name is not needed.
    loadFamily(assets / "fonts" / "PublicSans-Bold.ttf");
    gUiFamily = regular.isEmpty() ? app.font().family() : regular;
  }
  if (gIconFamily.isEmpty()) {
    gIconFamily = loadFamily(assets / "fonts" / "MaterialIcons-Regular.ttf");
    // When loading fails the plain family name is stored, so iconFont still asks for an installed
    // font of that name and later calls do not retry.
    if (gIconFamily.isEmpty()) gIconFamily = "Material Icons";
  }
  app.setStyle(QStyleFactory::create("Fusion"));
  QFont font(gUiFamily);
  // Devanagari and Bengali come from the UI cuts of their fonts: the ordinary cuts reserve room
  // for stacked marks below the line, and text centred in a button or the side bar then sits
  // high. Other scripts fall back to the system's fonts as usual.
  font.setFamilies({gUiFamily, QStringLiteral("Noto Sans Devanagari UI"), QStringLiteral("Noto Sans Bengali UI")});
  font.setPixelSize(14);
  app.setFont(font);

  // The palette covers what the style sheet leaves unstyled; the disabled text roles use the muted
  // colour.
  QPalette p;
  QColor bg = background(), surf = surface(), fg = text();
  p.setColor(QPalette::Window, bg);
  p.setColor(QPalette::WindowText, fg);
  p.setColor(QPalette::Base, surf);
  // Alternate rows are the surface with 4% of the brand colour mixed in.
  p.setColor(QPalette::AlternateBase, mix(surf, brand(), 0.04));
  p.setColor(QPalette::Text, fg);
  p.setColor(QPalette::Button, surf);
  p.setColor(QPalette::ButtonText, fg);
  p.setColor(QPalette::Highlight, brand());
  p.setColor(QPalette::HighlightedText, QColor("#FFFFFF"));
  p.setColor(QPalette::PlaceholderText, muted());
  p.setColor(QPalette::ToolTipBase, surf);
  p.setColor(QPalette::ToolTipText, fg);
  p.setColor(QPalette::Link, brand());
  p.setColor(QPalette::Disabled, QPalette::Text, muted());
  p.setColor(QPalette::Disabled, QPalette::ButtonText, muted());
  p.setColor(QPalette::Disabled, QPalette::WindowText, muted());
  app.setPalette(p);

  const QString b = brand().name(), s = surf.name(), d = divider().name(), m = muted().name(), t = fg.name();
  // Card tint and hover fills lean harder towards the brand colour in dark mode (18% and 12%) than
  // in light (8% and 6%).
  const QString tint = mix(surf, brand(), dark ? 0.18 : 0.08).name();
  const QString hover = mix(surf, brand(), dark ? 0.12 : 0.06).name();
  // Placeholders: %1 background, %2 surface, %3 divider, %4 muted, %5 brand, %6 text, %7 tint, %8
  // hover, filled in that order by the arg call at the end. Object names such as card, filled or
  // iconButton are the ones the widget helpers set.
  app.setStyleSheet(QString(R"(
    QWidget#page, QScrollArea#page > QWidget#qt_scrollarea_viewport > QWidget { background: %1; }
    QFrame#card { background: %2; border: 1px solid %3; border-radius: 12px; }
    QFrame#tintCard { background: %7; border: 1px solid %3; border-radius: 12px; }
    QFrame#topBar { background: %2; border-bottom: 1px solid %3; }
    QFrame#rail { background: %2; }
    QFrame#divider { background: %3; max-width: 1px; min-width: 1px; }
    QLabel#muted { color: %4; }
    QLabel#title { font-size: 20px; font-weight: 700; }
    QLabel#sectionTitle { font-size: 16px; font-weight: 700; }
    QPushButton { border-radius: 18px; padding: 8px 18px; min-height: 20px; font-weight: 600; }
    QPushButton#filled { background: %5; color: white; border: none; }
    QPushButton#filled:hover { background: %5; }
    QPushButton#filled:disabled { background: %3; color: %4; }
    QPushButton#outlined { background: transparent; color: %5; border: 1px solid %4; }
    QPushButton#outlined:hover { background: %8; }
    QPushButton#text, QToolButton#text { background: transparent; color: %5; border: none; padding: 6px 10px; }
    QPushButton#text:disabled, QPushButton#outlined:disabled { color: %4; }
    QToolButton#iconButton { background: transparent; border: none; border-radius: 18px; padding: 6px; }
    QToolButton#iconButton:hover { background: %8; }
    QLineEdit, QComboBox, QTextEdit, QPlainTextEdit { background: %2; border: 1px solid %3; border-radius: 8px;
        padding: 7px 10px; color: %6; selection-background-color: %5; }
    QLineEdit:focus, QComboBox:focus, QTextEdit:focus, QPlainTextEdit:focus { border: 2px solid %5; padding: 6px 9px; }
    QListView { background: transparent; border: none; outline: none; }
    QTableWidget { background: %2; border: none; gridline-color: %3; }
    QHeaderView::section { background: %7; color: %6; font-weight: 700; border: none; border-bottom: 1px solid %3;
        padding: 6px 10px; }
    QScrollArea { border: none; background: transparent; }
    QComboBox::drop-down { border: none; width: 28px; }
    QComboBox::down-arrow { width: 10px; height: 10px; }
    QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }
    QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }
    QScrollBar::handle { background: %3; border-radius: 4px; min-height: 32px; min-width: 32px; }
    QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
    QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
    QToolButton::menu-indicator { image: none; width: 0; }
    QToolTip { border: 1px solid %3; padding: 4px; }
  )")
                        .arg(bg.name(), s, d, m, b, t, tint, hover));
}

// Subscribes to every portal settings change; the slot keeps only the colour-scheme key. Nothing
// is emitted at start-up, so the first mode has to come from systemPrefersDark.
ThemeWatcher::ThemeWatcher(QObject* parent) : QObject(parent) {
  QDBusConnection::sessionBus().connect("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                        "org.freedesktop.portal.Settings", "SettingChanged", this,
                                        SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

// Unwraps nested variants as systemPrefersDark does, but only 1 reports dark: every other readable
// value, 2 included, reports light, and an unreadable value emits nothing.
void ThemeWatcher::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != "org.freedesktop.appearance" || key != "color-scheme") return;
  QVariant v = value.variant();
  while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
  bool ok = false;
  uint scheme = v.toUInt(&ok);
  if (ok) Q_EMIT schemeChanged(scheme == 1);
}

QString iconGlyph(const std::string& name) {
  static const std::unordered_map<std::string, char16_t> glyphs = {
      {"sync", 0xe627},         {"sync_problem", 0xe629},  {"cloud_done", 0xe2bf},
      {"dashboard", 0xe871},    {"event_note", 0xe616},    {"bed", 0xefdf},        {"hotel", 0xe53a},
      {"person", 0xe7fd},       {"room_service", 0xeb49},  {"payments", 0xef63},   {"bar_chart", 0xe26b},
      {"settings", 0xe8b8},     {"add", 0xe145},           {"search", 0xe8b6},     {"more_vert", 0xe5d4},
      {"chevron_right", 0xe5cc}, {"edit", 0xe3c9},         {"delete", 0xe872},     {"print", 0xe8ad},
      {"chat", 0xe0b7},         {"login", 0xea77},         {"logout", 0xe9ba},     {"auto_awesome", 0xe65f},
      {"translate", 0xe8e2},    {"menu", 0xe5d2},          {"arrow_back", 0xe5c4}, {"error", 0xe000},
      {"info", 0xe88e},         {"calendar_today", 0xe935}, {"download", 0xe2c4},  {"check", 0xe5ca},
      {"upload_file", 0xe9fc},  {"close", 0xe5cd},         {"insights", 0xf092},   {"receipt_long", 0xef6e},
      {"save", 0xe161},         {"restore", 0xe8b3},       {"expand_more", 0xe5cf},
      {"date_range", 0xe916},   {"chevron_left", 0xe5cb},  {"keyboard_double_arrow_left", 0xeac3},
      {"keyboard_double_arrow_right", 0xeac9}, {"cleaning_services", 0xf0ff},
  };
  // The table is built once on first call. An unknown name gets the same code point as "info"
  // rather than an empty string.
  auto it = glyphs.find(name);
  return QString(QChar(it == glyphs.end() ? char16_t(0xe88e) : it->second));
}

}  // namespace lodgera
