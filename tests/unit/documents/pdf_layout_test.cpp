/*
 * Renders documents to PDF with renderPdf and checks where each piece lands, reading text
 * positions back through probePdf. Positions are in points, with y growing down the page.
 * expectLaidOut holds the layout rules for a one-page A4 document: header columns, page line,
 * details, item tables, totals, note and signatures. The tests apply it to the sample documents,
 * then cover the landscape board, header and footer contents from settings, table alignment and
 * wrapping, a folio running onto a second page, Arabic text, and font loading.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>

#include "core/formatting.h"
#include "platform/document_fonts.h"
#include "platform/pdf_renderer.h"
#include "core/board_index.h"
#include "documents/board_document.h"
#include "documents/report_document.h"
#include "pdf_probe.h"
#include "sample_documents.h"

using namespace lodgera;
using namespace lodgera::testing;

namespace {

// A4 in points is 210 mm and 297 mm times 72/25.4, which gives 595.28 and 841.89. The margins are
// 36 points on each side, so right is 559.28.
constexpr double pageWidth = 595.275590551181;
constexpr double pageHeight = 841.8897637795275;
constexpr double left = 36;
constexpr double right = pageWidth - 36;
// pdftotext places words by their advance widths; allow for its rounding.
constexpr double near = 0.8;

QString q(const std::string& s) { return QString::fromStdString(s); }

// A phrase that must be there; fails the test and gives an empty box otherwise.
PdfPhrase must(const PdfProbe& probe, const QString& text, int page = 0) {
  auto found = probe.first(text, page);
  EXPECT_TRUE(found.has_value()) << "missing: " << text.toStdString();
  // A missing phrase yields an all-zero box, so later position checks fail instead of reading an
  // empty optional.
  return found.value_or(PdfPhrase{});
}

bool anyOf(const std::vector<PdfPhrase>& found, const std::function<bool(const PdfPhrase&)>& test) {
  return std::any_of(found.begin(), found.end(), test);
}

// One line directly under another: no empty line between them.
void expectStacked(const std::vector<PdfPhrase>& lines) {
  // The gap runs from the top of one line to the bottom of the line above it. Between -2 and 4
  // points allows boxes that touch or barely overlap, while an empty line would exceed 4.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    double gap = lines[i].yMin - lines[i - 1].yMax;
    EXPECT_GT(gap, -2) << "line " << i;
    EXPECT_LT(gap, 4) << "line " << i;
  }
}

// Checks every element of a one-page document against where the layout puts it.
void expectLaidOut(const PrintDoc& doc, const BusinessHeader& header, const PdfProbe& probe) {
  // An ASSERT here only returns from expectLaidOut; the caller's loop goes on to the next case.
  ASSERT_EQ(probe.pageCount(), 1);
  EXPECT_NEAR(probe.pageWidth, pageWidth, 0.75);
  EXPECT_NEAR(probe.pageHeight, pageHeight, 0.75);
  EXPECT_EQ(probe.title, q(doc.title));
  for (const char* face : {"PublicSans-Regular", "PublicSans-Bold"}) {
    auto font = std::find_if(probe.fonts.begin(), probe.fonts.end(), [&](auto& f) { return f.name == face; });
    ASSERT_NE(font, probe.fonts.end()) << face;
    EXPECT_TRUE(font->embedded) << face;
  }
  // Only the glyphs used are embedded: whole faces would not fit in the size of one.
  EXPECT_LT(probe.bytes, QFile(LODGERA_SOURCE_DIR "/assets/fonts/PublicSans-Regular.ttf").size());

  // Header: business lines at the left margin, the document's name at the right margin.
  PdfPhrase business = must(probe, header.business);
  // The business name must start at the left margin, within the top 40 points.
  EXPECT_NEAR(business.xMin, left, near);
  EXPECT_LT(business.yMin, 40);
  // The right column holds the uppercased title, followed by the subtitle and date only when they
  // are set. Each line ends at the right margin, with no empty line between them.
  std::vector<PdfPhrase> rightColumn{must(probe, q(doc.title).toUpper())};
  if (!doc.subtitle.empty()) rightColumn.push_back(must(probe, q(doc.subtitle)));
  if (!doc.dateText.empty()) rightColumn.push_back(must(probe, q(doc.dateText)));
  for (const auto& line : rightColumn) EXPECT_NEAR(line.xMax, right, near);
  expectStacked(rightColumn);

  // The page line must end at the right margin, with its bottom at least 30 points above the
  // page's bottom edge, 0.5 allowed, and its top within the last 60 points.
  PdfPhrase pageLine = must(probe, "Page 1 of 1");
  EXPECT_NEAR(pageLine.xMax, right, near);
  EXPECT_LE(pageLine.yMax, pageHeight - 30 + 0.5);
  EXPECT_GT(pageLine.yMin, pageHeight - 60);

  // Each detail label starts at the left margin, and its value starts 120 points further in on the
  // same line, middles within 2. find is used for the value because the same text may also appear
  // elsewhere.
  for (const auto& [label, value] : doc.details) {
    SCOPED_TRACE(label);
    PdfPhrase l = must(probe, q(label));
    EXPECT_NEAR(l.xMin, left, near);
    if (value.empty()) continue;
    EXPECT_TRUE(anyOf(probe.find(q(value)), [&](auto& v) {
      return std::abs(v.xMin - (left + 120)) < near && std::abs(v.middle() - l.middle()) < 2;
    }));
  }

  for (const auto& table : doc.itemTables) {
    if (table.title) {
      EXPECT_NEAR(must(probe, q(*table.title)).xMin, left, near);
    }
    // Cells share their heading's right edge when the column is right-aligned, otherwise its left
    // edge. Short rows and empty cells are skipped.
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      SCOPED_TRACE(table.columns[c]);
      PdfPhrase heading = must(probe, q(table.columns[c]));
      bool alignRight = table.rightAligned.count(static_cast<int>(c)) != 0;
      for (const auto& row : table.rows) {
        if (c >= row.size() || row[c].empty()) continue;
        EXPECT_TRUE(anyOf(probe.find(q(row[c])), [&](auto& cell) {
          return alignRight ? std::abs(cell.xMax - heading.xMax) < near : std::abs(cell.xMin - heading.xMin) < near;
        })) << row[c];
      }
    }
  }

  for (const auto& [label, value] : doc.totals) {
    SCOPED_TRACE(label);
    PdfPhrase l = must(probe, q(label));
    // Labels must start at right - 232 and values must end at right - 8, on the label's line. At
    // A4 width that puts a label at 327.28 and a value's end at 551.28.
    EXPECT_TRUE(anyOf(probe.find(q(label)), [&](auto& p) { return std::abs(p.xMin - (right - 240 + 8)) < near; }));
    EXPECT_TRUE(anyOf(probe.find(q(value)), [&](auto& v) {
      return std::abs(v.xMax - (right - 8)) < near && std::abs(v.middle() - l.middle()) < 2;
    }));
  }

  if (!doc.note.empty()) {
    EXPECT_NEAR(must(probe, q(doc.note)).xMin, left, near);
  }
  if (doc.signatures.size() >= 2) {
    // The signature row is the last thing on the page ("Guest" is also a detail label).
    auto lowest = [&](const std::string& text) {
      auto found = probe.find(q(text));
      EXPECT_FALSE(found.empty()) << text;
      return found.empty() ? PdfPhrase{} : *std::max_element(found.begin(), found.end(), [](auto& a, auto& b) {
        return a.yMin < b.yMin;
      });
    };
    PdfPhrase first = lowest(doc.signatures.front());
    PdfPhrase last = lowest(doc.signatures.back());
    // The first signature must be centred 75 points in from the left margin and the last 75 points
    // in from the right, both on the same line within 1.
    EXPECT_NEAR((first.xMin + first.xMax) / 2, left + 75, 1);
    EXPECT_NEAR((last.xMin + last.xMax) / 2, right - 75, 1);
    EXPECT_NEAR(first.middle(), last.middle(), 1);
  }
}

// Builds the night audit with the screen money format, dated by the fixed clock's today.
PrintDoc nightAudit(const SampleHotel& hotel) {
  const ReportDef& report = hotel.report("Night audit");
  return reportToPrintDoc(report.title, report.build(hotel.db), screenMoneyFormat(hotel.db.settings()),
                          hotel.clock.today());
}

TEST(PdfLayout, EachSampleDocumentIsLaidOutOnOneA4Page) {
  SampleHotel hotel;
  // The checks on embedded Public Sans faces need the committed fonts to load.
  ASSERT_TRUE(committedFonts());
  const BusinessHeader header = BusinessHeader::fromSettings(hotel.db.settings());
  struct Case {
    const char* name;
    PrintDoc doc;
    const char* headerTitle;
  };
  const Case cases[] = {
      {"folio", hotel.document("Guest folio / invoice"), "GUEST FOLIO"},
      {"confirmation", hotel.document("Booking confirmation"), "BOOKING CONFIRMATION"},
      {"registration card", hotel.document("Registration card"), "GUEST REGISTRATION CARD"},
      {"report", nightAudit(hotel), "NIGHT AUDIT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfProbe probe = probePdf(renderPdf(c.doc, header, committedFonts()));
    expectLaidOut(c.doc, header, probe);
    EXPECT_NEAR(must(probe, c.headerTitle).xMax, right, near);
    // The footer starts at the left margin, on the same line as "Page 1 of 1".
    PdfPhrase footer = must(probe, header.footer);
    EXPECT_NEAR(footer.xMin, left, near);
    EXPECT_NEAR(footer.middle(), must(probe, "Page 1 of 1").middle(), 1);
  }
}

TEST(PdfLayout, TheBoardPrintsAFortnightAcrossOneLandscapePage) {
  SampleHotel hotel;
  ASSERT_TRUE(committedFonts());
  const BusinessHeader header = BusinessHeader::fromSettings(hotel.db.settings());
  const BoardIndex index(hotel.definition, hotel.db);
  // The board covers 14 days starting today and must come out in landscape.
  const PrintDoc doc = boardToPrintDoc(hotel.definition, index, hotel.db, hotel.clock.today(), 14, hotel.clock.today());
  ASSERT_TRUE(doc.landscape);
  PdfProbe probe = probePdf(renderPdf(doc, header, committedFonts()));
  // Landscape swaps the page's sides, so the width is 841.89.
  EXPECT_NEAR(probe.pageWidth, pageHeight, 1);
  EXPECT_NEAR(probe.pageHeight, pageWidth, 1);
  EXPECT_EQ(probe.pageCount(), 1);
  // The header and the table reach the right margin of the wide page, not of an upright one.
  EXPECT_NEAR(must(probe, "ROOM BOARD").xMax, pageHeight - 36, near);
  const PdfPhrase lastDay = must(probe, q(doc.itemTables.front().columns.back()));
  // The last day's column ends past 595.28, so the table spans the wide page while staying inside
  // its right margin of 805.89.
  EXPECT_GT(lastDay.xMax, pageWidth);
  EXPECT_LT(lastDay.xMax, pageHeight - 36 + near);
  must(probe, "Page 1 of 1");
}

TEST(PdfLayout, HeaderAndFooterShowOnlyTheSettingsThatAreSet) {
  SampleHotel hotel;
  const PrintDoc doc = hotel.document("Registration card");
  struct Case {
    const char* name;
    Json settings;
    QStringList headerLines;  // the left column, top to bottom
    QStringList footerLine;
  };
  // An empty settings object shows "Your business name" and only the page line. Values stored as
  // JSON numbers print as their digits, and a footer text comes before the page words on the same
  // line.
  const Case cases[] = {
      {"nothing set", Json::object(), {"Your business name"}, {"Page", "1", "of", "1"}},
      {"everything set", sampleSettings(),
       {"Harbour View Guesthouse", "14 Marine Drive, Karachi 75600", "+92 21 3555 0101"},
       QString("Thank you for staying with us. Check-out is at 12:00. Page 1 of 1").split(' ')},
      {"phone and footer only", Json{{"phone", "0300 1234567"}, {"footer", "See you soon"}},
       {"Your business name", "0300 1234567"}, {"See", "you", "soon", "Page", "1", "of", "1"}},
      {"numbers stored as numbers", Json{{"business", "Inn"}, {"phone", 2125550101}},
       {"Inn", "2125550101"}, {"Page", "1", "of", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PdfProbe probe = probePdf(renderPdf(doc, BusinessHeader::fromSettings(c.settings), committedFonts()));
    std::vector<PdfPhrase> lines;
    for (const auto& text : c.headerLines) {
      lines.push_back(must(probe, text));
      EXPECT_NEAR(lines.back().xMin, left, near) << text.toStdString();
    }
    expectStacked(lines);
    // Nothing else sits in the left column between the last header line and the body.
    const double bodyTop = must(probe, "Name").yMin;
    for (const auto& w : probe.words)
      if (w.xMax < pageWidth / 2 && w.yMin > lines.back().yMax && w.yMax < bodyTop)
        ADD_FAILURE() << "unexpected header text " << w.text.toStdString();
    EXPECT_EQ(probe.lineOf(must(probe, "Page 1 of 1")), c.footerLine);
  }
}

TEST(PdfLayout, TableCellsAlignByColumnAndShortRowsLeaveCellsEmpty) {
  PrintDoc doc;
  doc.title = "Stock count";
  PrintTable table;
  table.columns = {"Item", "Note", "Quantity"};
  table.rightAligned = {2};
  const std::string longNote =
      "a note far too long for one line, so the note column takes the width the other columns leave and "
      "wraps inside it instead of running over the quantities or off the page at the right margin";
  // "Beta" has one cell, "Gamma" an empty note, and "Delta" a fourth cell with no column, which
  // must not print.
  table.rows = {{"Alpha", "first", "12"}, {"Beta"}, {"Gamma", "", "7"}, {"Delta", "kept", "1,250", "dropped"},
                {"Epsilon", longNote, "9"}, {"Zeta", "last", "4"}};
  doc.itemTables.push_back(table);
  PdfProbe probe = probePdf(renderPdf(doc, BusinessHeader{}, committedFonts()));

  PdfPhrase item = must(probe, "Item");
  PdfPhrase note = must(probe, "Note");
  PdfPhrase quantity = must(probe, "Quantity");
  // Cells are padded 5 points, so the first column starts at 41 and the right-aligned quantities
  // end at 554.28.
  EXPECT_NEAR(item.xMin, left + 5, near);  // cell padding
  EXPECT_NEAR(quantity.xMax, right - 5, near);
  for (const char* amount : {"12", "7", "1,250", "9", "4"})
    EXPECT_NEAR(must(probe, amount).xMax, quantity.xMax, near) << amount;
  for (const char* text : {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"})
    EXPECT_NEAR(must(probe, text).xMin, item.xMin, near);
  // The long note wraps inside its column: over several lines, clear of the quantities,
  // and the next row starts below its last line.
  const PdfPhrase wrapped = must(probe, "a note far too long");
  const PdfPhrase ending = must(probe, "margin");
  EXPECT_NEAR(wrapped.xMin, note.xMin, near);
  EXPECT_GT(ending.yMin, wrapped.yMax);
  for (const auto& w : probe.words) {
    // Every word within the wrapped note's height must end left of "9", except the Epsilon row's
    // own item and quantity. That keeps the wrap clear of the quantity column.
    if (w.yMin >= wrapped.yMin - 0.5 && w.yMax <= ending.yMax + 0.5 && w.text != "9" && w.text != "Epsilon") {
      EXPECT_LT(w.xMax, must(probe, "9").xMin) << w.text.toStdString();
    }
  }
  EXPECT_GT(must(probe, "Zeta").yMin, ending.yMax);
  for (const char* text : {"first", "kept"}) EXPECT_NEAR(must(probe, text).xMin, note.xMin, near);
  // lineOf gives the words on a phrase's line. Beta's missing cells leave it alone on its line,
  // and Gamma's empty note leaves "Gamma 7".
  EXPECT_EQ(probe.lineOf(must(probe, "Beta")), QStringList{"Beta"});
  EXPECT_EQ(probe.lineOf(must(probe, "Gamma")), (QStringList{"Gamma", "7"}));
  EXPECT_FALSE(probe.first("dropped"));
  // Rows keep their order down the page.
  EXPECT_LT(must(probe, "Alpha").yMax, must(probe, "Beta").yMin);
  EXPECT_LT(must(probe, "Beta").yMax, must(probe, "Gamma").yMin);
  EXPECT_LT(must(probe, "Gamma").yMax, must(probe, "Delta").yMin);
}

TEST(PdfLayout, ALongFolioRepeatsHeaderAndPaymentsHeadingOnTheNextPage) {
  SampleHotel hotel;
  const Record& booking = hotel.booking("BKG-0001");
  // Receipt numbers start with "RCT-". With the booking's existing payment, the payments table is
  // expected to hold 46 rows.
  for (int i = 0; i < 45; ++i)
    hotel.db.insert("payments", Json{{"booking", booking.id}, {"date", "2025-03-09"}, {"amount", 100}, {"method", "Cash"}},
                    std::string("RCT-"));
  const PrintDoc doc = hotel.document("Guest folio / invoice");
  const auto& payments = doc.itemTables.at(1);
  ASSERT_EQ(payments.rows.size(), 46u);
  PdfProbe probe = probePdf(renderPdf(doc, BusinessHeader::fromSettings(hotel.db.settings()), committedFonts()));

  ASSERT_EQ(probe.pageCount(), 2);
  // Both pages repeat the business name and the right-aligned title, and show "Page n of 2".
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    must(probe, "Harbour View Guesthouse", page);
    EXPECT_NEAR(must(probe, "GUEST FOLIO", page).xMax, right, near);
    must(probe, QString("Page %1 of 2").arg(page), page);
  }
  // Every payment is printed once, and page 2 opens with the payments heading row.
  const PdfPhrase heading = must(probe, "Receipt", 2);
  EXPECT_EQ(probe.lineOf(heading), (QStringList{"Receipt", "Date", "Method", "Amount"}));
  int onSecondPage = 0;
  // Each receipt number must appear exactly once across both pages. Those on page 2 must lie below
  // the repeated heading row, and only part of the 46 rows may move there.
  for (const auto& row : payments.rows) {
    auto found = probe.find(q(row[0]));
    ASSERT_EQ(found.size(), 1u) << row[0];
    if (found[0].page == 2) {
      ++onSecondPage;
      EXPECT_GT(found[0].yMin, heading.yMax);
    }
  }
  EXPECT_GT(onSecondPage, 0);
  EXPECT_LT(onSecondPage, 46);
  // The totals follow onto page 2 with the payments, while the charges table stays on page 1.
  EXPECT_TRUE(probe.first("Balance due", 2));
  EXPECT_FALSE(probe.first("Charges", 2));
}

TEST(PdfLayout, AnArabicGuestNamePrintsAsArabicTextInTheFallbackFace) {
  SampleHotel hotel;
  const Record& booking = hotel.booking("BKG-0001");
  Record guest = *hotel.db.recordById("guests", readText(booking, "guest"));
  const std::string name = "ليلى حداد";
  guest.fields["name"] = name;
  guest.fields["address"] = "شارع الملك فهد، الرياض";
  // upsert replaces the guest's name and address with Arabic text, which both documents then
  // print.
  hotel.db.upsert(guest);
  const BusinessHeader header = BusinessHeader::fromSettings(hotel.db.settings());

  for (const char* document : {"Guest folio / invoice", "Registration card"}) {
    SCOPED_TRACE(document);
    PdfProbe probe = probePdf(renderPdf(hotel.document(document), header, committedFonts()));
    // The name is searched for in NFKC form within the text of all pages joined together.
    EXPECT_TRUE(probe.pages.join("").contains(q(name).normalized(QString::NormalizationForm_KC)))
        << probe.pages.join("").toStdString();
    EXPECT_TRUE(probe.hasFont("NotoNaskhArabic-Regular"));
  }
}

TEST(PdfLayout, FontsThatCannotBeLoadedFallBackAndAreTriedAgainNextTime) {
  SampleHotel hotel;
  const PrintDoc doc = hotel.document("Guest folio / invoice");
  const BusinessHeader header = BusinessHeader::fromSettings(hotel.db.settings());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  DocumentFonts fonts(dir.path().toStdString());
  const QString source = LODGERA_SOURCE_DIR "/assets/fonts/";

  // Only the fallback face present: the set is incomplete, so the built-in font prints.
  ASSERT_TRUE(QFile::copy(source + "NotoNaskhArabic-Regular.ttf", dir.filePath("NotoNaskhArabic-Regular.ttf")));
  // A folder without both Public Sans faces makes load return an empty result. renderPdf still
  // prints with it, using a built-in font.
  auto none = fonts.load();
  EXPECT_FALSE(none);
  PdfProbe fallback = probePdf(renderPdf(doc, header, none));
  must(fallback, "GUEST FOLIO");
  must(fallback, "Page 1 of 1");
  EXPECT_FALSE(fallback.hasFont("PublicSans-Regular"));

  for (const char* file : {"PublicSans-Regular.ttf", "PublicSans-Bold.ttf"})
    ASSERT_TRUE(QFile::copy(source + file, dir.filePath(file)));
  // The same DocumentFonts object is asked again after the files arrive, and this time it loads.
  // Text uses "Public Sans" and the fallback uses "Noto Naskh Arabic".
  auto loaded = fonts.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->text, "Public Sans");
  EXPECT_EQ(loaded->fallback, "Noto Naskh Arabic");
  EXPECT_TRUE(probePdf(renderPdf(doc, header, loaded)).hasFont("PublicSans-Regular"));

  // Once loaded, the set stays, even when the files go away.
  QDir(dir.path()).removeRecursively();
  EXPECT_TRUE(fonts.load());
}

}  // namespace
