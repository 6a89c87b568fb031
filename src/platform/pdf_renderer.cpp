/*
 * Lays out a PrintDoc on A4 pages and paints it onto a paged device, either a printer or an
 * in-memory PDF. DocumentComposer builds the header once, measures the footer to learn where the
 * body must stop, then flows the details, item tables, totals, note and signatures down a Flow
 * that opens new pages as needed, recording each piece as an Op in points. Painting happens only
 * after every page is known, so each footer can say "Page i of n". Composer lays text out against
 * the target device and converts points to device pixels; columnWidths and baselineOffsets are the
 * shared layout rules.
 */
#include "platform/pdf_renderer.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "text/trim.h"

namespace lodgera {

namespace {

// Every length below is in points; the painter works in device pixels (dpi / 72 per point),
// because a painter scaled down to points would round font sizes.
// A4's sides; a landscape document swaps them.
constexpr double a4Short = 595.275590551181;
constexpr double a4Long = 841.8897637795275;
constexpr double marginLeft = 36;
constexpr double marginTop = 36;
constexpr double marginRight = 36;
constexpr double marginBottom = 30;
// A width no line reaches, so a text laid out at it never breaks; naturalWidth relies on this.
constexpr double unbounded = 100000;

// Detail labels get this width and their values start at it.
constexpr double labelColumn = 120;
constexpr double cellPadX = 5;
constexpr double cellPadY = 4;
// The totals box sits flush with the right margin at this width.
constexpr double totalsWidth = 240;
constexpr double totalsPad = 8;
constexpr double signatureWidth = 150;

const QColor accent(0x0B, 0x6E, 0x99);
const QColor muted(0x66, 0x70, 0x85);
const QColor rule(0xD0, 0xD8, 0xE2);
const QColor ink(Qt::black);
const QColor white(Qt::white);

struct Style {
  double size;
  bool bold;
  QColor colour;
};

const Style businessStyle{16, true, ink};
const Style headerLineStyle{9, false, muted};
const Style titleStyle{13, true, accent};
const Style subtitleStyle{10, false, ink};
const Style dateStyle{9, false, muted};
const Style footerStyle{8, false, muted};
const Style detailLabelStyle{10, false, muted};
const Style detailValueStyle{10, false, ink};
const Style tableTitleStyle{11, true, accent};
const Style headingStyle{9, true, white};
const Style cellStyle{9, false, ink};
const Style totalLabelStyle{10, false, ink};
const Style totalValueStyle{10, true, ink};
const Style noteStyle{9, false, muted};
const Style signatureStyle{9, false, muted};

// A laid-out piece of text: lines broken to `width`, aligned inside it.
struct Text {
  // Shared so that copies of a Text, such as the footer text placed on every page, draw the same
  // laid-out lines.
  std::shared_ptr<QTextLayout> layout;
  QColor colour;
  double natural = 0;  // the widest line
  double height = 0;
  double ascent = 0;  // of the first line: where its baseline sits below the top
};

// Texts side by side share the first baseline, even when one of them holds Arabic script,
// whose face stands taller than Public Sans. Returns each text's offset from the top.
std::vector<double> baselineOffsets(const std::vector<const Text*>& texts, double* height) {
  // Example: ascents 10 and 14, heights 13 and 18 give a baseline of 14, offsets 4 and 0, and a
  // height of max(4+13, 0+18) = 18.
  double baseline = 0;
  for (auto* t : texts) baseline = std::max(baseline, t->ascent);
  std::vector<double> offsets;
  *height = 0;
  for (auto* t : texts) {
    offsets.push_back(baseline - t->ascent);
    *height = std::max(*height, offsets.back() + t->height);
  }
  return offsets;
}

// One recorded drawing step; a box uses colour for its border and a fill for its area.
struct Op {
  enum class Kind { text, fill, box };
  Kind kind;
  QRectF rect;  // points; a text uses only the top-left corner
  Text text;
  QColor colour;
};

using Page = std::vector<Op>;

class Composer {
 public:
  // Pixels per point come from the device's logical dpi: at 1200 dpi, 1200 / 72 ≈ 16.67.
  Composer(const QPaintDevice& device, const std::optional<FontFamilies>& fonts)
      : device_(device), kx_(device.logicalDpiX() / 72.0), ky_(device.logicalDpiY() / 72.0), fonts_(fonts) {}

  double kx() const { return kx_; }
  double ky() const { return ky_; }

  QFont font(const Style& style) const {
    QFont f;
    if (fonts_) f.setFamilies({fonts_->text, fonts_->fallback});
    f.setPointSizeF(style.size);
    f.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    f.setKerning(true);
    return f;
  }

  // Widths arrive in points and are scaled by kx for the line widths; line positions accumulate in
  // pixels and are divided by ky at the end, so height and ascent come back in points.
  Text text(const QString& s, const Style& style, double width, Qt::Alignment align = Qt::AlignLeft,
            bool wrap = true) const {
    Text t;
    t.colour = style.colour;
    t.layout = std::make_shared<QTextLayout>(s, font(style), &device_);
    QTextOption option(align);
    // The documents are English: a name in Arabic script is reordered inside the line but
    // the line itself still runs left to right.
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    t.layout->setTextOption(option);
    t.layout->beginLayout();
    double y = 0;
    for (;;) {
      QTextLine line = t.layout->createLine();
      if (!line.isValid()) break;
      line.setLineWidth(width * kx_);
      line.setPosition(QPointF(0, y));
      if (y == 0) t.ascent = line.ascent() / ky_;
      y += line.height();
      t.natural = std::max(t.natural, line.naturalTextWidth() / kx_);
    }
    t.layout->endLayout();
    t.height = y / ky_;
    return t;
  }

  // Laid out unwrapped at an unbounded width, the widest line is the text's natural width.
  double naturalWidth(const QString& s, const Style& style) const {
    return text(s, style, unbounded, Qt::AlignLeft, false).natural;
  }

 private:
  const QPaintDevice& device_;
  double kx_;
  double ky_;
  std::optional<FontFamilies> fonts_;
};

// A text needs only its top-left corner, so the rectangle has no size.
Op textOp(double x, double y, Text t) { return Op{Op::Kind::text, QRectF(x, y, 0, 0), std::move(t), {}}; }
Op fillOp(QRectF rect, QColor colour) { return Op{Op::Kind::fill, rect, {}, colour}; }

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString trimmedQs(std::string_view s) { return QString::fromUtf8(trimWhiteSpace(s)); }

// The body flows down the pages between the header and the footer.
class Flow {
 public:
  // A flow starts with one empty page, its cursor at the body's top.
  Flow(double top, double bottom) : top_(top), bottom_(bottom), y_(top) { pages_.emplace_back(); }

  double y() const { return y_; }
  bool atTop() const { return y_ <= top_; }
  bool fits(double height) const { return y_ + height <= bottom_; }
  // Where a block of `height`, `gap` below the preceding one, starts: on this page when it
  // fits, else at the top of the next (a block taller than a page starts there anyway).
  double place(double gap, double height) {
    // At the top of a page no gap is added and the block goes here even when taller than the page.
    if (atTop()) return y_;
    // Example: y 700, bottom 780, gap 12, height 80 gives 792 > 780, so the block starts a new
    // page without the gap.
    if (!fits(gap + height)) {
      newPage();
      return y_;
    }
    y_ += gap;
    return y_;
  }
  // place only finds the start; callers advance past the block once they have added it.
  void advance(double height) { y_ += height; }
  void newPage() {
    pages_.emplace_back();
    y_ = top_;
  }
  void add(Op op) { pages_.back().push_back(std::move(op)); }
  std::vector<Page>& pages() { return pages_; }

 private:
  double top_;
  double bottom_;
  double y_;
  std::vector<Page> pages_;
};

// Columns keep their natural width when everything fits; the spare width goes to the
// left-aligned (text) columns so amounts sit at the right edge. When the natural widths
// are too wide, narrow columns keep theirs and the wide ones share the rest and wrap.
std::vector<double> columnWidths(const std::vector<double>& natural, const std::set<int>& rightAligned,
                                 double textWidth) {
  // Example: natural {100, 60}, column 1 right-aligned, width 523.28: spare 363.28, air min(24,
  // 181.64) = 24 makes column 1 84, and column 0 takes the remaining 339.28 to reach 439.28.
  const std::size_t n = natural.size();
  std::vector<double> widths = natural;
  double total = std::accumulate(natural.begin(), natural.end(), 0.0);
  if (total <= textWidth) {
    double spare = textWidth - total;
    std::vector<std::size_t> growing;
    for (std::size_t c = 0; c < n; ++c)
      if (!rightAligned.count(static_cast<int>(c))) growing.push_back(c);
    // When every column is right-aligned, all of them share the spare width and none gets air.
    if (growing.empty()) {
      for (std::size_t c = 0; c < n; ++c) growing.push_back(c);
    } else {
      // A little air between neighbouring amounts, so "Rs 40,200 Rs 18,000" reads as two.
      const double air = std::min(24.0, spare / static_cast<double>(n));
      for (int c : rightAligned) {
        // Indices outside the columns are ignored.
        if (c < 0 || static_cast<std::size_t>(c) >= n) continue;
        widths[static_cast<std::size_t>(c)] += air;
        spare -= air;
      }
    }
    double base = 0;
    for (auto c : growing) base += natural[c];
    for (auto c : growing)
      widths[c] += spare * (base > 0 ? natural[c] / base : 1.0 / static_cast<double>(growing.size()));
    return widths;
  }
  // Too wide: columns no wider than an equal share of what is left keep their width, repeated
  // until none more qualify. Example: {50, 300, 400} in 523.28: 50 ≤ 174.43 is fixed, then 473.28
  // / 2 = 236.64 fits neither other, so both get 236.64.
  std::vector<bool> fixed(n, false);
  double remaining = textWidth;
  std::size_t flexible = n;
  for (bool changed = true; changed && flexible > 0;) {
    changed = false;
    double share = remaining / static_cast<double>(flexible);
    for (std::size_t c = 0; c < n; ++c) {
      if (!fixed[c] && natural[c] <= share) {
        fixed[c] = true;
        remaining -= natural[c];
        --flexible;
        changed = true;
      }
    }
  }
  for (std::size_t c = 0; c < n; ++c)
    if (!fixed[c]) widths[c] = remaining / static_cast<double>(flexible);
  return widths;
}

class DocumentComposer {
 public:
  // Landscape swaps the A4 sides: the text width is 595.28 - 72 = 523.28 upright or 769.89 turned.
  DocumentComposer(const QPaintDevice& device, const PrintDoc& doc, const BusinessHeader& header,
                   const std::optional<FontFamilies>& fonts)
      : c_(device, fonts),
        doc_(doc),
        header_(header),
        pageHeight_(doc.landscape ? a4Short : a4Long),
        textWidth_((doc.landscape ? a4Long : a4Short) - marginLeft - marginRight) {}

  // The header must run first to set bodyTop_ and the footer to set bodyBottom_, since the Flow is
  // built from both.
  void paint(QPagedPaintDevice& device) {
    composeHeader();
    composeFooterText();
    Flow flow(bodyTop_, bodyBottom_);
    composeDetails(flow);
    for (const auto& table : doc_.itemTables) composeTable(flow, table);
    composeTotals(flow);
    composeNote(flow);
    composeSignatures(flow);

    QPainter painter;
    if (!painter.begin(&device)) throw std::runtime_error("the document could not be drawn");
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& pages = flow.pages();
    const int count = static_cast<int>(pages.size());
    for (int i = 0; i < count; ++i) {
      // The device starts on its first page, so a new page is requested only before the second and
      // later ones.
      if (i > 0) device.newPage();
      for (const auto& op : headerOps_) draw(painter, op);
      for (const auto& op : pages[static_cast<std::size_t>(i)]) draw(painter, op);
      for (const auto& op : footerOps(i + 1, count)) draw(painter, op);
    }
    painter.end();
  }

 private:
  // Ops hold points; each is scaled to device pixels only here.
  void draw(QPainter& painter, const Op& op) const {
    const double kx = c_.kx();
    const double ky = c_.ky();
    QRectF r(op.rect.x() * kx, op.rect.y() * ky, op.rect.width() * kx, op.rect.height() * ky);
    switch (op.kind) {
      case Op::Kind::text:
        painter.setPen(op.text.colour);
        op.text.layout->draw(&painter, r.topLeft());
        break;
      case Op::Kind::fill:
        painter.fillRect(r, op.colour);
        break;
      case Op::Kind::box: {
        // A 1-point border drawn inside the box's edge, corners rounded by 4 points.
        QPen pen(op.colour);
        pen.setWidthF(1 * kx);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen width so the stroke, centred on the path, stays inside the box.
        QRectF inner = r.adjusted(0.5 * kx, 0.5 * ky, -0.5 * kx, -0.5 * ky);
        painter.drawRoundedRect(inner, 4 * kx, 4 * ky);
        break;
      }
    }
  }

  // Business lines on the left, the document's name on the right, the accent rule below.
  void composeHeader() {
    // Trimmed like the job name, so stray spaces neither push the name off the right margin
    // nor turn a blank subtitle into an empty line.
    QString title = trimmedQs(doc_.title).toUpper();
    QString subtitle = trimmedQs(doc_.subtitle);
    QString date = trimmedQs(doc_.dateText);
    // The right column is as wide as the widest of title, subtitle and date.
    double rightWidth = c_.naturalWidth(title, titleStyle);
    if (!subtitle.isEmpty()) rightWidth = std::max(rightWidth, c_.naturalWidth(subtitle, subtitleStyle));
    if (!date.isEmpty()) rightWidth = std::max(rightWidth, c_.naturalWidth(date, dateStyle));
    // One point more than the measured width keeps the line from wrapping on rounding, and the
    // column never takes more than half the text width; the left lines keep a 24-point gap from
    // it.
    rightWidth = std::min(rightWidth + 1, textWidth_ / 2);
    const double leftWidth = textWidth_ - rightWidth - 24;
    const double rightX = marginLeft + textWidth_ - rightWidth;

    double left = marginTop;
    auto addLeft = [&](const QString& s, const Style& style) {
      Text t = c_.text(s, style, leftWidth);
      double h = t.height;
      headerOps_.push_back(textOp(marginLeft, left, std::move(t)));
      left += h;
    };
    // A blank business name prints a placeholder, so the header never starts empty.
    addLeft(header_.business.isEmpty() ? QStringLiteral("Your business name") : header_.business, businessStyle);
    if (!header_.address.isEmpty()) addLeft(header_.address, headerLineStyle);
    if (!header_.phone.isEmpty()) addLeft(header_.phone, headerLineStyle);

    double right = marginTop;
    auto addRight = [&](const QString& s, const Style& style) {
      Text t = c_.text(s, style, rightWidth, Qt::AlignRight);
      double h = t.height;
      headerOps_.push_back(textOp(rightX, right, std::move(t)));
      right += h;
    };
    addRight(title, titleStyle);
    if (!subtitle.isEmpty()) addRight(subtitle, subtitleStyle);
    if (!date.isEmpty()) addRight(date, dateStyle);

    // The accent rule sits 10 points below the taller side, and the body starts 14 points under
    // the 2-point rule.
    double ruleTop = std::max(left, right) + 10;
    headerOps_.push_back(fillOp(QRectF(marginLeft, ruleTop, textWidth_, 2), accent));
    bodyTop_ = ruleTop + 2 + 14;
  }

  void composeFooterText() {
    // Sized for the widest page count a document will reach, so the footer text never
    // runs under the page number.
    pageColumn_ = c_.naturalWidth(QStringLiteral("Page 9999 of 9999"), footerStyle);
    // The footer text wraps in the width left of the page-number column, less a 16-point gap.
    footerText_ = c_.text(header_.footer, footerStyle, textWidth_ - pageColumn_ - 16);
    double pageLine = c_.text(QStringLiteral("Page 1 of 1"), footerStyle, pageColumn_).height;
    // An empty footer still reserves one page-number line.
    footerHeight_ = std::max(header_.footer.isEmpty() ? 0.0 : footerText_.height, pageLine);
    // The body stops 12 points above the footer's top.
    bodyBottom_ = pageHeight_ - marginBottom - footerHeight_ - 12;
  }

  // Built per page, since only the page number changes; every page's footer starts at the same
  // top.
  std::vector<Op> footerOps(int page, int count) const {
    std::vector<Op> ops;
    const double top = pageHeight_ - marginBottom - footerHeight_;
    if (!header_.footer.isEmpty()) ops.push_back(textOp(marginLeft, top, footerText_));
    QString number = QStringLiteral("Page %1 of %2").arg(page).arg(count);
    ops.push_back(textOp(marginLeft + textWidth_ - pageColumn_, top,
                         c_.text(number, footerStyle, pageColumn_, Qt::AlignRight)));
    return ops;
  }

  // Each label and value pair is one block with 2 points above and 2 below, stacked with no gap;
  // the label's width leaves 8 points before the value.
  void composeDetails(Flow& flow) {
    for (const auto& [label, value] : doc_.details) {
      Text l = c_.text(qs(label), detailLabelStyle, labelColumn - 8);
      Text v = c_.text(qs(value), detailValueStyle, textWidth_ - labelColumn);
      double height = 0;
      auto offsets = baselineOffsets({&l, &v}, &height);
      height += 4;
      double y = flow.place(0, height);
      flow.add(textOp(marginLeft, y + 2 + offsets[0], std::move(l)));
      flow.add(textOp(marginLeft + labelColumn, y + 2 + offsets[1], std::move(v)));
      flow.advance(height);
    }
  }

  struct Row {
    std::vector<Text> cells;
    std::vector<double> offsets;
    double height = 0;
  };

  // Every row has exactly columns cells, so cell c always lines up with widths[c].
  Row tableRow(const std::vector<std::string>& texts, std::size_t columns, const std::vector<double>& widths,
               const std::set<int>& rightAligned, const Style& style) const {
    Row row;
    for (std::size_t c = 0; c < columns; ++c) {
      // A row shorter than the headings leaves its last cells empty; extra cells are dropped.
      QString s = c < texts.size() ? qs(texts[c]) : QString();
      Qt::Alignment align = rightAligned.count(static_cast<int>(c)) ? Qt::AlignRight : Qt::AlignLeft;
      row.cells.push_back(c_.text(s, style, widths[c] - 2 * cellPadX, align));
    }
    std::vector<const Text*> laidOut;
    for (const auto& cell : row.cells) laidOut.push_back(&cell);
    row.offsets = baselineOffsets(laidOut, &row.height);
    row.height += 2 * cellPadY;
    return row;
  }

  // The cursor is read here, so the caller must have placed the row already; a heading gets a
  // filled background and a body row gets a half-point rule along its bottom.
  void addRow(Flow& flow, const Row& row, const std::vector<double>& widths, bool heading) const {
    const double y = flow.y();
    if (heading) flow.add(fillOp(QRectF(marginLeft, y, textWidth_, row.height), accent));
    double x = marginLeft;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      flow.add(textOp(x + cellPadX, y + cellPadY + row.offsets[c], row.cells[c]));
      x += widths[c];
    }
    if (!heading) flow.add(fillOp(QRectF(marginLeft, y + row.height - 0.5, textWidth_, 0.5), rule));
    flow.advance(row.height);
  }

  void composeTable(Flow& flow, const PrintTable& table) {
    const std::size_t n = table.columns.size();
    std::optional<Text> title;
    if (table.title && !table.title->empty()) title = c_.text(qs(*table.title), tableTitleStyle, textWidth_);
    if (n == 0) {
      if (title) {
        double y = flow.place(12, title->height);
        flow.add(textOp(marginLeft, y, *title));
        flow.advance(title->height + 4);
      }
      return;
    }

    std::vector<double> natural(n);
    // Natural widths cover the headings and every cell; padding on both sides plus one point keeps
    // the measured text from wrapping.
    for (std::size_t c = 0; c < n; ++c) natural[c] = c_.naturalWidth(qs(table.columns[c]), headingStyle);
    for (const auto& r : table.rows)
      for (std::size_t c = 0; c < n && c < r.size(); ++c)
        natural[c] = std::max(natural[c], c_.naturalWidth(qs(r[c]), cellStyle));
    for (auto& w : natural) w += 2 * cellPadX + 1;
    const std::vector<double> widths = columnWidths(natural, table.rightAligned, textWidth_);

    const Row heading = tableRow(table.columns, n, widths, table.rightAligned, headingStyle);
    std::vector<Row> rows;
    rows.reserve(table.rows.size());
    for (const auto& r : table.rows) rows.push_back(tableRow(r, n, widths, table.rightAligned, cellStyle));

    // The title never stays behind alone: it goes with the heading row and the first row.
    double together = heading.height + (rows.empty() ? 0 : rows.front().height);
    if (title) {
      double y = flow.place(12, title->height + 4 + together);
      flow.add(textOp(marginLeft, y, *title));
      flow.advance(title->height + 4);
    } else {
      // Only a page break matters here; addRow reads the cursor itself.
      flow.place(12, together);
    }
    addRow(flow, heading, widths, true);
    for (const auto& row : rows) {
      // A row that does not fit starts a new page, and the heading row is repeated at its top.
      if (!flow.fits(row.height)) {
        flow.newPage();
        addRow(flow, heading, widths, true);
      }
      addRow(flow, row, widths, false);
    }
  }

  // The box hugs the right margin; each value column is at most half the inner width and the label
  // takes the rest, less 8 points.
  void composeTotals(Flow& flow) {
    if (doc_.totals.empty()) return;
    const double inner = totalsWidth - 2 * totalsPad;
    const double x = marginLeft + textWidth_ - totalsWidth;
    struct Line {
      Text label;
      Text value;
      double valueWidth;
      double labelOffset;
      double valueOffset;
      double height;
    };
    std::vector<Line> lines;
    double height = 2 * totalsPad;
    for (const auto& [label, value] : doc_.totals) {
      double valueWidth = std::min(c_.naturalWidth(qs(value), totalValueStyle) + 1, inner / 2);
      Text v = c_.text(qs(value), totalValueStyle, valueWidth, Qt::AlignRight);
      Text l = c_.text(qs(label), totalLabelStyle, inner - valueWidth - 8);
      double h = 0;
      auto offsets = baselineOffsets({&l, &v}, &h);
      h += 2;
      height += h;
      lines.push_back({std::move(l), std::move(v), valueWidth, offsets[0], offsets[1], h});
    }
    double y = flow.place(12, height);
    flow.add(Op{Op::Kind::box, QRectF(x, y, totalsWidth, height), {}, rule});
    // Lines start one point below the box's padding, inside its 1-point border.
    double lineY = y + totalsPad + 1;
    for (auto& line : lines) {
      flow.add(textOp(x + totalsPad, lineY + line.labelOffset, std::move(line.label)));
      flow.add(textOp(x + totalsWidth - totalsPad - line.valueWidth, lineY + line.valueOffset, std::move(line.value)));
      lineY += line.height;
    }
    flow.advance(height);
  }

  void composeNote(Flow& flow) {
    if (doc_.note.empty()) return;
    Text t = c_.text(qs(doc_.note), noteStyle, textWidth_);
    double y = flow.place(14, t.height);
    double h = t.height;
    flow.add(textOp(marginLeft, y, std::move(t)));
    flow.advance(h);
  }

  void composeSignatures(Flow& flow) {
    if (doc_.signatures.empty()) return;
    const std::size_t n = doc_.signatures.size();
    // Many signatures narrow the blocks rather than overlap them.
    const double width = std::min(signatureWidth, (textWidth_ - 12 * static_cast<double>(n - 1)) / static_cast<double>(n));
    const double step = n > 1 ? (textWidth_ - width) / static_cast<double>(n - 1) : 0;
    std::vector<Text> labels;
    double labelHeight = 0;
    for (const auto& s : doc_.signatures) {
      labels.push_back(c_.text(qs(s), signatureStyle, width, Qt::AlignHCenter));
      labelHeight = std::max(labelHeight, labels.back().height);
    }
    const double height = 0.7 + 4 + labelHeight;
    // The 50-point gap leaves room to sign above the line.
    double y = flow.place(50, height);
    for (std::size_t i = 0; i < n; ++i) {
      double x = marginLeft + step * static_cast<double>(i);
      flow.add(fillOp(QRectF(x, y, width, 0.7), muted));
      flow.add(textOp(x, y + 0.7 + 4, std::move(labels[i])));
    }
    flow.advance(height);
  }

  Composer c_;
  const PrintDoc& doc_;
  const BusinessHeader& header_;
  std::vector<Op> headerOps_;
  Text footerText_;
  double pageColumn_ = 0;
  double footerHeight_ = 0;
  double bodyTop_ = 0;
  double bodyBottom_ = 0;
  double pageHeight_;
  double textWidth_;
};

// A settings value that is not an object, or a missing key, gives an empty string.
QString settingText(const Json& settings, const char* key) {
  if (!settings.is_object()) return {};
  auto it = settings.find(key);
  if (it == settings.end()) return {};
  return QString::fromStdString(valueText(*it));
}

}  // namespace

BusinessHeader BusinessHeader::fromSettings(const Json& settings) {
  return BusinessHeader{settingText(settings, "business"), settingText(settings, "address"),
                        settingText(settings, "phone"), settingText(settings, "footer")};
}

// Joined with a space, then trimmed, so an empty subtitle leaves no trailing space.
QString printJobName(const PrintDoc& doc) { return trimmedQs(doc.title + ' ' + doc.subtitle); }

void paintDocument(QPagedPaintDevice& device, const PrintDoc& doc, const BusinessHeader& header,
                   const std::optional<FontFamilies>& fonts) {
  // A printer arrives upright whatever the document: turn it before anything is measured,
  // keeping its margins and mode; a device already turned right is left alone.
  const auto orientation = doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
  // A device already turned the right way keeps its page layout untouched.
  if (device.pageLayout().orientation() != orientation) {
    QPageLayout layout = device.pageLayout();
    layout.setOrientation(orientation);
    device.setPageLayout(layout);
  }
  DocumentComposer(device, doc, header, fonts).paint(device);
}

QByteArray renderPdf(const PrintDoc& doc, const BusinessHeader& header, const std::optional<FontFamilies>& fonts) {
  QByteArray bytes;
  {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    // At 1200 dpi a point is about 16.67 device pixels, so fonts and rules are sized finely.
    writer.setResolution(1200);
    // Exactly A4 in points, with no margins of its own, so only the composer's margins apply.
    writer.setPageLayout(QPageLayout(QPageSize(QSizeF(a4Short, a4Long), QPageSize::Point, QString(),
                                               QPageSize::ExactMatch),
                                     doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                     QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setTitle(qs(doc.title));
    writer.setCreator(QStringLiteral("Lodgera"));
    // The writer and buffer live in this inner block, so both are gone before bytes is returned.
    paintDocument(writer, doc, header, fonts);
  }
  return bytes;
}

}  // namespace lodgera
