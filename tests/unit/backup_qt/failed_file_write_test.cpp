// Files written outside the documents (the secure store's file, a saved backup, a file saved
// through the save dialog, a printed PDF) go through the same FileOps seam: a failed, torn or
// unrenamed write is reported and the good file that was there stays as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "session/app_controller.h"
#include "core/user_error.h"
#include "platform/qt_document_printer.h"
#include "hotel/hotel_definition.h"
#include "session/secure_store.h"
#include "screens/widgets/system_dialogs.h"
#include "support/run_sync.h"
#include "support/switchable_file_ops.h"
#include "session/backup_service.h"

namespace lodgera {
namespace {

namespace fs = std::filesystem;
using testing::runSync;
using testing::SwitchableFileOps;

std::string slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Writer {
  const char* name;
  // Whether the file lies in a folder the user chose: then no temporary file may stay either.
  bool userFolder;
  // Writes `bytes` to `target` through `ops`; throws as the real caller sees it.
  std::function<void(const fs::path& target, std::shared_ptr<SwitchableFileOps> ops, AppController& controller)> write;
};

struct Failure {
  const char* name;
  std::function<void(SwitchableFileOps&)> arm;
};

class FailedFileWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() / ("lodgera-filewrite-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(base_ / "files");
    auto store = std::make_shared<FileStore>("lodgera-stays", [b = base_] { return b; });
    controller_ = std::make_unique<AppController>(buildHotelDefinition(), store, clock_);
    runSync(controller_->startUp());
    controller_->database().upsert({"guests", "g1", Json{{"name", "Ana"}}});
  }
  void TearDown() override {
    controller_.reset();
    fs::remove_all(base_);
  }

  FixedClock clock_{*parseIsoDate("2025-03-10")};
  fs::path base_;
  std::unique_ptr<AppController> controller_;
};

TEST_F(FailedFileWriteTest, AFailedWriteIsReportedAndTheEarlierFileStaysWhole) {
  const std::vector<Writer> writers{
      {"secure store", false,
       [](const fs::path& target, std::shared_ptr<SwitchableFileOps> ops, AppController&) {
         FileSecureStore store(target, ops);
         runSync(store.write("sync.key", "a new secret that is long enough to tear"));
       }},
      {"backup", true,
       [](const fs::path& target, std::shared_ptr<SwitchableFileOps> ops, AppController& controller) {
         auto* service = new BackupService(controller, ops);  // a child of the controller
         runSync(service->saveBackup(QString::fromStdString(target.string())));
       }},
      {"save dialog", true,
       [](const fs::path& target, std::shared_ptr<SwitchableFileOps> ops, AppController&) {
         runSync(writeChosenFile(QString::fromStdString(target.string()), "Name\nAna\nBea\nCarla\n", ops));
       }},
      {"printed PDF", true,
       [](const fs::path& target, std::shared_ptr<SwitchableFileOps> ops, AppController&) {
         writePdfFile(QString::fromStdString(target.string()), "%PDF-1.4 a new document\n%%EOF\n", *ops);
       }},
  };
  const std::vector<Failure> failures{
      {"refused write", [](SwitchableFileOps& ops) { ops.diskFull = true; }},
      {"torn write", [](SwitchableFileOps& ops) { ops.diskFull = ops.torn = true; }},
      {"refused rename", [](SwitchableFileOps& ops) { ops.renamesFail = true; }},
  };
  for (const auto& writer : writers) {
    for (const auto& failure : failures) {
      SCOPED_TRACE(std::string(writer.name) + ", " + failure.name);
      const fs::path target = base_ / "files" / "target.bin";
      fs::remove_all(base_ / "files");
      fs::create_directories(base_ / "files");
      const std::string good = R"({"sync.key":"the old secret"})";
      std::ofstream(target, std::ios::binary) << good;

      auto ops = std::make_shared<SwitchableFileOps>();
      failure.arm(*ops);
      try {
        writer.write(target, ops, *controller_);
        ADD_FAILURE() << "the failure was not reported";
      } catch (const UserError& e) {
        EXPECT_TRUE(writer.userFolder) << "a UserError from the secure store: " << e.what();
        EXPECT_EQ(std::string(e.what()).find(base_.string()), std::string::npos) << "the message names a path";
      } catch (const std::runtime_error&) {
        EXPECT_FALSE(writer.userFolder) << "the user would see no reason";
      }
      EXPECT_EQ(slurp(target), good);
      for (const auto& entry : fs::directory_iterator(base_ / "files")) {
        if (entry.path() == target) continue;
        // A rename refused in the data folder leaves a whole temporary file, as a crash there
        // would; nothing torn stays anywhere, and nothing at all beside the user's files.
        EXPECT_FALSE(writer.userFolder) << "left behind: " << entry.path();
        EXPECT_FALSE(ops->torn) << "a torn temporary file stayed: " << entry.path();
      }

      // Once the disk answers again the same write goes through; a file the user chose keeps
      // the permissions it had.
      const fs::perms perms = fs::status(target).permissions();
      writer.write(target, std::make_shared<SwitchableFileOps>(), *controller_);
      EXPECT_NE(slurp(target), good);
      if (writer.userFolder) {
        EXPECT_EQ(fs::status(target).permissions(), perms);
      }
    }
  }
}

}  // namespace
}  // namespace lodgera
