#include "transfer/qt/backup_service.h"

#include <QFile>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

#include "core/app_controller.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "transfer/backup.h"

namespace lodgera {

namespace {

// What a worker hands back: a result or the error to rethrow on the UI thread (QtConcurrent
// would swallow anything that is not a QException).
template <class T>
struct WorkerOutcome {
  std::shared_ptr<T> value;
  std::exception_ptr error;
};

QByteArray readBackupFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw UserError(lodgera::tr("The file could not be read ({reason}).", {{"reason", file.errorString().toStdString()}}));
  // One byte past the limit is enough to refuse the file, whatever its reported size.
  QByteArray bytes = file.read(static_cast<qint64>(maxBackupFileSize) + 1);
  if (file.error() != QFileDevice::NoError)
    throw UserError(lodgera::tr("The file could not be read ({reason}).", {{"reason", file.errorString().toStdString()}}));
  return bytes;
}

std::shared_ptr<RecordDatabase> checkedBackup(const QByteArray& bytes, const AppDefinition& definition,
                                              const Clock& clock) {
  if (static_cast<std::size_t>(bytes.size()) > maxBackupFileSize)
    throw UserError(lodgera::tr("The file is larger than 15 MB."));
  return std::make_shared<RecordDatabase>(
      readBackup(definition, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), clock));
}

void writeBackupFile(const QString& path, const std::string& text) {
  QSaveFile file(path);
  bool written = file.open(QIODevice::WriteOnly) &&
                 file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                 file.commit();
  if (!written)
    throw UserError(
        lodgera::tr("The backup could not be saved ({reason}).", {{"reason", file.errorString().toStdString()}}));
}

}  // namespace

class BackupService::BusyScope {
 public:
  explicit BusyScope(BackupService& service) : service_(service) {
    // The page disables its buttons on the signal; a second start is a fault of the caller.
    if (service_.busy_) throw std::logic_error("a backup or restore is already running");
    service_.setBusy(true);
  }
  ~BusyScope() { service_.setBusy(false); }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  BackupService& service_;
};

BackupService::BackupService(AppController& controller)
    : QObject(&controller),
      controller_(controller),
      definition_(std::make_shared<const AppDefinition>(controller.definition())) {}

void BackupService::setBusy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  Q_EMIT busyChanged(busy);
}

QString BackupService::suggestedFileName() const {
  return QString::fromStdString(backupFileName(*definition_, controller_.clock()));
}

QByteArray BackupService::backupBytes() const {
  const std::string text = backupText(*definition_, controller_.database());
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QCoro::Task<> BackupService::saveBackup(QString path) {
  BusyScope busy(*this);
  // The text is taken on the UI thread, which owns the database; only the disk work moves.
  auto text = std::make_shared<const std::string>(backupText(*definition_, controller_.database()));
  auto future = QtConcurrent::run([path, text]() -> std::exception_ptr {
    try {
      writeBackupFile(path, *text);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  std::exception_ptr error = co_await future;
  if (error) std::rethrow_exception(error);
}

// Plain functions handing on restoreFrom's task: g++ 12 destroys a lambda temporary inside a
// co_await expression twice.
QCoro::Task<> BackupService::restoreBackup(QString path) {
  return restoreFrom([path] { return readBackupFile(path); });
}

QCoro::Task<> BackupService::restoreBackupBytes(QByteArray bytes) {
  return restoreFrom([bytes] { return bytes; });
}

QCoro::Task<> BackupService::restoreFrom(std::function<QByteArray()> readBytes) {
  BusyScope busy(*this);
  const Clock* clock = &controller_.clock();
  auto future = QtConcurrent::run([readBytes = std::move(readBytes), definition = definition_, clock]() {
    WorkerOutcome<RecordDatabase> outcome;
    try {
      outcome.value = checkedBackup(readBytes(), *definition, *clock);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  WorkerOutcome<RecordDatabase> outcome = co_await future;
  if (outcome.error) std::rethrow_exception(outcome.error);
  // Only now, with the whole file read and checked, does anything change.
  co_await controller_.replaceDatabase(std::move(*outcome.value));
}

}  // namespace lodgera
