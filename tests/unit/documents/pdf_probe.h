#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lodgera::testing {

// A word as pdftotext finds it, NFKC-normalised (Arabic comes back as presentation forms),
// in points from the page's top-left corner.
struct PdfWord {
  int page = 0;  // from 1
  QString text;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// A run of words on one line.
struct PdfPhrase {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  double middle() const { return (yMin + yMax) / 2; }
};

struct PdfFont {
  QString name;
  bool embedded = false;
};

// What poppler's tools read back from a PDF.
struct PdfProbe {
  QStringList pages;  // plain text of each page
  std::vector<PdfWord> words;
  std::vector<PdfFont> fonts;
  QString title;
  qsizetype bytes = 0;
  double pageWidth = 0, pageHeight = 0;

  int pageCount() const { return static_cast<int>(pages.size()); }
  // Every place where the words of `text` stand next to each other on one line, in order.
  std::vector<PdfPhrase> find(const QString& text, int page = 0) const;
  // The first match, or nothing.
  std::optional<PdfPhrase> first(const QString& text, int page = 0) const;
  // The words on the same line as `phrase` (their middles within 2 points), left to right.
  QStringList lineOf(const PdfPhrase& phrase) const;
  bool hasFont(const QString& name) const;
};

// Runs pdftotext and pdffonts on the bytes; an unreadable PDF fails the calling test.
PdfProbe probePdf(const QByteArray& pdf);

}  // namespace lodgera::testing
