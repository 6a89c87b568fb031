#pragma once
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <string>

#include "core/definition.h"
#include "session/dialogs.h"

class QWidget;

namespace lodgera {

class AppController;

// Offers the collection's records as CSV through the save dialog (suggested name
// "<key>.csv"); returns once the dialog is closed and the file written. A cancel writes
// nothing, and a save shows nothing. A failed write throws UserError.
QCoro::Task<> exportCollectionCsv(AppController& controller, Dialogs& dialogs, const CollectionDef& collection,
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
// (written and announced once at the end). Returns the notice ("Imported 4 guests."), translated. Throws ImportError with the reader's message;
// nothing is added then.
QCoro::Task<std::string> importFile(AppController& controller, const CollectionDef& collection, PickedFile file);

}  // namespace lodgera
