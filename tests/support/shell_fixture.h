#pragma once
// A whole window (controller, languages, pre-answered dialogs, shell) over a fresh data folder
// with a fixed date, started up and settled: what the screen tests drive.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMainWindow>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "core/app_controller.h"
#include "core/clock.h"
#include "core/file_store.h"
#include "core/localization.h"
#include "hotel/hotel_definition.h"
#include "platform/secure_store.h"
#include "screens/app_shell.h"
#include "screens/update_check.h"
#include "support/run_sync.h"
#include "support/journey_dialogs.h"
#include "support/scripted_dialogs.h"
#include "support/switchable_file_ops.h"

namespace lodgera::testing {

// Lets queued work and deferred deletions run, as the event loop would between user actions.
inline void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::make_shared<FileStore>(
        "lodgera-stays", [p = dir_.path().toStdString()] { return std::filesystem::path(p); }, fileOps_);
    controller_ = std::make_unique<AppController>(buildHotelDefinition(), store_, clock_);
    localization_ = std::make_unique<Localization>(secrets_, std::filesystem::path(LODGERA_SOURCE_DIR) / "assets");
    controller_->setLocalization(localization_.get());
    beforeShell();
    if (realForms()) {
      auto journey = std::make_unique<JourneyDialogs>();
      dialogs_ = &journey->scripted;
      previous_ = installDialogs(std::move(journey));
    } else {
      auto scripted = std::make_unique<ScriptedDialogs>();
      dialogs_ = scripted.get();
      previous_ = installDialogs(std::move(scripted));
    }
    // The shell's update badge asks this checker: one with no installer never goes online.
    offlineUpdates_ = std::make_unique<UpdateChecker>(UpdateSource{QString(), QString(), QStringLiteral("1.0.0")});
    useUpdateChecker(offlineUpdates_.get());
    window_.resize(1280, 720);
    shell_ = new AppShell(*controller_, *localization_, &window_);
    window_.setCentralWidget(shell_);
    window_.show();
    runSync(controller_->startUp());
    settle();
  }
  void TearDown() override {
    installDialogs(std::move(previous_));
    useUpdateChecker(nullptr);
  }
  // Runs once the controller exists, before the shell is built and started up.
  virtual void beforeShell() {}
  // True: record forms, value forms and the date picker are the real ones, driven by keys
  // and clicks; files, questions and links stay answered in advance.
  virtual bool realForms() const { return false; }

  FixedClock clock_{*parseIsoDate("2026-12-16")};
  QTemporaryDir dir_;
  std::shared_ptr<SwitchableFileOps> fileOps_ = std::make_shared<SwitchableFileOps>();
  std::shared_ptr<FileStore> store_;
  MemorySecureStore secrets_;
  std::unique_ptr<AppController> controller_;
  std::unique_ptr<Localization> localization_;
  ScriptedDialogs* dialogs_ = nullptr;
  std::unique_ptr<Dialogs> previous_;
  std::unique_ptr<UpdateChecker> offlineUpdates_;
  QMainWindow window_;
  AppShell* shell_ = nullptr;
};

}  // namespace lodgera::testing
