#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

#include "core/json.h"
#include "platform/document_fonts.h"
#include "core/print_doc.h"

class QPagedPaintDevice;

namespace lodgera {

// The business lines printed on every page, read from the settings each time a document is
// printed; an unset value is "".
struct BusinessHeader {
  QString business;
  QString address;
  QString phone;
  QString footer;

  static BusinessHeader fromSettings(const Json& settings);
};

// Title and subtitle, trimmed: "Guest folio BKG-0001", or the title alone when there is no
// subtitle.
QString printJobName(const PrintDoc& doc);

// Lays the document out on A4 pages of `device`, whose origin must be the page's top-left
// corner (a PDF writer without margins, a printer in full-page mode), turned to the
// document's orientation first. Without `fonts` the device's default font is used. Pages are
// added with device.newPage().
void paintDocument(QPagedPaintDevice& device, const PrintDoc& doc, const BusinessHeader& header,
                   const std::optional<FontFamilies>& fonts);

// The document as A4 PDF bytes at 1200 dpi, fonts embedded as subsets, the PDF title set to
// the document's title. Touches no shared state, so it may run on a worker thread.
QByteArray renderPdf(const PrintDoc& doc, const BusinessHeader& header, const std::optional<FontFamilies>& fonts);

}  // namespace lodgera
