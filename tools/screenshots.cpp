// Renders the main screens with the sample data into PNG files, light and dark, wide and
// narrow: lodgera_screenshots OUTPUT_FOLDER ASSETS_FOLDER
#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QTemporaryDir>
#include <QTest>

#include "session/app_controller.h"
#include "session/localization.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/system_dialogs.h"
#include "session/session.h"
#include "screens/form/record_form.h"
#include "screens/reports/reports_page.h"
#include "screens/widgets/theme.h"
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

void save(QWidget& window, const QString& folder, const QString& name) {
  settle();
  window.grab().save(QDir(folder).filePath(name + ".png"));
}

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
  QDir().mkpath(out);
  for (bool dark : {false, true}) {
    Theme::apply(app, assets, dark);
    for (QSize size : {QSize(1280, 720), QSize(800, 600)}) {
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
      QString suffix = QString("-%1x%2-%3").arg(size.width()).arg(size.height()).arg(dark ? "dark" : "light");
      save(window, out, "welcome" + suffix);
      testing::runSync(controller.addSampleData());
      save(window, out, "dashboard" + suffix);
      for (int i = 1; i < shell->home()->destinationCount(); ++i) {
        shell->home()->selectDestination(i);
        save(window, out, shell->home()->destinationLabel(i).toLower() + suffix);
      }
      const auto& bookings = controller.database().table("bookings");
      if (!bookings.empty()) {
        // The second booking of the sample is in house with charges and payments.
        auto it = bookings.begin();
        if (bookings.size() > 1) ++it;
        shell->openRecord("bookings", it->id);
        save(window, out, "booking-detail" + suffix);
        shell->popPage();
      }
      shell->pushPage(new ReportPage(session, 0));
      save(window, out, "report" + suffix);
      shell->popPage();
      {
        const auto& def = controller.definition().collection("bookings");
        RecordForm form(&window, controller, session.dialogs(), "New booking", "Save", def.fields, controller.newRecord(def).fields,
                        [](Json) -> QCoro::Task<> { co_return; });
        form.setWindowFlags(Qt::Widget);
        form.setParent(&window);
        form.setGeometry(window.rect());
        form.show();
        form.raise();
        save(window, out, "booking-form" + suffix);
      }
      if (size.width() < 900) {
        shell->home()->selectDestination(0);
        shell->home()->openDrawer();
        save(window, out, "drawer" + suffix);
      }
    }
  }
  return 0;
}
