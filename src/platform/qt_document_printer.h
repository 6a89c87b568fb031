#pragma once
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "session/document_printer.h"
#include "core/file_store.h"
#include "platform/document_fonts.h"

class QPagedPaintDevice;

namespace lodgera {

// The system print dialog for one document, behind an interface so tests answer it
// without a window.
class PrintDialog {
 public:
  virtual ~PrintDialog() = default;
  // Shows the dialog for the job. `pdf` is the A4 document, saved as it is when the user
  // prints to a file; `paint` lays the same document onto a printer in full-page mode.
  // Completes when the dialog has been dealt with: true when printed or saved.
  virtual QCoro::Task<bool> print(QString jobName, QByteArray pdf,
                                  std::function<void(QPagedPaintDevice&)> paint) = 0;
};

// Writes the rendered document where the person chose to print to a file, through `ops`
// (writeUserFile), so an earlier file there stays whole and nothing half-written is left.
// Throws UserError naming the reason on failure.
void writePdfFile(const QString& path, const QByteArray& pdf, FileOps& ops);
void writePdfFile(const QString& path, const QByteArray& pdf);

// Qt's print dialog: a printer, or "Print to file" as PDF.
class SystemPrintDialog final : public PrintDialog {
 public:
  QCoro::Task<bool> print(QString jobName, QByteArray pdf, std::function<void(QPagedPaintDevice&)> paint) override;
};

// Prints a document with the business header of the settings it is given: loads the fonts
// (once, retrying after a failure), renders the PDF on a worker thread, then shows the
// dialog. The dialog's outcome is not examined.
class QtDocumentPrinter final : public DocumentPrinter {
 public:
  explicit QtDocumentPrinter(std::filesystem::path fontFolder,
                             std::shared_ptr<PrintDialog> dialog = std::make_shared<SystemPrintDialog>());
  QCoro::Task<> print(PrintDoc doc, Json settings) override;

 private:
  DocumentFonts fonts_;
  std::shared_ptr<PrintDialog> dialog_;
};

}  // namespace lodgera
