#include "screens/shell/module_entry.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <iostream>
#include <string>

#include "hotel/hotel_definition.h"
#include "platform/data_folder.h"
#include "platform/keychain_store.h"
#include "platform/qt_document_printer.h"
#include "screens/shell/app_shell.h"
#include "screens/widgets/system_dialogs.h"
#include "screens/widgets/theme.h"
#include "session/app_controller.h"
#include "session/service_sync_engine.h"
#include "session/session.h"
#include "session/sync_client.h"

namespace {

// The program's icon at every size drawn for it, so the desktop never has to scale a large
// one down for a title bar or a task switcher.
QIcon productIcon(const std::filesystem::path& assets) {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    const QString file = QString::fromStdString((assets / "icons" / ("lodgera-" + std::to_string(size) + ".png")).string());
    if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
  }
  return icon;
}

QCoro::Task<> startUp(lodgera::Session* session) {
  try {
    co_await session->startUp();
  } catch (const std::exception& e) {
    std::cerr << "Start-up failed: " << e.what() << std::endl;
  }
}

}  // namespace

extern "C" int lodgera_module_main(QMainWindow* window, const char* assetsFolder, int argc, char** argv) {
  using namespace lodgera;
  (void)argc;
  (void)argv;
  try {
    AppDefinition definition = buildHotelDefinition();
    std::string appId = definition.id;
    const std::filesystem::path assets(QFile::decodeName(assetsFolder).toStdString());
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
      Theme::apply(*app, assets, Theme::systemPrefersDark());
      // Every window of the program, dialogs included, shows the product's icon.
      QApplication::setWindowIcon(productIcon(assets));
    }
    SessionParts parts;
    parts.store = std::make_shared<FileStore>(appId, [] { return applicationDataFolder(); });
    parts.assets = assets;
    parts.secureStore = std::shared_ptr<SecureStore>(makeSecureStore(appId, applicationDataFolder() / appId));
    parts.printer = std::make_shared<QtDocumentPrinter>(assets / "fonts");
    parts.dialogs = std::make_unique<SystemDialogs>();
    // The engine keeps its state document through a store of its own, on its own thread.
    parts.syncEngine = std::make_unique<ServiceSyncEngine>(
        appId, std::make_shared<FileStore>(appId, [] { return applicationDataFolder(); }), parts.secureStore,
        std::make_unique<SyncClient>());
    parts.definition = std::move(definition);
    auto* session = new Session(std::move(parts), window);
    window->setWindowTitle(QString::fromStdString(session->controller().definition().name));
    auto* shell = new AppShell(*session, window);
    window->setCentralWidget(shell);
    // Follow the desktop when it switches between light and dark.
    auto* watcher = new ThemeWatcher(shell);
    QObject::connect(watcher, &ThemeWatcher::schemeChanged, shell, [shell, assets](bool dark) {
      if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app, assets, dark);
      if (shell->home()) shell->home()->rebuild();
    });
    // Loading starts once the first frame has been asked for.
    QTimer::singleShot(0, session, [session] { startUp(session); });
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "The application could not start: " << e.what() << std::endl;
    return 1;
  }
}
