#pragma once
#include <qcoro/qcorotask.h>

#include <QScrollArea>
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace lodgera {

class AppController;
class BackupService;
class Dialogs;
class Session;
class Localization;

// The last destination: the interface language, the business details that printed documents
// carry, backup and restore, the sample data and sync. The business details are edited in a
// working copy that reaches the database only through "Save"; the language applies at once.
class SettingsPage : public QScrollArea {
  Q_OBJECT

 public:
  // The settings keys edited as text, in the order of their fields.
  static constexpr std::array<const char*, 5> textKeys = {"business", "address", "phone", "currency", "footer"};

  // What the page holds besides the database: carried into the page that replaces this one
  // while Settings stays selected (a language change rebuilds every page).
  struct Draft {
    Json working;
    std::array<QString, textKeys.size()> texts;
    int focused = -1;  // in focusOrder(), -1 when nothing on the page had the keyboard
    int scroll = 0;
  };

  // Starts from `draft` when given, else from the stored settings.
  SettingsPage(Session& session, std::optional<Draft> draft = std::nullopt,
               QWidget* parent = nullptr);

  Draft draft() const;

  QComboBox* languageBox() const { return language_; }
  // The field of one of `textKeys`.
  QLineEdit* textField(const std::string& key) const;
  QAbstractButton* decimalsSwitch() const { return decimals_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* saveBackupButton() const { return saveBackup_; }
  QPushButton* restoreBackupButton() const { return restoreBackup_; }
  QPushButton* sampleDataButton() const { return sampleData_; }
  // The settings as they would be saved now, apart from the fields' texts.
  const Json& workingCopy() const { return working_; }
  // A backup is being saved or restored (the data buttons are disabled meanwhile).
  bool dataBusy() const;

  // The buttons' operations; each reports its outcome in the snack bar.
  QCoro::Task<> save();
  QCoro::Task<> saveBackupFile();
  QCoro::Task<> restoreBackupFile();
  QCoro::Task<> addSampleData();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The page's controls in keyboard order, top to bottom.
  std::vector<QWidget*> focusOrder() const;
  void buildLanguage(QVBoxLayout* column);
  void buildBusinessDetails(QVBoxLayout* column);
  void buildYourData(QVBoxLayout* column);
  // Fills the working copy and the fields from the stored settings.
  void loadStored();
  void refreshBusy();

  Session& session_;
  AppController& controller_;
  Localization& localization_;
  BackupService& backup_;
  Dialogs& dialogs_;
  Json working_;
  QComboBox* language_ = nullptr;
  std::array<QLineEdit*, textKeys.size()> fields_{};
  QAbstractButton* decimals_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* saveBackup_ = nullptr;
  QPushButton* restoreBackup_ = nullptr;
  QPushButton* sampleData_ = nullptr;
  QProgressBar* busyBar_ = nullptr;
  // The save dialog writes the file itself, so the page keeps its own flag for that part.
  bool savingBackup_ = false;
  bool addingSamples_ = false;
};

}  // namespace lodgera
