#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "screens/shell/app_shell.h"
#include "screens/shell/module_entry.h"

namespace fs = std::filesystem;

TEST(FirstWindow, ShowsTheLoadingPageThenTheHomeScreenWithItsDestinations) {
  QMainWindow window;
  char arg0[] = "--ignored";
  char* args[] = {arg0, nullptr};
  ASSERT_EQ(lodgera_module_main(&window, 1, args), 0);
  auto* shell = qobject_cast<lodgera::AppShell*>(window.centralWidget());
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->home(), nullptr);  // still loading
  EXPECT_EQ(window.windowTitle(), QString("Lodgera"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->home() != nullptr; }, 10000));
  QStringList labels;
  for (int i = 0; i < shell->home()->destinationCount(); ++i) labels << shell->home()->destinationLabel(i);
  EXPECT_EQ(labels, (QStringList{"Dashboard", "Bookings", "Rooms", "Guests", "Reports", "Settings"}));
}

TEST(Host, AMissingModuleIsReportedWithExitCodeOne) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QString copy = dir.filePath("lodgera_app");
  ASSERT_TRUE(QFile::copy(LODGERA_APP_PATH, copy));
  QProcess host;
  host.start(copy, {});
  ASSERT_TRUE(host.waitForFinished(20000));
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_TRUE(host.readAllStandardError().contains("Cannot load the application module"));
}

int main(int argc, char** argv) {
  // Keep the test's data away from the user's own folder.
  QStandardPaths::setTestModeEnabled(true);
  lodgera::testing::useOffscreenUnlessSet();
  QApplication app(argc, argv);
  fs::remove_all(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/lodgera-stays");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
