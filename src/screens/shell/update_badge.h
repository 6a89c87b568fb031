#pragma once
#include <QPointer>
#include <QPushButton>
#include <optional>

namespace lodgera {

class Dialogs;
class Localization;
class UpdateChecker;

// The top bar's notice of a newer release. It takes no space while the update check of
// `applicationId` runs or when it found nothing; once a newer version is known it is an orange
// "Update" button for the rest of the run, offering to download the installer.
class UpdateBadge : public QPushButton {
  Q_OBJECT

 public:
  static constexpr const char* colourHex = "#FF9800";

  // Starts the check (or joins the one already made in this run).
  UpdateBadge(Localization& localization, UpdateChecker& checker, Dialogs& dialogs, QString applicationId,
              QWidget* parent = nullptr);

  // The newer version found, or nothing (yet).
  const std::optional<QString>& newerVersion() const { return newer_; }
  // Explains the update; when the user takes it, opens the installer's address in the browser.
  void offerUpdate();

 private:
  // Shows the badge once the checker knows of a newer version.
  void showIfNewer();
  void retranslate();

  QPointer<UpdateChecker> checker_;
  Dialogs& dialogs_;

  QString applicationId_;
  std::optional<QString> newer_;
};

}  // namespace lodgera
