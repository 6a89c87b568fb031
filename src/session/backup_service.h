#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "core/definition.h"
#include "core/file_store.h"

namespace lodgera {

class AppController;
struct BackupContents;

// Asked once a backup has been read and checked, before anything changes: true to go on.
using RestoreApproval = std::function<bool(const BackupContents&)>;

// Saving the whole database to one backup file and restoring it, for the settings page.
// Reading, checking and writing files happen on worker threads; the page watches `busy` to
// show that a backup or restore is under way and to keep a second one from starting.
// A child of the controller, so it lives as long as the data it works on.
class BackupService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  // `files` writes the backups saved and the copy of the current data that a restore keeps
  // in the data folder.
  explicit BackupService(AppController& controller, std::shared_ptr<FileOps> files = std::make_shared<PosixFileOps>());

  bool busy() const { return busy_; }

  // The name to offer in the save dialog: lodgera-stays-backup-2024-05-01.json.
  QString suggestedFileName() const;
  // The backup text of the database as it stands, as UTF-8 bytes.
  QByteArray backupBytes() const;

  // Writes the backup to `path` through `files` (writeUserFile), so a file already there stays
  // whole and nothing half-written is left when the write fails. Throws UserError then.
  QCoro::Task<> saveBackup(QString path);

  // Reads and checks the file at `path` and asks `approve` with what it holds (the day from
  // the file's name). When approved, writes a backup of the current data into the data folder
  // (the last five such copies are kept), then puts the file's content in place of all data,
  // writes every document and tells the screens (a sync follows when sync is on); returns the
  // copy's file name. Nothing when not approved. Throws UserError when the file cannot be
  // read, is larger than 15 MB or is not a backup of this application, or when the copy
  // cannot be written; nothing has changed then, neither the data nor the data folder.
  QCoro::Task<std::optional<QString>> restoreBackup(QString path, RestoreApproval approve);
  // The same for a file already read (the bytes and the name of a picked file).
  QCoro::Task<std::optional<QString>> restoreBackupBytes(QByteArray bytes, QString fileName, RestoreApproval approve);

 Q_SIGNALS:
  void busyChanged(bool busy);

 private:
  class BusyScope;
  void setBusy(bool busy);
  // Runs `readBytes` and the check of what it returns on a worker thread, asks, keeps the
  // copy of the current data, then swaps the result in.
  QCoro::Task<std::optional<QString>> restoreFrom(std::function<QByteArray()> readBytes, QString fileName,
                                                  RestoreApproval approve);
  // Writes the backup of the data as it stands into the data folder off the UI thread and
  // returns the file's name. Throws UserError; nothing is left behind then.
  QCoro::Task<std::string> keepSafetyCopy();

  AppController& controller_;
  std::shared_ptr<FileOps> files_;
  // The worker reads against its own copy, so it never touches the controller.
  std::shared_ptr<const AppDefinition> definition_;
  bool busy_ = false;
};

}  // namespace lodgera
