#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

#include "core/file_store.h"
#include "session/dialogs.h"

namespace lodgera {

// The real, modal dialogs.
class SystemDialogs final : public Dialogs {
 public:
  // The forms these dialogs open ask their own questions (a date, "Discard changes?") through
  // `formDialogs`: these dialogs themselves when none is given, or a wrapper that answers some
  // questions in advance and hands the rest to these.
  explicit SystemDialogs(Dialogs* formDialogs = nullptr) : formDialogs_(formDialogs ? *formDialogs : *this) {}

  bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) override;
  bool offer(QWidget* parent, const QString& title, const QString& text, const QString& declineLabel,
             const QString& acceptLabel) override;
  bool editRecord(QWidget* parent, AppController& controller, const Record& working) override;
  std::optional<Json> askValues(QWidget* parent, AppController& controller, const QString& title,
                                const std::vector<FieldDef>& fields, const Json& initial,
                                const QString& buttonLabel) override;
  std::optional<QDate> pickDate(QWidget* parent, QDate current) override;
  bool openLink(const QUrl& url) override;
  QCoro::Task<std::optional<QString>> saveFileAs(QWidget* parent, QString suggestedName, QByteArray bytes,
                               QStringList extensions) override;
  QCoro::Task<std::optional<PickedFile>> pickFile(QWidget* parent, QStringList extensions) override;
  std::optional<SyncSetup> askSyncPassword(QWidget* parent, const QString& title, const QString& text,
                                           const QString& confirmLabel, const SyncAccount& kept) override;

 private:
  Dialogs& formDialogs_;
};

// The picked file at `path`, read off the UI thread after its size was checked (ImportError
// when larger than 15 MB). An unreadable file throws UserError.
QCoro::Task<PickedFile> readPickedFile(QString path);
// Writes `bytes` to `path` off the UI thread through `ops` (writeUserFile: a temporary file
// renamed over the target), so a failed write leaves any earlier file whole and nothing
// half-written beside it. Throws UserError on failure.
QCoro::Task<> writeChosenFile(QString path, QByteArray bytes,
                              std::shared_ptr<FileOps> ops = std::make_shared<PosixFileOps>());

}  // namespace lodgera
