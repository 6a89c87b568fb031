// Opens the room board over a large data folder with sixty days in sight, and prints how long
// opening it, painting it and scrolling it by a week took: bench_board DATA_FOLDER
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/clock.h"
#include "screens/board/room_board_page.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/theme.h"
#include "session/app_controller.h"
#include "session/session.h"
#include "support/offline_session.h"
#include "support/run_sync.h"

using namespace lodgera;

namespace {

double since(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_board DATA_FOLDER (named lodgera-stays)\n");
    return 2;
  }
  std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  std::filesystem::path assets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";
  Theme::apply(app, assets, false);
  auto store = std::make_shared<FileStore>(folder.filename().string(), [p = folder.parent_path()] { return p; });
  Session session(testing::offlineSessionParts(store, assets));
  AppController& controller = session.controller();
  QMainWindow window;
  window.resize(1920, 1080);
  auto* shell = new AppShell(session, &window);
  window.setCentralWidget(shell);
  window.show();
  testing::runSync(session.startUp());
  QCoreApplication::processEvents();
  if (controller.database().table("bookings").size() < 1000) {
    std::fprintf(stderr, "the data folder holds too few bookings to measure\n");
    return 1;
  }

  // Opening: the page is built, the index of bars made and the first screen painted.
  QElapsedTimer t;
  t.start();
  shell->home()->selectDestination(1);
  auto* page = qobject_cast<RoomBoardPage*>(shell->home()->currentPage());
  if (!page) {
    std::fprintf(stderr, "the second destination is not the room board\n");
    return 1;
  }
  QCoreApplication::processEvents();
  window.grab();
  const double open = since(t);

  RoomBoardView* view = page->view();
  // Sixty days in sight, starting a month back: the busiest part of the history.
  view->setDayWidth((view->viewport()->width() - view->rowHeaderWidth()) / 60);
  view->showFrom(addDays(controller.clock().today(), -30));
  QCoreApplication::processEvents();
  view->viewport()->grab();

  std::vector<double> paints, scrolls;
  for (int i = 0; i < 30; ++i) {
    t.restart();
    view->viewport()->grab();
    paints.push_back(since(t));
  }
  std::vector<double> steps;
  for (int i = 0; i < 30; ++i) {
    t.restart();
    view->showFrom(addDays(view->board().firstDay(), i % 2 == 0 ? 7 : -7));
    steps.push_back(since(t));
    view->viewport()->grab();
    scrolls.push_back(since(t));
  }
  std::fprintf(stderr, "of a week's scroll, %.2f ms before painting; fastest paint %.2f ms, fastest scroll %.2f ms\n",
               median(steps), *std::min_element(paints.begin(), paints.end()),
               *std::min_element(scrolls.begin(), scrolls.end()));
  // What grabbing an empty widget of the same size costs on this machine now, for comparison.
  QWidget blank;
  blank.resize(view->viewport()->size());
  blank.grab();
  std::vector<double> blanks;
  for (int i = 0; i < 30; ++i) {
    t.restart();
    blank.grab();
    blanks.push_back(since(t));
  }
  std::printf("board.open_ms: %.1f ms\n", open);
  std::printf("board.paint_ms: %.2f ms\n", median(paints));
  std::printf("board.scroll_week_ms: %.2f ms\n", median(scrolls));
  std::fprintf(stderr, "an empty widget of that size grabs in %.2f ms\n", median(blanks));
  std::fprintf(stderr, "%zu bookings, %zu rooms, %d days in sight, %dx%d viewport\n",
               controller.database().table("bookings").size(), controller.database().table("rooms").size(),
               view->visibleDays(), view->viewport()->width(), view->viewport()->height());
  return 0;
}
