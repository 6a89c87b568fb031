#pragma once
#include <QObject>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

#include "session/secure_store.h"

class QTranslator;

namespace lodgera {

// The interface language: which one is chosen, loading its translations from the assets,
// and keeping the choice in the secure store under "vm.lang.v1".
class Localization : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* storeKey = "vm.lang.v1";

  Localization(SecureStore& store, std::filesystem::path assetsFolder, QObject* parent = nullptr);
  ~Localization() override;

  const std::string& code() const { return code_; }
  bool ready() const { return ready_; }
  bool rightToLeft() const;

  // Loads the language's translations (an unknown code loads English; an unreadable file
  // gives English texts while the code stays chosen) and the toolkit's own catalogue for it
  // (the texts of the file and print dialogs and of context menus; English where the system
  // has none), then announces the new code.
  void loadLanguage(const std::string& code);
  // Loads, then stores the choice; a failing store is ignored.
  QCoro::Task<> setLanguage(std::string code);
  // Start-up: the stored choice, else the first supported system language, else English.
  QCoro::Task<> startUp(QStringList systemLanguages);

  // The first of the given locale names whose language is one of ours; "en" when none.
  static std::string pickSystemLanguage(const QStringList& localeNames);
  // Whether the toolkit's catalogue for the current language is in place.
  bool toolkitTranslated() const { return toolkit_ != nullptr; }

 Q_SIGNALS:
  void languageChanged(QString code);
  void readyChanged();

 private:
  SecureStore& store_;
  std::filesystem::path assets_;
  std::string code_ = "en";
  // Installed in the application while this language is chosen.
  std::unique_ptr<QTranslator> toolkit_;
  bool ready_ = false;
};

}  // namespace lodgera
