// Renders the main screens with the sample data into PNG files, light and dark, wide, full-HD
// and narrow, in English and (wide and full-HD) in Arabic:
//   lodgera_screenshots OUTPUT_FOLDER ASSETS_FOLDER [SCREEN]
// With SCREEN ("room-board") only that screen's files are written.
// English files are named <screen>-<w>x<h>-<theme>.png, Arabic ones end in -ar.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/record_database.h"
#include "hotel/hotel_definition.h"
#include "screens/dashboard/chart_view.h"
#include "screens/dashboard/dashboard_page.h"
#include "screens/form/record_form.h"
#include "screens/reports/reports_page.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/system_dialogs.h"
#include "screens/widgets/theme.h"
#include "screens/widgets/widgets.h"
#include "session/app_controller.h"
#include "session/localization.h"
#include "session/secure_store.h"
#include "session/session.h"
#include "support/offline_session.h"
#include "support/run_sync.h"

using namespace lodgera;

namespace {

void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    QTest::qWait(30);
  }
}

// The one screen to write, when only one was asked for.
QString gOnly;

bool wanted(const QString& path) { return gOnly.isEmpty() || QFileInfo(path).fileName().startsWith(gOnly + "-"); }

void save(QWidget& window, const QString& path) {
  if (!wanted(path)) return;
  settle();
  window.grab().save(path);
}

QAbstractButton* buttonWithText(QWidget* root, const QString& text) {
  for (auto* button : root->findChildren<QAbstractButton*>())
    if (button->isVisible() && button->text() == text) return button;
  return nullptr;
}

// A dialog is a window of its own: each is drawn centred over the dimmed window under it, as
// a person sees it. The first of `paths` is the first dialog; pressing its `next` button opens
// the dialog for the next path; the last one is closed with Escape.
void saveDialogs(QWidget& window, const QStringList& paths, const QString& next, const std::function<void()>& open) {
  int saved = 0;
  // Guarded: the next dialog may be built where the last one was freed.
  QPointer<QWidget> last;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog || dialog == last || saved == paths.size()) return;
    last = dialog;
    const QString path = paths[saved++];
    if (saved == paths.size()) poll.stop();
    QPixmap shot = window.grab();
    QPixmap over = dialog->grab();
    {
      QPainter painter(&shot);
      painter.fillRect(shot.rect(), QColor(0, 0, 0, 90));
      painter.drawPixmap((shot.width() - over.width()) / 2, (shot.height() - over.height()) / 2, over);
    }
    if (wanted(path)) shot.save(path);
    QAbstractButton* onward = saved < paths.size() ? buttonWithText(dialog, next) : nullptr;
    if (onward) QTimer::singleShot(0, onward, &QAbstractButton::click);
    else QTest::keyClick(dialog, Qt::Key_Escape);
  });
  poll.start();
  QTimer::singleShot(0, open);
  QElapsedTimer clock;
  clock.start();
  while (saved < paths.size() && clock.elapsed() < 5000) QTest::qWait(30);
  // Whatever is still open (the next dialog never came) is closed.
  while (QWidget* dialog = QApplication::activeModalWidget()) {
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::qWait(30);
  }
  settle();
  if (saved < paths.size()) std::fprintf(stderr, "no dialog for %s\n", qPrintable(paths[saved]));
}

struct Variant {
  QSize size;
  std::string language;
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: lodgera_screenshots OUTPUT_FOLDER ASSETS_FOLDER\n");
    return 2;
  }
  QString out = argv[1];
  std::filesystem::path assets = argv[2];
  if (argc > 3) gOnly = argv[3];
  QDir().mkpath(out);
  const std::vector<Variant> variants = {
      {QSize(1280, 720), "en"}, {QSize(1920, 1080), "en"}, {QSize(800, 600), "en"},
      {QSize(1280, 720), "ar"}, {QSize(1920, 1080), "ar"},
  };
  for (bool dark : {false, true}) {
    Theme::apply(app, assets, dark);
    for (const Variant& variant : variants) {
      QSize size = variant.size;
      QTemporaryDir data;
      auto store = std::make_shared<FileStore>("lodgera-stays", [p = data.path().toStdString()] { return std::filesystem::path(p); });
      Session session(testing::offlineSessionParts(store, assets));
      AppController& controller = session.controller();
      QMainWindow window;
      window.resize(size);
      auto* shell = new AppShell(session, &window);
      window.setCentralWidget(shell);
      window.show();
      testing::runSync(session.startUp());
      // Destinations are named in English whatever the language shown.
      QStringList names;
      for (int i = 0; i < shell->home()->destinationCount(); ++i) names << shell->home()->destinationLabel(i).toLower().replace(' ', '-');
      testing::runSync(session.localization().setLanguage(variant.language));
      QString suffix = QString("-%1x%2-%3%4")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(dark ? "dark" : "light")
                           .arg(variant.language == "en" ? QString() : "-" + QString::fromStdString(variant.language));
      auto file = [&](const QString& screen) { return QDir(out).filePath(screen + suffix + ".png"); };
      save(window, file("welcome"));
      testing::runSync(controller.addSampleData());
      save(window, file("dashboard"));
      if (auto* dashboard = qobject_cast<DashboardPage*>(shell->home()->currentPage());
          dashboard && !dashboard->charts().empty()) {
        // The charts sit under the tiles: scrolled into view, as a person would.
        dashboard->ensureWidgetVisible(dashboard->charts().front()->parentWidget(), 0, 0);
        save(window, file("dashboard-charts"));
        dashboard->verticalScrollBar()->setValue(0);
      }
      for (int i = 1; i < shell->home()->destinationCount(); ++i) {
        shell->home()->selectDestination(i);
        save(window, file(names.value(i)));
      }
      shell->home()->selectDestination(0);
      const auto& bookings = controller.database().table("bookings");
      if (!bookings.empty()) {
        // The second booking of the sample is in house with charges and payments.
        auto it = bookings.begin();
        if (bookings.size() > 1) ++it;
        Record booking = *it;
        shell->openRecord("bookings", booking.id);
        save(window, file("booking-detail"));
        if (QAbstractButton* checkOut = buttonWithText(shell->topPage(), qtr("Check out")))
          // Leaving before the booked day is asked first, then the balance is asked for.
          saveDialogs(window, {file("booking-check-out-early"), file("booking-check-out-balance")}, qtr("Check out"),
                      [checkOut] { checkOut->click(); });
        shell->popPage();
        shell->openRecord("guests", readText(booking, "guest"));
        save(window, file("guest-detail"));
        shell->popPage();
        shell->openRecord("rooms", readText(booking, "room"));
        save(window, file("room-detail"));
        shell->popPage();
      }
      for (auto [index, name] : {std::pair<std::size_t, const char*>{0, "report"}, {3, "report-monthly"}, {4, "report-housekeeping"}}) {
        shell->pushPage(new ReportPage(session, index));
        save(window, file(name));
        shell->popPage();
      }
      {
        const auto& def = controller.definition().collection("bookings");
        RecordForm form(&window, controller, session.dialogs(), qtr("New booking"), qtr("Save"), def.fields,
                        controller.newRecord(def).fields, [](Json) -> QCoro::Task<> { co_return; });
        form.setWindowFlags(Qt::Widget);
        form.setParent(&window);
        form.setGeometry(window.rect());
        form.show();
        form.raise();
        save(window, file("booking-form"));
      }
      if (size.width() < 900) {
        shell->home()->selectDestination(0);
        shell->home()->openDrawer();
        save(window, file("drawer"));
      }
    }
  }
  return 0;
}
