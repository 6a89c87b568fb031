// Writes the booking documents and a report of the sample hotel as PDF files into the
// folder given on the command line, for the screenshots of the documentation.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <iostream>

#include "platform/document_fonts.h"
#include "platform/pdf_renderer.h"
#include "documents/report_document.h"
#include "sample_documents.h"

int main(int argc, char** argv) {
  // Qt uses the offscreen platform unless the caller already chose one, so the tool runs without a
  // display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Exit code 2 means wrong usage; 1 means the fonts failed to load or a file could not be
  // written.
  if (argc != 2) {
    std::cerr << "usage: document_samples <output folder>\n";
    return 2;
  }
  using namespace lodgera;
  testing::SampleHotel hotel;
  DocumentFonts fonts(LODGERA_SOURCE_DIR "/assets/fonts");
  // If the fonts do not load, no samples are written at all, rather than samples printed in a
  // fallback font.
  auto families = fonts.load();
  if (!families) {
    std::cerr << "the document fonts could not be loaded\n";
    return 1;
  }
  // One header, read from the sample hotel's settings, is shared by all four documents.
  const BusinessHeader header = BusinessHeader::fromSettings(hotel.db.settings());
  const ReportDef& audit = hotel.report("Night audit");
  std::pair<const char*, PrintDoc> documents[] = {
      {"document-guest-folio", hotel.document("Guest folio / invoice")},
      {"document-booking-confirmation", hotel.document("Booking confirmation")},
      {"document-registration-card", hotel.document("Registration card")},
      {"document-report-night-audit",
       reportToPrintDoc(audit.title, audit.build(hotel.db), screenMoneyFormat(hotel.db.settings()), hotel.clock.today())},
  };
  QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath creates the folder and any missing parents. Files of the same name are overwritten, as
  // WriteOnly truncates them.
  out.mkpath(".");
  for (const auto& [name, doc] : documents) {
    QFile file(out.filePath(QString(name) + ".pdf"));
    // The first failing open or write ends the program, and files written before it stay on disk.
    if (!file.open(QIODevice::WriteOnly) || file.write(renderPdf(doc, header, families)) < 0) {
      std::cerr << "cannot write " << file.fileName().toStdString() << "\n";
      return 1;
    }
  }
  return 0;
}
