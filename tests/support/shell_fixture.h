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

#include "session/app_controller.h"
#include "core/clock.h"
#include "core/file_store.h"
#include "session/localization.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/shell/app_shell.h"
#include "session/document_printer.h"
#include "session/session.h"
#include "session/update_check.h"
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
    SessionParts parts;
    parts.definition = buildHotelDefinition();
    parts.store = store_;
    parts.clock = &clock_;
    parts.assets = std::filesystem::path(LODGERA_SOURCE_DIR) / "assets";
    parts.secureStore = secretsStore_;
    parts.printer = printer();
    if (realForms()) {
      auto journey = std::make_unique<JourneyDialogs>();
      journey->realQuestions = realQuestions();
      dialogs_ = &journey->scripted;
      parts.dialogs = std::move(journey);
    } else {
      auto scripted = std::make_unique<ScriptedDialogs>();
      dialogs_ = scripted.get();
      parts.dialogs = std::move(scripted);
    }
    // The shell's update badge asks this checker: one with no installer never goes online.
    parts.updates = UpdateSource{QString(), QString(), QStringLiteral("1.0.0")};
    session_ = std::make_unique<Session>(std::move(parts));
    controller_ = &session_->controller();
    localization_ = &session_->localization();
    window_.resize(1280, 720);
    shell_ = new AppShell(*session_, &window_);
    window_.setCentralWidget(shell_);
    window_.show();
    runSync(session_->startUp());
    settle();
  }
  void TearDown() override {}
  // What prints the documents; none by default (printing then fails).
  virtual std::shared_ptr<DocumentPrinter> printer() { return nullptr; }
  // True: record forms, value forms and the date picker are the real ones, driven by keys
  // and clicks; files, questions and links stay answered in advance.
  virtual bool realForms() const { return false; }
  // With real forms: questions and offers are real dialogs too, answered by clicks.
  virtual bool realQuestions() const { return false; }

  FixedClock clock_{*parseIsoDate("2026-12-16")};
  QTemporaryDir dir_;
  std::shared_ptr<SwitchableFileOps> fileOps_ = std::make_shared<SwitchableFileOps>();
  std::shared_ptr<FileStore> store_;
  std::shared_ptr<MemorySecureStore> secretsStore_ = std::make_shared<MemorySecureStore>();
  MemorySecureStore& secrets_ = *secretsStore_;
  // Declared before the window, so it outlives the pages that refer to it.
  std::unique_ptr<Session> session_;
  AppController* controller_ = nullptr;
  Localization* localization_ = nullptr;
  ScriptedDialogs* dialogs_ = nullptr;
  QMainWindow window_;
  AppShell* shell_ = nullptr;
};

}  // namespace lodgera::testing
