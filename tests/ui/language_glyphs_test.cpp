// Every text of every language, and every language's own name in the menu, is drawn with real
// glyphs: each goes through the same font fallback the program uses (its own fonts first,
// then the system's), and a character that falls through to the empty box fails the test.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGlyphRun>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextLayout>
#include <filesystem>
#include <set>

#include "core/translator.h"
#include "screens/widgets/theme.h"
#include "support/offscreen.h"

namespace lodgera {
namespace {

const std::filesystem::path kAssets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";

QJsonDocument readJson(const std::filesystem::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll());
}

// How many of the text's glyphs are the font's empty box (glyph 0) after fallback.
int missingGlyphs(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  if (line.isValid()) line.setLineWidth(1e6);
  layout.endLayout();
  int missing = 0;
  for (const QGlyphRun& run : layout.glyphRuns())
    for (quint32 glyph : run.glyphIndexes())
      if (glyph == 0) ++missing;
  return missing;
}

// The characters of `text` that have no glyph on their own, for the failure message.
QString charactersWithoutGlyphs(const QString& text, const QFont& font) {
  QStringList found;
  for (char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    if (missingGlyphs(one, font) > 0) found << QStringLiteral("U+%1").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0'));
  }
  found.removeDuplicates();
  return found.join(' ');
}

TEST(LanguageGlyphs, EveryTextOfEveryLanguageAndEveryLanguageNameHasGlyphs) {
  Theme::apply(*qApp, kAssets, false);
  const QFont font = QApplication::font();

  QStringList names;
  for (const Language& language : languages()) names << QString::fromUtf8(language.nativeName);
  for (const QString& name : names) EXPECT_EQ(missingGlyphs(name, font), 0) << name.toStdString();

  for (const Language& language : languages()) {
    const std::string code = language.code;
    SCOPED_TRACE(code);
    QStringList texts;
    if (code == "en") {
      for (const QJsonValue& key : readJson(kAssets / "l10n" / "keys.json").array()) texts << key.toString();
    } else {
      const QJsonObject translations = readJson(kAssets / "l10n" / (code + ".json")).object();
      for (auto it = translations.begin(); it != translations.end(); ++it) texts << it.value().toString();
    }
    ASSERT_GT(texts.size(), 100) << "the language's texts could not be read";
    int failing = 0;
    for (const QString& text : texts) {
      if (missingGlyphs(text, font) == 0) continue;
      if (++failing <= 5)
        ADD_FAILURE() << "no glyph for " << charactersWithoutGlyphs(text, font).toStdString() << " in \""
                      << text.toStdString() << "\"";
    }
    EXPECT_EQ(failing, 0) << failing << " texts have characters without glyphs";
  }
}

}  // namespace
}  // namespace lodgera
