#include "screens/module_entry.h"

#include <dlfcn.h>

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <iostream>

#include "core/app_controller.h"
#include "core/localization.h"
#include "documents/qt_document_printer.h"
#include "hotel/hotel_definition.h"
#include "platform/data_folder.h"
#include "platform/secure_store.h"
#include "screens/app_shell.h"
#include "screens/theme.h"
#include "sync/service_sync_engine.h"
#include "sync/sync_client.h"

namespace {

// The folder the module was loaded from: its assets sit beside it.
std::filesystem::path moduleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&lodgera_module_main), &info) && info.dli_fname)
    return std::filesystem::path(info.dli_fname).parent_path();
  return std::filesystem::current_path();
}

QCoro::Task<> startUp(lodgera::AppController* controller) {
  try {
    co_await controller->startUp();
  } catch (const std::exception& e) {
    std::cerr << "Start-up failed: " << e.what() << std::endl;
  }
}

}  // namespace

extern "C" int lodgera_module_main(QMainWindow* window, int argc, char** argv) {
  using namespace lodgera;
  (void)argc;
  (void)argv;
  try {
    AppDefinition definition = buildHotelDefinition();
    std::string appId = definition.id;
    auto assets = moduleFolder() / "assets";
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
      Theme::apply(*app, assets, Theme::systemPrefersDark());
    auto store = std::make_shared<FileStore>(appId, [] { return applicationDataFolder(); });
    auto* controller = new AppController(std::move(definition), store, systemClock(), window);
    controller->setPrinter(std::make_shared<QtDocumentPrinter>(assets / "fonts"));
    auto secureStore = std::shared_ptr<SecureStore>(makeSecureStore(appId, applicationDataFolder() / appId));
    auto* localization = new Localization(*secureStore, assets, controller);
    // The secure store lives as long as the localization that uses it.
    QObject::connect(localization, &QObject::destroyed, [secureStore] {});
    controller->setLocalization(localization);
    // The engine keeps its state document through a store of its own, on its own thread.
    controller->setSyncEngine(std::make_unique<ServiceSyncEngine>(
        appId, std::make_shared<FileStore>(appId, [] { return applicationDataFolder(); }), secureStore,
        std::make_unique<SyncClient>()));
    window->setWindowTitle(QString::fromStdString(controller->definition().name + " \u2013 velmora"));
    auto* shell = new AppShell(*controller, *localization, window);
    window->setCentralWidget(shell);
    // Follow the desktop when it switches between light and dark.
    auto* watcher = new ThemeWatcher(shell);
    QObject::connect(watcher, &ThemeWatcher::schemeChanged, shell, [shell, assets](bool dark) {
      if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) Theme::apply(*app, assets, dark);
      if (shell->home()) shell->home()->rebuild();
    });
    // Loading starts once the first frame has been asked for.
    QTimer::singleShot(0, controller, [controller] { startUp(controller); });
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "The application could not start: " << e.what() << std::endl;
    return 1;
  }
}
