#include "session/backup_service.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "session/app_controller.h"
#include "core/translator.h"
#include "core/user_error.h"
#include "transfer/backup.h"
#include "session/off_thread.h"

namespace lodgera {

namespace {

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


// Writes `text` into `folder` under the first free name for `stamp`: a temporary file, flushed
// to the disk, renamed into place. On failure nothing of it stays behind. Then drops the oldest
// copies beyond the kept number; a copy that cannot be removed is left for the next time.
std::string writeSafetyCopy(FileOps& files, const AppDefinition& definition, const std::filesystem::path& folder,
                            const std::string& stamp, const std::string& text) {
  namespace fs = std::filesystem;
  std::string name;
  fs::path target;
  for (int sequence = 1;; ++sequence) {
    if (sequence > 1000) throw std::runtime_error("no free file name");
    name = safetyCopyName(definition, stamp, sequence);
    target = folder / name;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec))) break;
  }
  try {
    writeFileDurably(files, target, text);
  } catch (...) {
    // Nothing of a refused copy stays: its temporary file if the rename failed, and (the name
    // was free) a copy renamed into place but not made durable.
    std::error_code ignored;
    fs::remove(fs::path(target) += ".tmp", ignored);
    fs::remove(target, ignored);
    throw;
  }

  std::vector<std::string> others;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() != name) others.push_back(it->path().filename().string());
  // The copy just written stays whatever its name: a clock set back must not drop it at once.
  for (const auto& old : safetyCopiesToDrop(definition, others, safetyCopiesKept - 1)) {
    std::error_code ignored;
    fs::remove(folder / old, ignored);
  }
  return name;
}

// The reason shown for a failed write: the system's words without the paths it names.
void writeBackupFile(FileOps& files, const QString& path, const std::string& text) {
  try {
    writeUserFile(files, QFile::encodeName(path).toStdString(), text);
  } catch (const std::exception& e) {
    throw UserError(lodgera::tr("The backup could not be saved ({reason}).", {{"reason", writeFailureReason(e)}}));
  }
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

BackupService::BackupService(AppController& controller, std::shared_ptr<FileOps> files)
    : QObject(&controller),
      controller_(controller),
      files_(std::move(files)),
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
  auto write = [files = files_, path, text] { writeBackupFile(*files, path, *text); };
  // The work is a named value: g++ 12 mishandles a lambda made inside a co_await expression.
  co_await runOffUiThread(std::move(write));
}

// Plain functions handing on restoreFrom's task: g++ 12 destroys a lambda temporary inside a
// co_await expression twice.
QCoro::Task<std::optional<QString>> BackupService::restoreBackup(QString path, RestoreApproval approve) {
  QString fileName = QFileInfo(path).fileName();
  return restoreFrom([path] { return readBackupFile(path); }, std::move(fileName), std::move(approve));
}

QCoro::Task<std::optional<QString>> BackupService::restoreBackupBytes(QByteArray bytes, QString fileName,
                                                                      RestoreApproval approve) {
  return restoreFrom([bytes] { return bytes; }, std::move(fileName), std::move(approve));
}

QCoro::Task<std::optional<QString>> BackupService::restoreFrom(std::function<QByteArray()> readBytes,
                                                               QString fileName, RestoreApproval approve) {
  BusyScope busy(*this);
  const Clock* clock = &controller_.clock();
  auto read = [readBytes = std::move(readBytes), definition = definition_, clock] {
    return checkedBackup(readBytes(), *definition, *clock);
  };
  std::shared_ptr<RecordDatabase> restored = co_await runOffUiThread(std::move(read));
  // Only now, with the whole file read and checked, is the user asked; until the answer and
  // the copy of the current data are in, nothing changes.
  if (!approve(backupContents(*definition_, *restored, fileName.toStdString()))) co_return std::nullopt;
  std::string safetyName = co_await keepSafetyCopy();
  co_await controller_.replaceDatabase(std::move(*restored));
  co_return QString::fromStdString(safetyName);
}

QCoro::Task<std::string> BackupService::keepSafetyCopy() {
  // Taken after the question: the data as it stands when the user said yes. The text is made
  // on the UI thread, which owns the database; only the disk work moves.
  auto text = std::make_shared<const std::string>(backupText(*definition_, controller_.database()));
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(controller_.clock().nowMicros() / 1000);
  const std::string stamp = now.toString(QStringLiteral("yyyy-MM-dd-HHmmss")).toStdString();
  std::string reason;
  try {
    const std::filesystem::path folder = controller_.writer().store().folder();
    auto write = [files = files_, definition = definition_, folder, stamp, text] {
      return writeSafetyCopy(*files, *definition, folder, stamp, *text);
    };
    // The work is a named value: g++ 12 mishandles a lambda made inside a co_await expression.
    co_return co_await runOffUiThread(std::move(write));
  } catch (const std::exception& e) {
    reason = writeFailureReason(e);
  }
  // A restore is refused while the copy cannot be written: the data it would replace could
  // not be brought back.
  throw UserError(lodgera::tr("The current data could not be saved before the restore ({reason}). Nothing was changed.",
                              {{"reason", reason}}));
}

}  // namespace lodgera
