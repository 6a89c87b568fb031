/*
 * Builds the dashboard scroll page from the app definition: a welcome card on a first run, a grid
 * of figure tiles, chart cards and short record lists, each computed from the controller's
 * database. On every change signal from the controller, rebuild clears the whole column and builds
 * it again. It first empties the cached tile and chart pointers, so the grid code never reaches
 * removed widgets. Tiles and charts sit in grids whose column counts follow the viewport width.
 * resizeEvent recomputes those counts and replaces a grid's layout only when its count changes. A
 * helper can also report the time until the first dashboard frame and then quit, for a start-up
 * measurement.
 */
#include "screens/dashboard/dashboard_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#ifdef __linux__
#include <time.h>
#include <unistd.h>
#endif

#include "core/record_database.h"
#include "session/app_controller.h"
#include "core/translator.h"
#include "screens/shell/app_shell.h"
#include "screens/dashboard/chart_view.h"
#include "screens/widgets/failure_report.h"
#include "screens/widgets/flow_layout.h"
#include "screens/lists/record_list.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"

namespace lodgera {

namespace {

// How long ago the process started, in milliseconds, from the start time the kernel keeps for
// it (in clock ticks since boot); nothing where that cannot be read.
std::optional<double> msSinceProcessStart() {
#ifdef __linux__
  // Reads the whole stat line into a string; if the file cannot be read, the string is empty and
  // the ')' search returns nothing.
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces; the fields after it are plain numbers
  // from field 3 on, the start time being field 22.
  auto close = stat.rfind(')');
  // The last ')' is used because the command name itself may contain parentheses.
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Skips fields 3 to 21, leaving the stream at field 22; if the line ends early, the next read
  // fails and nothing is returned.
  for (int i = 3; i < 22 && fields >> field; ++i) {}
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  timespec now{};
  // The kernel's start time is counted from boot, so the current time is read from the boot clock
  // for the same base.
  if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  const double nowMs = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  // For example, 12000 ticks at 100 ticks per second is 120000 ms after boot; with the boot clock
  // at 120250 ms, the result is 250 ms.
  return nowMs - static_cast<double>(ticks) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
#else
  // Without a reading, the report line is not printed, but the program still exits after the first
  // frame.
  return std::nullopt;
#endif
}

// For the start-up benchmark, with LODGERA_REPORT_FIRST_DASHBOARD set: once the first dashboard
// has been painted, prints "first dashboard frame: <ms> ms after process start" and ends the
// program. The report is queued, so the frame is painted in full before the clock is read.
class FirstDashboardFrame : public QObject {
 public:
  using QObject::QObject;

  static void watch(QWidget* content) {
    // The variable is read once per process; setting the flag false after the first call makes
    // every later dashboard skip the watch.
    static bool wanted = qEnvironmentVariableIsSet("LODGERA_REPORT_FIRST_DASHBOARD");
    if (!wanted) return;
    wanted = false;  // the first dashboard only
    // The filter is a child of the content widget, so it is destroyed along with the content.
    content->installEventFilter(new FirstDashboardFrame(content));
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // reported_ stops later paints from queuing a second report.
    if (event->type() == QEvent::Paint && !reported_) {
      reported_ = true;
      // A zero-delay timer runs only after the current paint event has returned, so the clock is
      // read once the frame is drawn.
      QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (auto ms = msSinceProcessStart()) std::printf("first dashboard frame: %.1f ms after process start\n", *ms);
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    // The filter never consumes the event, so painting goes on as usual.
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

// The figure shrinks to fit its tile, never grows.
class FigureLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    QFont f = font();
    // Each resize starts again at 26 px and steps down one pixel while the text is wider than the
    // label, stopping at 10; a label that widens again grows back, up to 26.
    f.setPixelSize(26);
    while (f.pixelSize() > 10 && QFontMetrics(f).horizontalAdvance(text()) > width()) f.setPixelSize(f.pixelSize() - 1);
    setFont(f);
  }
};
}  // namespace

DashboardPage::DashboardPage(AppController& controller, std::function<void(int)> selectDestination, QWidget* parent)
    : QScrollArea(parent), controller_(controller), selectDestination_(std::move(selectDestination)) {
  setObjectName("page");
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  content_ = new QWidget;
  content_->setObjectName("page");
  column_ = new QVBoxLayout(content_);
  column_->setContentsMargins(24, 20, 24, 24);
  keepReadableWidth(content_, column_, kWideContentWidth);
  column_->setSpacing(12);
  setWidget(content_);
  // Every controller change rebuilds the whole page, not just the affected part.
  connect(&controller_, &AppController::changed, this, &DashboardPage::rebuild);
  rebuild();
  // Called after the first rebuild, so the watched content already holds the first dashboard when
  // it paints.
  FirstDashboardFrame::watch(content_);
}

int DashboardPage::tileColumns(int availableWidth, int tileCount) {
  // At 700 px or less, two columns. Wider, four columns when the tile count divides by 4 so every
  // row is full, else three: 8 tiles give 4 columns, and 5 tiles give 3 columns with a short
  // second row.
  if (availableWidth <= 700) return 2;
  return tileCount % 4 == 0 ? 4 : 3;
}

QCoro::Task<> DashboardPage::addSampleData() {
  // Becomes null if the page is destroyed during the wait; reportFailure receives it in whatever
  // state it is in then.
  QPointer<DashboardPage> alive(this);
  try {
    co_await controller_.addSampleData();
  } catch (const std::exception& e) {
    reportFailure(alive, e, kCouldNotSave);
  }
}

void DashboardPage::rebuild() {
  // The widgets that tiles_, the hosts and the chart vectors point to go away with the layout, so
  // those are reset right after.
  clearLayout(column_);
  tiles_.clear();
  tilesHost_ = nullptr;
  chartsHost_ = nullptr;
  chartCards_.clear();
  charts_.clear();
  const auto& def = controller_.definition();

  if (controller_.isFirstRun()) {
    auto* welcome = makeCard(content_);
    auto* wl = new QVBoxLayout(welcome);
    wl->setContentsMargins(24, 8, 24, 24);
    wl->addWidget(new EmptyState(def.icon, qtr("Welcome to {name}", {{"name", def.name}}), qtr(def.tagline), welcome));
    auto* buttons = new QWidget(welcome);
    auto* flow = new FlowLayout(buttons, 0, 12, 12);
    flow->setCentered(true);
    auto* own = makeButton(qtr("Start with my own records"), "add", ButtonKind::filled, buttons);
    own->setObjectName("filled");
    own->setAccessibleName("startOwn");
    // The callback from the constructor receives destination index 1.
    connect(own, &QPushButton::clicked, this, [this] { selectDestination_(1); });
    auto* sample = makeButton(qtr("Try with sample data"), "auto_awesome", ButtonKind::outlined, buttons);
    sample->setAccessibleName("trySample");
    // The returned task is dropped; addSampleData reports its own failures.
    connect(sample, &QPushButton::clicked, this, [this] { addSampleData(); });
    flow->addWidget(own);
    flow->addWidget(sample);
    wl->addWidget(buttons);
    column_->addWidget(welcome);
  }

  if (!def.tiles.empty()) {
    tilesHost_ = new QWidget(content_);
    MoneyFormat format = controller_.moneyFormat();
    for (const auto& tile : def.tiles) {
      auto* card = makeCard(tilesHost_);
      card->setObjectName("card");
      card->setProperty("tile", true);
      auto* tl = new QVBoxLayout(card);
      tl->setContentsMargins(16, 14, 16, 14);
      auto* label = makeMutedLabel(qtr(tile.label), card);
      // Limits the label to two lines of text plus 4 px, so a long label cannot make its tile
      // taller than that.
      label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 4);
      tl->addWidget(label);
      // A tile without a compute function shows empty text.
      auto* value = new FigureLabel(QString::fromStdString(tile.compute ? tile.compute(controller_.database(), format) : ""), card);
      value->setObjectName("tileValue");
      QFont f = value->font();
      f.setPixelSize(26);
      f.setBold(true);
      value->setFont(f);
      if (tile.colour) value->setStyleSheet(QString("color: %1;").arg(QColor::fromRgb(tile.colour->rgb).name()));
      tl->addWidget(value);
      tiles_.push_back(card);
    }
    column_->addWidget(tilesHost_);
    // Setting columns_ to 0 makes layoutTiles build a grid for the new tiles even when the width
    // has not changed.
    columns_ = 0;
    layoutTiles();
  }

  addCharts();

  for (const auto& list : def.lists) {
    auto* title = new QLabel(qtr(list.title), content_);
    title->setObjectName("sectionTitle");
    column_->addSpacing(8);
    column_->addWidget(title);
    std::vector<Record> records = list.query ? list.query(controller_.database()) : std::vector<Record>{};
    if (records.empty()) {
      column_->addWidget(makeMutedLabel(qtr(list.emptyText), content_));
      continue;
    }
    std::vector<std::string> ids;
    // Only the first 8 records are listed and the rest are counted: 11 records show 8 and "and 3
    // more".
    for (std::size_t i = 0; i < records.size() && i < 8; ++i) ids.push_back(records[i].id);
    // The card's collection is taken from the first record of the query.
    QWidget* card = makeRecordListCard(controller_, records.front().collection, std::move(ids), content_);
    auto* cl = static_cast<QVBoxLayout*>(card->layout());
    if (records.size() > 8) {
      auto* more = makeMutedLabel(qtr("and {n} more", {{"n", static_cast<std::int64_t>(records.size() - 8)}}), card);
      more->setContentsMargins(16, 6, 16, 8);
      cl->addWidget(more);
    }
    column_->addWidget(card);
  }
  // The stretch keeps the sections packed at the top when the page is taller than its content.
  column_->addStretch();
}

void DashboardPage::layoutTiles() {
  if (!tilesHost_ || tiles_.empty()) return;
  // 48 is the left and right content margins of 24 px each, set in the constructor.
  int available = viewport()->width() - 48;
  int columns = tileColumns(available, static_cast<int>(tiles_.size()));
  // This runs on every resize; with the same count and an existing grid, there is nothing to do.
  if (columns == columns_ && tilesHost_->layout()) return;
  columns_ = columns;
  // Deleting the layout leaves the tiles in place as children of tilesHost_, and the new grid adds
  // them again.
  delete tilesHost_->layout();
  auto* grid = new QGridLayout(tilesHost_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
  // Tiles fill the grid row by row: with 5 tiles in 3 columns, tile 3 goes to row 1, column 0.
  for (int i = 0; i < static_cast<int>(tiles_.size()); ++i) grid->addWidget(tiles_[static_cast<std::size_t>(i)], i / columns, i % columns);
}

void DashboardPage::addCharts() {
  const auto& def = controller_.definition();
  // No charts on a first run, and none when the definition has none.
  if (def.charts.empty() || controller_.isFirstRun()) return;
  chartsHost_ = new QWidget(content_);
  const MoneyFormat format = controller_.moneyFormat();
  const RecordDatabase& db = controller_.database();
  for (const auto& chart : def.charts) {
    auto* card = makeCard(chartsHost_);
    card->setObjectName("card");
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(16, 12, 16, 12);
    cl->setSpacing(8);
    auto* title = new QLabel(qtr(chart.title), card);
    title->setObjectName("sectionTitle");
    title->setWordWrap(true);
    cl->addWidget(title);
    if (!chart.figures.empty()) {
      auto* row = new QWidget(card);
      auto* rl = new QHBoxLayout(row);
      rl->setContentsMargins(0, 0, 0, 0);
      rl->setSpacing(24);
      for (const auto& figure : chart.figures) {
        auto* box = new QWidget(row);
        auto* bl = new QVBoxLayout(box);
        bl->setContentsMargins(0, 0, 0, 0);
        bl->setSpacing(0);
        bl->addWidget(makeMutedLabel(qtr(figure.label), box));
        auto* value = new QLabel(QString::fromStdString(figure.compute ? figure.compute(db, format) : ""), box);
        value->setObjectName("chartFigure");
        QFont f = value->font();
        f.setPixelSize(18);
        f.setBold(true);
        value->setFont(f);
        if (figure.colour) value->setStyleSheet(QString("color: %1;").arg(QColor::fromRgb(figure.colour->rgb).name()));
        bl->addWidget(value);
        rl->addWidget(box);
      }
      rl->addStretch();
      cl->addWidget(row);
    }
    // A chart without a compute function gets no points, so it draws no bars and an empty readout;
    // the database's today marks the current day or month.
    auto* view = new ChartView(chart, chart.compute ? chart.compute(db) : std::vector<ChartPoint>{}, db.today(), format, card);
    view->setMinimumHeight(170);
    cl->addWidget(view, 1);
    chartCards_.push_back(card);
    charts_.push_back(view);
  }
  column_->addWidget(chartsHost_);
  // As with the tiles, 0 forces layoutCharts to build a grid for the new cards.
  chartColumns_ = 0;
  layoutCharts();
}

void DashboardPage::layoutCharts() {
  if (!chartsHost_ || chartCards_.empty()) return;
  // Side by side when each still has room for a month of days; stacked below that.
  const int columns = viewport()->width() - 48 > 900 ? 2 : 1;
  if (columns == chartColumns_ && chartsHost_->layout()) return;
  chartColumns_ = columns;
  delete chartsHost_->layout();
  auto* grid = new QGridLayout(chartsHost_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(8);
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
  for (int i = 0; i < static_cast<int>(chartCards_.size()); ++i)
    grid->addWidget(chartCards_[static_cast<std::size_t>(i)], i / columns, i % columns);
}

void DashboardPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // Both grids are checked on every resize; each one is replaced only when its column count
  // changes.
  layoutTiles();
  layoutCharts();
}

}  // namespace lodgera
