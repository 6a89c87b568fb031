/*
 * Tests the printing path from AppController::printDocument to a PrintDialog, as well as the
 * system print dialog itself. PrinterFixture builds a controller over a FileStore in a temporary
 * folder, seeded with sample records and settings, whose QtDocumentPrinter passes each job to a
 * RecordingPrintDialog. That dialog keeps the job name, the PDF it was handed, and the PDF
 * produced by letting the document paint itself at 600 dpi, so tests can probe both. The
 * SystemPrintDialog tests open the real Qt dialog, and whenPrintDialogShows answers it as soon as
 * it appears.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QFile>
#include <QPrintDialog>
#include <QTimer>
#include <QPrinter>
#include <QTemporaryDir>

#include "session/app_controller.h"
#include "core/file_store.h"
#include "platform/qt_document_printer.h"
#include "documents/report_document.h"
#include "pdf_probe.h"
#include "sample_documents.h"
#include "support/run_sync.h"

using namespace lodgera;
using namespace lodgera::testing;

namespace {

// Answers the print dialog at once. Like a user choosing a printer, it also lets the
// document paint itself onto a printer, here one that writes a PDF at another resolution.
class RecordingPrintDialog final : public PrintDialog {
 public:
  // name and pdf are what the dialog received. printed holds the bytes written when paint drew the
  // document onto the test printer.
  struct Job {
    QString name;
    QByteArray pdf;
    QByteArray printed;
  };
  std::vector<Job> jobs;

  QCoro::Task<bool> print(QString jobName, QByteArray pdf, std::function<void(QPagedPaintDevice&)> paint) override {
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath("printed.pdf"));
    // A4 with setFullPage puts the painter's origin at the paper's corner, not at the printable
    // area. Margins measured in the printed bytes can then be compared with those of the
    // handed-over PDF.
    printer.setResolution(600);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setFullPage(true);
    paint(printer);
    QFile printed(printer.outputFileName());
    printed.open(QIODevice::ReadOnly);
    jobs.push_back({jobName, pdf, printed.readAll()});
    // Returning true stands for a user who accepted the dialog.
    co_return true;
  }
};

struct PrinterFixture {
  QTemporaryDir dataDir;
  FixedClock clock{sampleToday()};
  // The dialog is held here as well as given to the printer, so tests can read its jobs after
  // printing.
  std::shared_ptr<RecordingPrintDialog> dialog = std::make_shared<RecordingPrintDialog>();
  // dataDir, clock and dialog are declared before controller, so they are already built when the
  // controller is initialised from them. The FileStore's folder is read through the lambda from
  // dataDir, and only the second service, the printer, is set.
  AppController controller{
      buildHotelDefinition(),
      std::make_shared<FileStore>("lodgera-stays", [this] { return dataDir.path().toStdString(); }), clock,
      ControllerServices{nullptr,
                         std::make_shared<QtDocumentPrinter>(LODGERA_SOURCE_DIR "/assets/fonts",
                                                             std::static_pointer_cast<PrintDialog>(dialog)),
                         nullptr}};

  // The seeder fills the database with sample records, then the sample settings supply the
  // business header the prints show.
  PrinterFixture() {
    controller.definition().seeder(controller.database());
    controller.database().setSettings(sampleSettings(), false);
  }

  // Builds the first document of the bookings collection for booking BKG-0001, and throws if the
  // sample data lacks that booking.
  PrintDoc folio() {
    const auto& db = controller.database();
    for (const auto& r : db.table("bookings"))
      if (readText(r, "number") == "BKG-0001") return controller.definition().collection("bookings").documents.at(0).build(r, db);
    throw std::logic_error("no booking");
  }
};

TEST(DocumentPrinter, HandsTheDialogTheJobNameAndTheRenderedDocument) {
  PrinterFixture f;
  const auto& db = f.controller.database();
  // The report is taken by position, so the ASSERT guards that position 2 really is the night
  // audit.
  const ReportDef& audit = f.controller.definition().reports.at(2);
  ASSERT_EQ(audit.title, "Night audit");
  PrintDoc padded;
  padded.title = " Stock count ";
  padded.subtitle = "  ";
  struct Case {
    PrintDoc doc;
    QString jobName;
    QString headerTitle;
  };
  // The padded doc expects the job name trimmed to "Stock count", and its blank subtitle adds
  // nothing to it.
  const Case cases[] = {
      {f.folio(), "Guest folio BKG-0001", "GUEST FOLIO"},
      {reportToPrintDoc(audit.title, audit.build(db), f.controller.moneyFormat(), f.clock.today()), "Night audit",
       "NIGHT AUDIT"},
      {padded, "Stock count", "STOCK COUNT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobName.toStdString());
    runSync(f.controller.printDocument(c.doc));
    ASSERT_FALSE(f.dialog->jobs.empty());
    const auto& job = f.dialog->jobs.back();
    EXPECT_EQ(job.name, c.jobName);
    // The PDF handed over and the bytes painted at 600 dpi are probed alike. 595.28 points is the
    // A4 width, so the title must end 36 points short of it within 0.8.
    for (const QByteArray& bytes : {job.pdf, job.printed}) {
      PdfProbe probe = probePdf(bytes);
      auto title = probe.first(c.headerTitle);
      ASSERT_TRUE(title);
      // The right margin holds on the printer's resolution as on the PDF's.
      EXPECT_NEAR(title->xMax, 595.275590551181 - 36, 0.8);
      EXPECT_TRUE(probe.first("Harbour View Guesthouse"));
      EXPECT_TRUE(probe.hasFont("PublicSans-Bold"));
    }
  }
}

TEST(DocumentPrinter, ReadsTheBusinessHeaderAtEachPrint) {
  PrinterFixture f;
  runSync(f.controller.printDocument(f.folio()));
  // Only the business name is given here, and the second print is expected to lack the sample
  // address line. The header is therefore read from the settings in place at each print.
  f.controller.database().setSettings(Json{{"business", "Seaside Rooms"}}, false);
  runSync(f.controller.printDocument(f.folio()));
  ASSERT_EQ(f.dialog->jobs.size(), 2u);
  EXPECT_TRUE(probePdf(f.dialog->jobs[0].pdf).first("Harbour View Guesthouse"));
  PdfProbe second = probePdf(f.dialog->jobs[1].pdf);
  EXPECT_TRUE(second.first("Seaside Rooms"));
  EXPECT_FALSE(second.first("14 Marine Drive, Karachi 75600"));
}

// Answers the real print dialog as a user would, as soon as it shows.
void whenPrintDialogShows(std::function<void(QPrintDialog&)> answer) {
  // The timer lives on the heap because this function returns before the dialog shows. Every 10 ms
  // it looks for a visible QPrintDialog; on finding one it stops, schedules its own deletion and
  // calls answer exactly once.
  auto* poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, [poll, answer] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QPrintDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      poll->stop();
      poll->deleteLater();
      answer(*dialog);
      return;
    }
  });
  poll->start();
}

TEST(SystemPrintDialog, PrintToFileSavesTheRenderedBytesAsTheyAre) {
  QTemporaryDir dir;
  const QString target = dir.filePath("folio.pdf");
  bool answered = false;
  // The printer list and file name field are found by their Qt object names. If either is missing
  // the dialog is rejected, and the ASSERT on answered reports why.
  whenPrintDialogShows([&](QPrintDialog& dialog) {
    auto* printers = dialog.findChild<QComboBox*>("printers");
    auto* fileName = dialog.findChild<QLineEdit*>("filename");
    if (!printers || !fileName) return dialog.reject();
    printers->setCurrentIndex(printers->findText("PDF", Qt::MatchContains));
    fileName->setText(target);
    answered = true;
    dialog.accept();
  });
  PrintDoc doc;
  doc.title = "Guest folio";
  const QByteArray pdf = renderPdf(doc, BusinessHeader{}, committedFonts());
  bool painted = false;
  SystemPrintDialog dialog;
  bool printed = runSync(dialog.print("Guest folio BKG-0001", pdf, [&](QPagedPaintDevice&) { painted = true; }));
  ASSERT_TRUE(answered) << "the dialog's printer list or file name field was not found";
  EXPECT_TRUE(printed);
  // The saved file must equal the rendered bytes and paint must not run, so printing to file
  // writes the given PDF rather than repainting it.
  EXPECT_FALSE(painted);
  QFile saved(target);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), pdf);
}

TEST(SystemPrintDialog, ACancelledDialogPrintsNothingAndReportsIt) {
  whenPrintDialogShows([](QPrintDialog& dialog) { dialog.reject(); });
  bool painted = false;
  SystemPrintDialog dialog;
  // Nothing is rendered, so the PDF bytes need only be a header.
  bool printed = runSync(dialog.print("Guest folio BKG-0001", QByteArray("%PDF-1.4"),
                                      [&](QPagedPaintDevice&) { painted = true; }));
  EXPECT_FALSE(printed);
  EXPECT_FALSE(painted);
}

TEST(SystemPrintDialog, ADialogClosedWithItsWindowCountsAsCancelled) {
  auto* window = new QWidget;
  window->show();
  QApplication::setActiveWindow(window);
  // The window must be active before the dialog opens. Deleting it while the dialog shows must
  // make print resolve to false.
  ASSERT_EQ(QApplication::activeWindow(), window);
  whenPrintDialogShows([window](QPrintDialog&) { delete window; });
  SystemPrintDialog dialog;
  bool printed = runSync(dialog.print("Guest folio BKG-0001", QByteArray("%PDF-1.4"), [](QPagedPaintDevice&) {}));
  EXPECT_FALSE(printed);
}

}  // namespace
