#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/definition.h"

namespace lodgera {

class AppController;

// Saving the whole database to one backup file and restoring it, for the settings page.
// Reading, checking and writing files happen on worker threads; the page watches `busy` to
// show that a backup or restore is under way and to keep a second one from starting.
// A child of the controller, so it lives as long as the data it works on.
class BackupService : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit BackupService(AppController& controller);

  bool busy() const { return busy_; }

  // The name to offer in the save dialog: lodgera-stays-backup-2024-05-01.json.
  QString suggestedFileName() const;
  // The backup text of the database as it stands, as UTF-8 bytes.
  QByteArray backupBytes() const;

  // Writes the backup to `path` through a temporary file, so a file already there stays
  // whole when the write fails. Throws UserError when the file cannot be written.
  QCoro::Task<> saveBackup(QString path);

  // Reads the file at `path` and puts its content in place of all data, then writes every
  // document and tells the screens (a sync follows when sync is on). Throws UserError when
  // the file cannot be read, is larger than 15 MB or is not a backup of this application;
  // the data and the data folder are then left exactly as they were.
  QCoro::Task<> restoreBackup(QString path);
  // The same for a file already read (the bytes of a picked file).
  QCoro::Task<> restoreBackupBytes(QByteArray bytes);

 Q_SIGNALS:
  void busyChanged(bool busy);

 private:
  class BusyScope;
  void setBusy(bool busy);
  // Runs `readBytes` and the check of what it returns on a worker thread, then swaps the
  // result in.
  QCoro::Task<> restoreFrom(std::function<QByteArray()> readBytes);

  AppController& controller_;
  // The worker reads against its own copy, so it never touches the controller.
  std::shared_ptr<const AppDefinition> definition_;
  bool busy_ = false;
};

}  // namespace lodgera
