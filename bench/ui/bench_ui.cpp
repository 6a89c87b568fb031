// Opens the bookings list of a large data folder, searches it and filters it, and prints how
// long each step took until the list was painted: bench_ui DATA_FOLDER
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <cstdio>
#include <filesystem>

#include "session/app_controller.h"
#include "session/localization.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/system_dialogs.h"
#include "session/session.h"
#include "screens/lists/collection_list_page.h"
#include "screens/lists/record_list.h"
#include "screens/widgets/theme.h"
#include "support/offline_session.h"
#include "support/run_sync.h"

using namespace lodgera;

namespace {
// Runs `step`, then paints the window, and gives the milliseconds both took.
template <class F>
double timed(QWidget& window, F&& step) {
  QElapsedTimer t;
  t.start();
  step();
  QCoreApplication::processEvents();
  window.grab();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_ui DATA_FOLDER (named lodgera-stays)\n");
    return 2;
  }
  std::filesystem::path folder = std::filesystem::absolute(argv[1]);
  std::filesystem::path assets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";
  Theme::apply(app, assets, false);
  auto store = std::make_shared<FileStore>(folder.filename().string(), [p = folder.parent_path()] { return p; });
  Session session(testing::offlineSessionParts(store, assets));
  AppController& controller = session.controller();
  QMainWindow window;
  window.resize(1280, 720);
  auto* shell = new AppShell(session, &window);
  window.setCentralWidget(shell);
  window.show();
  testing::runSync(session.startUp());
  QCoreApplication::processEvents();
  if (controller.database().table("bookings").size() < 1000) {
    std::fprintf(stderr, "the data folder holds too few bookings to measure\n");
    return 1;
  }

  int bookings = 0;
  for (int i = 0; i < shell->home()->destinationCount(); ++i)
    if (shell->home()->destinationLabel(i) == "Bookings") bookings = i;
  double open = timed(window, [&] { shell->home()->selectDestination(bookings); });
  auto* page = qobject_cast<CollectionListPage*>(shell->home()->currentPage());
  double firstSearch = timed(window, [&] { page->searchField()->setText("a"); });
  double nextKey = timed(window, [&] { page->searchField()->setText("al"); });
  double thirdKey = timed(window, [&] { page->searchField()->setText("ali"); });
  page->searchField()->clear();
  QCoreApplication::processEvents();
  double filter = timed(window, [&] { page->filterBox()->setCurrentIndex(2); });
  double scroll = timed(window, [&] { page->listView()->scrollToBottom(); });

  std::printf("ui.open_bookings_ms: %.1f ms\n", open);
  std::printf("ui.first_search_key_ms: %.1f ms\n", firstSearch);
  std::printf("ui.search_key_ms: %.1f ms\n", (nextKey + thirdKey) / 2);
  std::printf("ui.filter_ms: %.1f ms\n", filter);
  std::printf("ui.scroll_to_end_ms: %.1f ms\n", scroll);
  std::fprintf(stderr, "%zu bookings\n", controller.database().table("bookings").size());
  return 0;
}
