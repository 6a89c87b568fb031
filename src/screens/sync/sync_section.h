#pragma once
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lodgera {

class AppController;
class Dialogs;
class Session;

// The sync block at the bottom of the settings page: what sync does, whether it is on and how
// the last run went, and its actions. It keeps no state of its own: every change notification
// of the controller rebuilds it from the sync engine and the controller's running flag, so it
// follows a run from "Syncing…" to its result.
class SyncSection : public QWidget {
  Q_OBJECT
 public:
  SyncSection(Session& session, QWidget* parent = nullptr);

  // What the current face shows; nothing (null) for a part the face does not have.
  // On: the status line and four actions. Off: the error line, when there is one, and
  // "Turn on sync".
  QLabel* statusLine() const { return status_; }
  QLabel* errorLine() const { return error_; }
  QPushButton* syncNowButton() const { return syncNow_; }
  QPushButton* turnOffButton() const { return turnOff_; }
  QPushButton* newPasswordButton() const { return newPassword_; }
  QPushButton* turnOnButton() const { return turnOn_; }
  // While on: shows the setup code that sets another device up for this account.
  QPushButton* setupCodeButton() const { return setupCode_; }

 private:
  void rebuild();
  void buildOn(QWidget* host);
  void buildOff(QWidget* host);

  AppController& controller_;
  Dialogs& dialogs_;
  QVBoxLayout* face_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* syncNow_ = nullptr;
  QPushButton* turnOff_ = nullptr;
  QPushButton* newPassword_ = nullptr;
  QPushButton* turnOn_ = nullptr;
  QPushButton* setupCode_ = nullptr;
};

// The status line while sync is on: "Syncing…" during a run, else the last run's error, else
// when it last completed ("Sync is on. Last synced 14:05.", local time of day only).
QString syncStatusText(AppController& controller);

// Asks for the sync password (`reset`: a new one replacing the service's copy), turns sync on
// with it exactly as typed and, once that and the first run have ended, says "Sync is on." in
// the snack bar, or shows why it failed there. Cancelling does nothing. `context` may go away
// meanwhile: the message then goes to its window.
QCoro::Task<> showSyncPasswordDialog(QWidget* context, AppController& controller, Dialogs& dialogs, bool reset);

}  // namespace lodgera
