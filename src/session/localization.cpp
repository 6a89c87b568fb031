#include "session/localization.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "core/translator.h"

namespace lodgera {

Localization::Localization(SecureStore& store, std::filesystem::path assetsFolder, QObject* parent)
    : QObject(parent), store_(store), assets_(std::move(assetsFolder)) {}

Localization::~Localization() {
  if (toolkit_) QCoreApplication::removeTranslator(toolkit_.get());
}

namespace {

// The toolkit's catalogue for `code` from the system's translations folder, or nothing when
// the system has none for it (English, or a language the toolkit is not translated into).
std::unique_ptr<QTranslator> toolkitCatalogue(const std::string& code) {
  if (code == "en") return nullptr;
  auto translator = std::make_unique<QTranslator>();
  // The locale's own fallbacks find "pt_BR" for "pt" and "zh_CN" for "zh".
  if (!translator->load(QLocale(QString::fromStdString(code)), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return nullptr;
  return translator;
}

}  // namespace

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
  installTranslations(std::move(map), language->code);
  if (toolkit_) QCoreApplication::removeTranslator(toolkit_.get());
  toolkit_ = toolkitCatalogue(language->code);
  if (toolkit_) QCoreApplication::installTranslator(toolkit_.get());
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
