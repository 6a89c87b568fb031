#pragma once
#include <QColor>
#include <QDBusVariant>
#include <QObject>
#include <QFont>
#include <QString>
#include <filesystem>
#include <string>

class QApplication;
class QWidget;

namespace lodgera {

// Four colours with a fixed meaning, one set per light and dark mode.
struct StatusColors {
  QColor good, bad, warning, info;
  static StatusColors light();
  static StatusColors dark();
};

// The look of the whole program: palette, style sheet, fonts and icon glyphs. Light or dark
// follows the system.
class Theme {
 public:
  static constexpr const char* brandHex = "#0681AE";
  static constexpr const char* secondaryHex = "#099FD5";

  // Loads the bundled fonts from `assets` (once) and applies the palette and style sheet.
  static void apply(QApplication& app, const std::filesystem::path& assets, bool dark);
  static bool dark();
  static const StatusColors& status();
  static QColor brand();
  static QColor muted();
  static QColor background();
  static QColor surface();
  static QColor text();
  static QColor divider();
  // The bundled icon font at a pixel size.
  static QFont iconFont(int pixelSize);
  static QString uiFamily();
  // The system's preference: the desktop portal when it answers, else the palette's lightness.
  static bool systemPrefersDark();
};

// Calls back when the desktop switches between light and dark while the program runs.
class ThemeWatcher : public QObject {
  Q_OBJECT
 public:
  explicit ThemeWatcher(QObject* parent = nullptr);
 Q_SIGNALS:
  void schemeChanged(bool dark);
 private Q_SLOTS:
  void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

// The glyph of a named icon ("event_note", "bed", ...) in the icon font.
QString iconGlyph(const std::string& name);

}  // namespace lodgera
