#pragma once
#include <QObject>
#include <filesystem>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/clock.h"
#include "core/definition.h"
#include "core/file_store.h"
#include "session/update_check.h"

namespace lodgera {

class AppController;
class BackupService;
class Dialogs;
class DocumentPrinter;
class Localization;
class SecureStore;
class SyncEngine;

// What a session is made of: the module entry brings the real pieces, tests their doubles.
struct SessionParts {
  AppDefinition definition;
  // Where the documents are kept.
  std::shared_ptr<FileStore> store;
  const Clock* clock = &systemClock();
  // The folder holding l10n/ with the translations.
  std::filesystem::path assets;
  // The language choice and sync's keys; an in-memory one when not given.
  std::shared_ptr<SecureStore> secureStore;
  // Printing throws "no printer installed" without one.
  std::shared_ptr<DocumentPrinter> printer;
  // Every modal step; the real dialogs are the screens' business, so there is no default.
  std::unique_ptr<Dialogs> dialogs;
  // Sync stays off without one.
  std::unique_ptr<SyncEngine> syncEngine;
  UpdateSource updates = UpdateSource::built();
  // Writes backups and the safety copy a restore keeps.
  std::shared_ptr<FileOps> files = std::make_shared<PosixFileOps>();
};

// One running application: it builds the controller and every service once, and the screens
// are handed the session (or the one service they need) when they are built. Nothing is looked
// up later and nothing is global. Lives on the UI thread, as long as the window.
class Session : public QObject {
  Q_OBJECT

 public:
  explicit Session(SessionParts parts, QObject* parent = nullptr);
  ~Session() override;

  AppController& controller() { return *controller_; }
  Localization& localization() { return *localization_; }
  BackupService& backup() { return *backup_; }
  UpdateChecker& updates() { return *updates_; }
  Dialogs& dialogs() { return *dialogs_; }
  SecureStore& secureStore() { return *secureStore_; }

  // Loads the data, the language, then sync (the controller's start-up).
  QCoro::Task<> startUp();

 private:
  std::shared_ptr<SecureStore> secureStore_;
  std::unique_ptr<Dialogs> dialogs_;
  Localization* localization_;
  AppController* controller_;
  BackupService* backup_;
  UpdateChecker* updates_;
};

}  // namespace lodgera
