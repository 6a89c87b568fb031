#include "platform/qt_document_printer.h"

#include <QApplication>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QWidget>
#include <qcoro/qcorosignal.h>

#include "core/translator.h"
#include "core/user_error.h"
#include "platform/pdf_renderer.h"
#include "session/off_thread.h"

namespace lodgera {

namespace {

// The dialog's answer, also given when the dialog goes away unanswered (its parent window
// closed under it), so a print never waits for ever.
class DialogOutcome final : public QObject {
  Q_OBJECT

 Q_SIGNALS:
  void decided(int result);
};

}  // namespace

QCoro::Task<bool> SystemPrintDialog::print(QString jobName, QByteArray pdf,
                                           std::function<void(QPagedPaintDevice&)> paint) {
  auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
  printer->setDocName(jobName);
  printer->setCreator(QStringLiteral("Lodgera"));
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setPageOrientation(QPageLayout::Portrait);
  printer->setFullPage(true);
  QWidget* window = QApplication::activeWindow();
  QPointer<QPrintDialog> dialog = new QPrintDialog(printer.get(), window && window->isVisible() ? window : nullptr);
  // The printer must outlive the dialog.
  QObject::connect(dialog, &QObject::destroyed, [printer] {});
  auto outcome = std::make_unique<DialogOutcome>();
  DialogOutcome* answer = outcome.get();
  QObject::connect(dialog, &QDialog::finished, answer, &DialogOutcome::decided);
  QObject::connect(dialog, &QObject::destroyed, answer, [answer] { Q_EMIT answer->decided(QDialog::Rejected); });
  // Listen before opening: showing the dialog may run the event loop, and an answer given
  // then would otherwise be missed.
  auto decided = qCoro(answer, &DialogOutcome::decided);
  dialog->open();
  const int result = co_await std::move(decided);
  if (!dialog) co_return false;
  // Answered: the dialog can go; the printer it showed stays ours.
  dialog->deleteLater();
  if (result != QDialog::Accepted) co_return false;
  if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
    // Saving as PDF keeps the rendered bytes exactly.
    writePdfFile(printer->outputFileName(), pdf);
    co_return true;
  }
  // The document is always A4, whatever paper the dialog shows.
  printer->setPageSize(QPageSize(QPageSize::A4));
  printer->setFullPage(true);
  paint(*printer);
  co_return true;
}

void writePdfFile(const QString& path, const QByteArray& pdf, FileOps& ops) {
  try {
    writeUserFile(ops, QFile::encodeName(path).toStdString(),
                  std::string_view(pdf.constData(), static_cast<std::size_t>(pdf.size())));
  } catch (const std::exception& e) {
    throw UserError(lodgera::tr("The PDF could not be saved ({reason}).", {{"reason", writeFailureReason(e)}}));
  }
}

void writePdfFile(const QString& path, const QByteArray& pdf) {
  PosixFileOps ops;
  writePdfFile(path, pdf, ops);
}

QtDocumentPrinter::QtDocumentPrinter(std::filesystem::path fontFolder, std::shared_ptr<PrintDialog> dialog)
    : fonts_(std::move(fontFolder)), dialog_(std::move(dialog)) {}

namespace {

struct PrintJob {
  PrintDoc doc;
  BusinessHeader header;
  std::optional<FontFamilies> fonts;
};

}  // namespace

QCoro::Task<> QtDocumentPrinter::print(PrintDoc doc, Json settings) {
  auto job = std::make_shared<const PrintJob>(PrintJob{std::move(doc), BusinessHeader::fromSettings(settings), fonts_.load()});
  // Every argument of an awaited call is built in its own statement: g++ 12 destroys a
  // temporary closure inside a co_await expression twice, which freed the job under us.
  auto rendering = [job] { return renderPdf(job->doc, job->header, job->fonts); };
  QByteArray pdf = co_await runOffUiThread(std::move(rendering));
  QString jobName = printJobName(job->doc);
  std::function<void(QPagedPaintDevice&)> paint = [job](QPagedPaintDevice& device) {
    paintDocument(device, job->doc, job->header, job->fonts);
  };
  co_await dialog_->print(std::move(jobName), std::move(pdf), std::move(paint));
}

}  // namespace lodgera

#include "qt_document_printer.moc"
