#include "session/localization.h"

#include <QLocale>

#include "core/translator.h"

namespace lodgera {

Localization::Localization(SecureStore& store, std::filesystem::path assetsFolder, QObject* parent)
    : QObject(parent), store_(store), assets_(std::move(assetsFolder)) {}

bool Localization::rightToLeft() const {
  const Language* language = findLanguage(code_);
  return language && language->rightToLeft;
}

void Localization::loadLanguage(const std::string& requested) {
  const Language* language = findLanguage(requested);
  if (!language) language = findLanguage("en");
  std::shared_ptr<const TranslationMap> map;
  if (std::string(language->code) == "en") {
    map = std::make_shared<TranslationMap>();
  } else {
    auto loaded = readTranslationFile(assets_ / "l10n" / (std::string(language->code) + ".json"));
    map = std::make_shared<TranslationMap>(loaded ? std::move(*loaded) : TranslationMap{});
  }
  // The map is in place before anyone hears of the new code.
  installTranslations(std::move(map));
  code_ = language->code;
  Q_EMIT languageChanged(QString::fromStdString(code_));
}

QCoro::Task<> Localization::setLanguage(std::string code) {
  loadLanguage(code);
  try {
    co_await store_.write(storeKey, code_);
  } catch (const std::exception&) {
    // The language applies for this run even when it cannot be remembered.
  }
}

std::string Localization::pickSystemLanguage(const QStringList& localeNames) {
  for (const QString& name : localeNames) {
    QLocale locale(name);
    if (locale.language() == QLocale::C) continue;
    std::string code = QLocale::languageToCode(locale.language()).toStdString();
    if (findLanguage(code)) return code;
  }
  return "en";
}

QCoro::Task<> Localization::startUp(QStringList systemLanguages) {
  ready_ = true;
  Q_EMIT readyChanged();
  std::optional<std::string> stored;
  try {
    stored = co_await store_.read(storeKey);
  } catch (const std::exception&) {
    stored.reset();
  }
  std::string chosen = stored ? *stored : pickSystemLanguage(systemLanguages);
  loadLanguage(chosen);
}

}  // namespace lodgera
