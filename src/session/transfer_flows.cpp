/*
 * Turns a collection or a report into CSV and hands it to the save dialog, and imports a picked
 * file in two phases. The file is first parsed on a worker thread. The records are then added on
 * the UI thread in timed slices, all inside one controller change. Both exports go through the
 * helper offer, which offers only the csv extension. Before anything is added, an import looks for
 * rows that match stored records and can stop when the person declines.
 */
#include "session/transfer_flows.h"

#include <QElapsedTimer>
#include <functional>
#include <chrono>
#include <memory>
#include <qcoro/qcorotimer.h>

#include "session/app_controller.h"
#include "core/translator.h"
#include "text/text_case.h"
#include "transfer/collection_export.h"
#include "transfer/import_mapping.h"
#include "session/off_thread.h"

namespace lodgera {
namespace {

// The file's name and text go to the save dialog as they are; the result is the written path, or
// nothing on cancel, and it reaches the caller unchanged.
QCoro::Task<std::optional<QString>> offer(Dialogs& dialogs, CsvFile file, QWidget* parent) {
  const QStringList extensions{"csv"};
  std::optional<QString> saved = co_await dialogs.saveFileAs(
      parent, QString::fromStdString(file.name), QByteArray::fromStdString(file.text), extensions);
  co_return saved;
}

}  // namespace

QCoro::Task<std::optional<QString>> exportCollectionCsv(AppController& controller, Dialogs& dialogs,
                                                        const CollectionDef& collection, QWidget* parent) {
  // Built whole before the dialog opens: a front desk's collections are small.
  CsvFile file = collectionCsv(controller.definition(), controller.database(), controller.moneyFormat(), collection);
  std::optional<QString> saved = co_await offer(dialogs, std::move(file), parent);
  co_return saved;
}

QCoro::Task<> exportReportCsv(Dialogs& dialogs, const ReportDef& report, const ReportTable& table, QWidget* parent) {
  // The dialog's result is dropped: a report export gives its caller nothing back.
  co_await offer(dialogs, reportCsv(report, table), parent);
}

QStringList importFileExtensions() { return {"csv", "tsv", "txt", "xlsx"}; }

QCoro::Task<std::string> importFile(AppController& controller, const CollectionDef& collection, PickedFile file,
                                    ConfirmQuestion confirm) {
  const CollectionDef* target = &collection;  // the definition outlives every import
  // Only a pointer to the definition is captured. The picked file is moved into the work, so its
  // bytes belong to the worker while it runs.
  auto read = [target, file = std::move(file)]() {
    const std::string name = file.name.toStdString();
    // The view covers the whole byte buffer. The shared pointer carries the parsed result back
    // from the worker, and addRows later moves it out.
    return std::make_shared<PreparedImport>(
        readImport(*target, name, std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size()))));
  };
  // The work is a named value: g++ 12 mishandles a lambda made inside a co_await expression.
  std::shared_ptr<PreparedImport> prepared = co_await runOffUiThread(std::move(read));
  // The same file imported twice would add every guest twice; the person decides.
  const RepeatedRows repeated = rowsLikeStored(controller.database(), collection, *prepared);
  // When no row matches, no question is asked. For example, 3 matching rows out of 40 reads "3 of
  // 40 rows…".
  if (repeated.count > 0) {
    const QString text = QString::fromStdString(
        tr("{n} of {total} rows look already imported (same {field}). Import anyway?",
           {{"n", static_cast<std::uint64_t>(repeated.count)},
            {"total", static_cast<std::uint64_t>(prepared->rowCount)},
            {"field", lowerText(tr(repeated.field->label))}}));
    if (!confirm(QString::fromStdString(tr("Import these rows again?")), text,
                 QString::fromStdString(tr("Import anyway"))))
      co_return std::string();
  }
  std::string notice;
  // Captures by reference: notice, prepared and controller belong to this coroutine's frame, which
  // stays alive while applyInSlices is awaited below.
  std::function<QCoro::Task<>(RecordDatabase&)> addRows = [&](RecordDatabase& database) -> QCoro::Task<> {
    ImportRun run(controller.definition(), database, controller.moneyFormat(), collection, std::move(*prepared),
                  [&controller](const CollectionDef& c) { return controller.newRecord(c); });
    // The prepared data now lives only in run, so the pointer is released.
    prepared.reset();
    QElapsedTimer slice;
    slice.start();
    // Each addRows call adds up to kImportBatchRows rows and returns true once all rows are in.
    // Batches keep running until kImportSliceMs has passed, so the UI thread is held for about
    // that long plus one batch before each yield.
    while (!run.addRows(kImportBatchRows)) {
      if (slice.elapsed() < kImportSliceMs) continue;
      co_await QCoro::sleepFor(std::chrono::milliseconds(0));  // let the window paint and answer
      slice.restart();
    }
    // Read only after the last batch, so the notice covers every added row.
    notice = run.notice();
  };
  co_await controller.applyInSlices(std::move(addRows));
  // notice is set by the last step of addRows, so it is returned only after that await has
  // finished.
  co_return notice;
}

}  // namespace lodgera
