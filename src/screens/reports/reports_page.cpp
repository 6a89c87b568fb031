/*
 * Builds two report screens: a scrolling list of cards, one for each report in the controller's
 * definition, and a page for one report. A card's click or key press runs a closure that pushes a
 * ReportPage for that report's index onto the shell. ReportPage computes its table once, in its
 * constructor. It fills a read-only QTableWidget with formatted text and passes that same table to
 * printing and CSV export, so both use the data computed when the page opened. The page holds
 * references to the controller, the dialogs and the report definition, so these must outlive it.
 */
#include "screens/reports/reports_page.h"

#include <QDate>
#include <algorithm>
#include <QApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QLocale>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "session/app_controller.h"
#include "core/translator.h"
#include "documents/report_document.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "session/session.h"
#include "session/transfer_flows.h"

namespace lodgera {

namespace {

// A card that acts as a button: click or Enter opens it.
class ReportCard : public QFrame {
 public:
  ReportCard(const ReportDef& report, std::function<void()> open, QWidget* parent) : QFrame(parent), open_(std::move(open)) {
    setObjectName("card");
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(qtr(report.title));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(16, 12, 12, 12);
    l->addWidget(new IconLabel("bar_chart", 26, Theme::brand(), this));
    auto* texts = new QVBoxLayout;
    auto* title = new QLabel(qtr(report.title), this);
    title->setStyleSheet("font-weight: 700; font-size: 15px;");
    texts->addWidget(title);
    texts->addWidget(makeMutedLabel(qtr(report.description), this));
    l->addLayout(texts, 1);
    // The trailing arrow points toward the end of the reading direction. The direction is read
    // once, here, so a later change of layout direction does not swap the icon.
    l->addWidget(new IconLabel(layoutDirection() == Qt::RightToLeft ? "arrow_back" : "chevron_right", 22, Theme::muted(), this));
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    // Opens only when the release lands inside the card, so pressing and then dragging off the
    // card does nothing.
    if (rect().contains(e->position().toPoint())) open_();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Return, keypad Enter and Space open the card. Every other key goes to QFrame, so keyboard
    // focus movement keeps working.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) open_();
    else QFrame::keyPressEvent(e);
  }

 private:
  std::function<void()> open_;
};
// The side padding of a heading (the style sheet's header section).
constexpr int kHeadingPadding = 10;

// Cells take the same side padding as their headings, so a value stands right under its
// heading: flush left, flush right or centred alike.
class HeadingAlignedCells : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem inset(option);
    // Insets the cell only by the part of the heading padding that the style does not already
    // leave. For example, a style margin of 2 gives a pad of 8, so the text starts 10 px in, like
    // its heading. The pad is clamped at 0 when the style's own margin is wider.
    const int pad = std::max(0, kHeadingPadding - textMargin(option));
    inset.rect.adjust(pad, 0, -pad, 0);
    QStyledItemDelegate::paint(painter, inset, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int pad = std::max(0, kHeadingPadding - textMargin(option));
    // Both side pads are added to the width hint, so resizeColumnsToContents leaves room for the
    // inset text instead of cutting it short.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * pad, 0);
  }

 private:
  // What the style already leaves between a cell's edge and its text.
  static int textMargin(const QStyleOptionViewItem& option) {
    // Uses the view's own style when the option names a widget, else the application style.
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, &option, option.widget) + 1;
  }
};

}  // namespace

ReportsPage::ReportsPage(Session& session, QWidget* parent) : QScrollArea(parent) {
  AppController& controller = session.controller();
  setObjectName("page");
  setWidgetResizable(true);
  auto* content = new QWidget;
  content->setObjectName("page");
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 16, 24, 24);
  keepReadableWidth(content, column, kWideContentWidth);
  column->setSpacing(10);
  auto* title = new QLabel(qtr("Reports"), content);
  title->setObjectName("title");
  column->addWidget(title);
  const auto& reports = controller.definition().reports;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    // The closure captures the index rather than the report, and ReportPage looks the report up
    // again. It captures session by reference, so the session must outlive the card. Outside a
    // shell, AppShell::of gives null and the click does nothing.
    column->addWidget(new ReportCard(reports[i], [this, &session, i] {
      if (auto* shell = AppShell::of(this)) shell->pushPage(new ReportPage(session, i));
    }, content));
  }
  column->addStretch();
  setWidget(content);
}

// report_ refers into the definition's reports vector. An index out of range makes .at throw
// before the page is built.
ReportPage::ReportPage(Session& session, std::size_t reportIndex, QWidget* parent)
    : QWidget(parent),
      controller_(session.controller()),
      dialogs_(session.dialogs()),
      report_(controller_.definition().reports.at(reportIndex)) {
  setObjectName("page");
  // A report with no build function gets an empty table and shows the "Nothing to show yet." line.
  table_ = report_.build ? report_.build(controller_.database()) : ReportTable{};
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  PageBar pageBar = makePageBar(this, "back", qtr("Back"), qtr(report_.title));
  QFrame* bar = pageBar.frame;
  QHBoxLayout* bl = pageBar.layout;
  connect(pageBar.leading, &QToolButton::clicked, this, [this] {
    if (auto* shell = AppShell::of(this)) shell->popPage();
  });
  auto* printButton = makeButton(qtr("Print or save PDF"), "print", ButtonKind::text, bar);
  connect(printButton, &QPushButton::clicked, this, [this] { print(); });
  bl->addWidget(printButton);
  auto* exportButton = makeButton(qtr("Export CSV"), "download", ButtonKind::text, bar);
  connect(exportButton, &QPushButton::clicked, this, [this] { exportCsv(); });
  bl->addWidget(exportButton);
  outer->addWidget(bar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 16, 24, 24);
  keepReadableWidth(body, column, kWideContentWidth);
  column->setSpacing(12);
  column->addWidget(makeMutedLabel(qtr(report_.description), body));
  // With no rows, view_ is never created, so tableView() returns null.
  if (table_.rows.empty()) {
    column->addWidget(makeMutedLabel(qtr("Nothing to show yet."), body));
    column->addStretch();
  } else {
    auto* card = makeCard(body);
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(1, 1, 1, 1);
    int columns = static_cast<int>(table_.columns.size());
    view_ = new QTableWidget(static_cast<int>(table_.rows.size()), columns, card);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setShowGrid(false);
    view_->verticalHeader()->hide();
    view_->horizontalHeader()->setFixedHeight(42);
    view_->verticalHeader()->setDefaultSectionSize(40);
    view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setObjectName("reportTable");
    view_->setItemDelegate(new HeadingAlignedCells(view_));
    MoneyFormat format = controller_.moneyFormat();
    for (int c = 0; c < columns; ++c) {
      // A heading stands where its values stand: numbers right, short codes centred.
      const Qt::Alignment align = (table_.isNumericColumn(c)       ? Qt::AlignRight
                                   : table_.centredColumns.count(c) ? Qt::AlignHCenter
                                                                    : Qt::AlignLeft) |
                                  Qt::AlignVCenter;
      // Looked up once per column and reused for every row below.
      const bool months = table_.monthColumns.count(c) != 0;
      auto* header = new QTableWidgetItem(qtr(table_.columns[static_cast<std::size_t>(c)]));
      header->setTextAlignment(align);
      view_->setHorizontalHeaderItem(c, header);
      bool money = table_.moneyColumns.count(c) != 0;
      for (int r = 0; r < static_cast<int>(table_.rows.size()); ++r) {
        const auto& row = table_.rows[static_cast<std::size_t>(r)];
        QString text;
        // A row shorter than the column list leaves its trailing cells empty instead of reading
        // past its end.
        if (c < static_cast<int>(row.size())) {
          const CellValue& cell = row[static_cast<std::size_t>(c)];
          const auto* stored = std::get_if<std::string>(&cell);
          // A month is parsed only in a month column and only from a stored string. Any other
          // cell, or text that does not parse as a month, falls back to computedValueText, which
          // applies the money format in money columns.
          const auto month = months && stored ? monthOfText(*stored) : std::nullopt;
          // The month's short name in the language of the program ("Dec 2026", "Dez. 2026").
          text = month ? QLocale().toString(QDate(static_cast<int>(month->year()),
                                                  static_cast<int>(static_cast<unsigned>(month->month())), 1),
                                            QStringLiteral("MMM yyyy"))
                       : QString::fromStdString(computedValueText(cell, money, format));
        }
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(align);
        view_->setItem(r, c, item);
      }
    }
    view_->resizeColumnsToContents();
    // Adds 24 px to each fitted width for breathing room. The last column then stretches to take
    // any width left over.
    for (int c = 0; c < columns; ++c) view_->setColumnWidth(c, view_->columnWidth(c) + 24);
    view_->horizontalHeader()->setStretchLastSection(true);
    cl->addWidget(view_);
    column->addWidget(card, 1);
  }
  outer->addWidget(body, 1);
}

QCoro::Task<> ReportPage::print() {
  // The page can be destroyed while the print awaits. The guarded pointer lets the failure path
  // see whether the page still exists.
  QPointer<ReportPage> alive(this);
  // The document is built before the await from the table computed when the page opened, dated
  // with the controller clock's today.
  PrintDoc doc = reportToPrintDoc(report_.title, table_, controller_.moneyFormat(), controller_.clock().today());
  try {
    co_await controller_.printDocument(std::move(doc));
  } catch (const std::exception& e) {
    reportFailure(alive, e, kCouldNotPrint);
  }
}

QCoro::Task<> ReportPage::exportCsv() {
  QPointer<ReportPage> alive(this);
  try {
    // The page is passed along with the dialogs, the report and the computed table, so the CSV
    // matches the table on screen.
    co_await exportReportCsv(dialogs_, report_, table_, this);
  } catch (const std::exception& e) {
    reportFailure(alive, e, kCouldNotSave);
  }
}

}  // namespace lodgera
