/*
 * Turns PDF bytes into something tests can query. It writes the bytes to a temporary file and runs
 * poppler's pdftotext twice, once for plain text split into pages and once with -bbox for each
 * word's box, then runs pdffonts for the font table, and parses all three outputs into one
 * PdfProbe. find, first and lineOf then search the ordered word list: first wraps find, and lineOf
 * takes one of find's boxes. A tool that fails reports through ADD_FAILURE, so the test is marked
 * failed but carries on with whatever the probe already holds.
 */
#include "pdf_probe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

namespace lodgera::testing {

namespace {

// Waits up to 60 seconds; a timeout or a nonzero exit records a test failure with the tool's
// stderr and yields an empty string, so the caller parses nothing.
QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(60000) || process.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << process.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(process.readAllStandardOutput());
}

// NFKC folds compatibility forms into their plain characters, so text read from the PDF and text a
// test searches for compare equal.
QString normal(const QString& s) { return s.normalized(QString::NormalizationForm_KC); }

// Decodes the entities pdftotext's -bbox output uses in titles and words.
QString unescape(QString s) {
  s.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'");
  // &amp; is decoded last so an escaped entity stays literal: "&amp;lt;" becomes "&lt;", not "<".
  return s.replace("&amp;", "&");
}

}  // namespace

PdfProbe probePdf(const QByteArray& pdf) {
  PdfProbe probe;
  probe.bytes = pdf.size();
  // The directory and the file in it are removed when dir goes out of scope, which happens only
  // after every tool below has run.
  QTemporaryDir dir;
  QString path = dir.filePath("document.pdf");
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size()) {
    ADD_FAILURE() << "cannot write the PDF";
    return probe;
  }
  // Closing flushes the bytes to disk before the external tools open the path.
  file.close();

  // pdftotext ends every page with a form feed, so splitting on it leaves an empty last piece:
  // "A\fB\f" splits into "A", "B" and "".
  probe.pages = normal(run("pdftotext", {"-enc", "UTF-8", path, "-"})).split('\f');
  // Drops that trailing piece, so pages has one entry per page.
  if (!probe.pages.isEmpty() && probe.pages.back().trimmed().isEmpty()) probe.pages.pop_back();

  const QString html = run("pdftotext", {"-enc", "UTF-8", "-bbox", path, "-"});
  // The patterns are static, so each is compiled once for the whole test run.
  static const QRegularExpression page(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
  static const QRegularExpression word(
      R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  static const QRegularExpression title(R"re(<title>([^<]*)</title>)re");
  // Only the first title element is read; with none, title stays empty.
  if (auto m = title.match(html); m.hasMatch()) probe.title = unescape(m.captured(1));
  int pageNumber = 0;
  qsizetype at = 0;
  // Walks the HTML from offset at, looking each time for both the next page tag and the next word.
  // If the page tag comes first it opens a new page; otherwise the word is recorded under the
  // current page. The loop ends once no word is left after at.
  while (true) {
    auto p = page.match(html, at);
    auto w = word.match(html, at);
    if (!w.hasMatch()) break;
    if (p.hasMatch() && p.capturedStart() < w.capturedStart()) {
      ++pageNumber;
      // Each page tag overwrites the size, so after the loop the fields hold the size of the last
      // page that preceded a word.
      probe.pageWidth = p.captured(1).toDouble();
      probe.pageHeight = p.captured(2).toDouble();
      at = p.capturedEnd();
      continue;
    }
    // Captures 1 to 4 are xMin, yMin, xMax and yMax, in the attribute order the pattern expects.
    // The word text is unescaped before it is normalised.
    probe.words.push_back(PdfWord{pageNumber, normal(unescape(w.captured(5))), w.captured(1).toDouble(),
                                  w.captured(2).toDouble(), w.captured(3).toDouble(), w.captured(4).toDouble()});
    at = w.capturedEnd();
  }

  // name type encoding emb sub uni object ID; the type may hold spaces ("CID TrueType").
  const QStringList fontLines = run("pdffonts", {path}).split('\n');
  // The name is the first non-space token. The three yes/no columns are emb, sub and uni, followed
  // by the two object-ID numbers. The type column may hold spaces, so it is swallowed by the
  // greedy middle.
  static const QRegularExpression fontLine(R"re(^(\S+)\s+.*\s(yes|no)\s+(yes|no)\s+(yes|no)\s+\d+\s+\d+\s*$)re");
  // Skips pdffonts' column header and its dashed rule. Any other line that does not fit the
  // pattern, such as the empty line after the last newline, is passed over.
  for (const auto& line : fontLines.mid(2)) {
    auto m = fontLine.match(line);
    if (!m.hasMatch()) continue;
    // Capture 2 is the emb column.
    probe.fonts.push_back(PdfFont{m.captured(1), m.captured(2) == "yes"});
  }
  return probe;
}

// The phrase is split on single spaces with empty parts dropped, so an empty or all-space text
// finds nothing. page 0 means any page.
std::vector<PdfPhrase> PdfProbe::find(const QString& text, int page) const {
  const QStringList parts = normal(text).split(' ', Qt::SkipEmptyParts);
  std::vector<PdfPhrase> found;
  if (parts.isEmpty()) return found;
  // Each start index is tried, overlapping ones included, so a phrase repeated in adjacent words
  // is reported at every start. The bound keeps i + k inside words.
  for (std::size_t i = 0; i + parts.size() <= words.size(); ++i) {
    const PdfWord& start = words[i];
    if (page != 0 && start.page != page) continue;
    bool match = true;
    for (qsizetype k = 0; k < parts.size() && match; ++k) {
      const PdfWord& w = words[i + static_cast<std::size_t>(k)];
      // Words must be consecutive in pdftotext's reading order, on the start word's page, with a
      // bottom edge within 2 points of the start's. For example, "Total due" matches "Total" with
      // yMax 100.4 followed by "due" with yMax 101.1, since the difference is 0.7.
      match = w.text == parts[k] && w.page == start.page && std::abs(w.yMax - start.yMax) < 2;
    }
    if (!match) continue;
    // The reported box is the union of every matched word's box.
    PdfPhrase phrase{start.page, start.xMin, start.yMin, start.xMax, start.yMax};
    for (qsizetype k = 1; k < parts.size(); ++k) {
      const PdfWord& w = words[i + static_cast<std::size_t>(k)];
      phrase.xMin = std::min(phrase.xMin, w.xMin);
      phrase.xMax = std::max(phrase.xMax, w.xMax);
      phrase.yMin = std::min(phrase.yMin, w.yMin);
      phrase.yMax = std::max(phrase.yMax, w.yMax);
    }
    found.push_back(phrase);
  }
  return found;
}

std::optional<PdfPhrase> PdfProbe::first(const QString& text, int page) const {
  auto all = find(text, page);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// A word belongs to the line when it is on the phrase's page and its vertical middle is within 2
// points of the phrase's middle. That holds whether or not the word was part of the phrase.
QStringList PdfProbe::lineOf(const PdfPhrase& phrase) const {
  std::vector<const PdfWord*> line;
  for (const auto& w : words)
    if (w.page == phrase.page && std::abs((w.yMin + w.yMax) / 2 - phrase.middle()) < 2) line.push_back(&w);
  // std::sort is not stable, so two words with equal xMin may come out in either order.
  std::sort(line.begin(), line.end(), [](auto* a, auto* b) { return a->xMin < b->xMin; });
  QStringList texts;
  for (auto* w : line) texts.push_back(w->text);
  return texts;
}

bool PdfProbe::hasFont(const QString& name) const {
  // Compares the exact name as pdffonts printed it.
  return std::any_of(fonts.begin(), fonts.end(), [&](const PdfFont& f) { return f.name == name; });
}

}  // namespace lodgera::testing
