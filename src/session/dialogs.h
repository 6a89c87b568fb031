#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <vector>

#include "core/definition.h"
#include "session/sync_engine.h"

class QWidget;

namespace lodgera {

class AppController;

// A file the user chose to open: its name with the extension, and all its bytes.
struct PickedFile {
  QString name;
  QByteArray bytes;
};

// Every modal step a flow takes goes through here, so tests can answer in advance and
// never block on a dialog. The session holds the one in use; the screens' SystemDialogs are
// the real ones.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A question with "Cancel" and a filled confirming button; true when confirmed.
  virtual bool confirm(QWidget* parent, const QString& title, const QString& text, const QString& confirmLabel) = 0;
  // A proposal the user may take up now or leave: `declineLabel` closes, the filled
  // `acceptLabel` accepts (and is the default button); true when accepted.
  virtual bool offer(QWidget* parent, const QString& title, const QString& text, const QString& declineLabel,
                     const QString& acceptLabel) = 0;
  // The record form for `working` (new or a copy of a stored record); true when it saved.
  virtual bool editRecord(QWidget* parent, AppController& controller, const Record& working) = 0;
  // The same form over `fields`; the values entered, or nothing when left without saving.
  virtual std::optional<Json> askValues(QWidget* parent, AppController& controller, const QString& title,
                                        const std::vector<FieldDef>& fields, const Json& initial,
                                        const QString& buttonLabel) = 0;
  // A day between 1950-01-01 and 2100-01-01; nothing when cancelled.
  virtual std::optional<QDate> pickDate(QWidget* parent, QDate current) = 0;
  // Opens a link in another application (browser, messaging application); false when no
  // application could be started for it.
  virtual bool openLink(const QUrl& url) = 0;
  // Asks where to save `bytes`, offering `suggestedName` and files ending in one of
  // `extensions` ("csv"; any file when empty), and writes them there. The path written, or
  // nothing when the user cancelled: nothing is written then. A failed write throws UserError.
  virtual QCoro::Task<std::optional<QString>> saveFileAs(QWidget* parent, QString suggestedName, QByteArray bytes,
                                       QStringList extensions) = 0;
  // Asks for one file ending in one of `extensions` (any file when empty) and reads it.
  // Nothing when the user cancelled. Throws ImportError "The file is larger than 15 MB."
  // before reading a file the system reports as larger than that.
  virtual QCoro::Task<std::optional<PickedFile>> pickFile(QWidget* parent, QStringList extensions) = 0;
  // The sync password, hidden while typed, with the service address and account key
  // prefilled from `kept`. The texts exactly as typed (`reset` left false), or nothing when
  // cancelled. The confirming button is always enabled: the password is checked afterwards.
  virtual std::optional<SyncSetup> askSyncPassword(QWidget* parent, const QString& title, const QString& text,
                                                   const QString& confirmLabel, const SyncAccount& kept) = 0;
};

}  // namespace lodgera
