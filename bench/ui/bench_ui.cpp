// Opens the bookings list of a large data folder, searches it and filters it, and prints how
// long each step took until the list was painted: bench_ui DATA_FOLDER
//
// Then the list rows after a change: one shown booking is edited (its rate, as a save would
// store it) and the list is brought up to date and its rows painted. Against it, in the same
// process and alternating, one pass summing one field over all bookings; the ratio is the
// median of the pairs' ratios, as the machine's speed drifts with its load.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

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
#include "core/record_database.h"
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

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

volatile double sink = 0;

// The reference: one field of every booking added up, read as the rows read their fields.
double fieldSumMs(const RecordDatabase& db) {
  QElapsedTimer t;
  t.start();
  double sum = 0;
  for (const Record& b : db.table("bookings")) sum += readNumber(b, "rate");
  sink = sink + sum;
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

  // The list as it opens: every booking, newest arrival first, scrolled to the top.
  page->filterBox()->setCurrentIndex(0);
  page->listView()->scrollToTop();
  // The dashboard the list replaced goes, as the running program's event loop would delete it
  // (processEvents alone leaves it, listening to every change).
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  window.grab();
  RecordDatabase& db = controller.database();
  QWidget* rows = page->listView()->viewport();
  auto editShownBooking = [&](int round) {
    Record booking = *db.recordById("bookings", page->listView()->model().idAt(0));
    booking.set("rate", readNumber(booking, "rate") + (round % 2 ? -100 : 100));
    QElapsedTimer t;
    t.start();
    db.upsert(std::move(booking));
    // What a save announces once the document is written (the writing is the writer's work
    // and not timed here).
    Q_EMIT controller.changed();
    QCoreApplication::processEvents();
    rows->grab();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  };
  // A payment on a shown booking, then taken back: every painted row reads its balance again.
  std::optional<Record> payment;
  auto payShownBooking = [&] {
    QElapsedTimer t;
    t.start();
    if (payment) {
      db.remove(*payment);
      payment.reset();
    } else {
      payment = db.insert("payments", Json{{"booking", page->listView()->model().idAt(1)}, {"amount", 500},
                                           {"date", "2025-06-15"}, {"method", "Cash"}});
    }
    Q_EMIT controller.changed();
    QCoreApplication::processEvents();
    rows->grab();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
  };
  editShownBooking(1);  // the first change after opening may build caches the rest keep up to date
  constexpr int pairs = 21;
  std::vector<double> change, reference, ratio, paid;
  for (int i = 0; i < pairs; ++i) {
    double c, r;
    if (i % 2) {
      c = editShownBooking(i);
      r = fieldSumMs(db);
    } else {
      r = fieldSumMs(db);
      c = editShownBooking(i);
    }
    change.push_back(c);
    reference.push_back(r);
    ratio.push_back(c / r);
    paid.push_back(payShownBooking());
  }

  std::printf("ui.open_bookings_ms: %.1f ms\n", open);
  std::printf("ui.first_search_key_ms: %.1f ms\n", firstSearch);
  std::printf("ui.search_key_ms: %.1f ms\n", (nextKey + thirdKey) / 2);
  std::printf("ui.filter_ms: %.1f ms\n", filter);
  std::printf("ui.scroll_to_end_ms: %.1f ms\n", scroll);
  std::printf("ui.rows_after_change_ms: %.2f ms\n", median(change));
  std::printf("ui.rows_after_change_field_sum_ms: %.2f ms\n", median(reference));
  std::printf("ui.rows_after_change_ratio: %.2f\n", median(ratio));
  std::printf("ui.rows_after_payment_ms: %.2f ms\n", median(paid));
  std::fprintf(stderr, "%zu bookings\n", controller.database().table("bookings").size());
  return 0;
}
