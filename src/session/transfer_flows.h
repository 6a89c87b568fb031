#pragma once
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <string>

#include "core/definition.h"
#include "session/dialogs.h"

class QWidget;

namespace lodgera {

class AppController;

// Offers the collection's records as CSV through the save dialog (suggested name
// "<key>.csv"); returns once the dialog is closed and the file written, with the path it was
// written to, or nothing when the dialog was cancelled (nothing is written then). A failed
// write throws UserError.
QCoro::Task<std::optional<QString>> exportCollectionCsv(AppController& controller, Dialogs& dialogs, const CollectionDef& collection,
                                  QWidget* parent);

// Offers a report table, as computed for its page, as CSV through the save dialog.
QCoro::Task<> exportReportCsv(Dialogs& dialogs, const ReportDef& report, const ReportTable& table, QWidget* parent);

// The file kinds an import offers in its open dialog.
QStringList importFileExtensions();

// The longest an import holds the UI thread at once while adding records.
inline constexpr int kImportSliceMs = 12;

// Imports a picked file into the collection: reading, parsing and reading the cells by type
// run on a worker thread; the records are then added on this thread a slice at a time, so
// the window keeps answering (kImportSliceMs at a time), all as one change of the controller
// (written and announced once at the end). When rows look already imported (their titles are
// those of stored records), asks first with `confirm` (a yes/no question: its title, text and
// confirming label, translated); declined, nothing is added and the notice is empty.
// Returns the notice ("Imported 4 guests. Not used: ID."), translated. Throws ImportError
// with the reader's message; nothing is added then.
using ConfirmQuestion = std::function<bool(const QString& title, const QString& text, const QString& confirmLabel)>;
QCoro::Task<std::string> importFile(AppController& controller, const CollectionDef& collection, PickedFile file,
                                    ConfirmQuestion confirm);

}  // namespace lodgera
