#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "screens/home_placeholder.h"
#include "screens/module_entry.h"

namespace fs = std::filesystem;

TEST(FirstWindow, ShowsTheBusyIndicatorThenEachCollectionWithItsCount) {
  QMainWindow window;
  char arg0[] = "--ignored";
  char* args[] = {arg0, nullptr};
  ASSERT_EQ(lodgera_module_main(&window, 1, args), 0);
  auto* home = qobject_cast<lodgera::HomePlaceholder*>(window.centralWidget());
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->rowTexts().isEmpty());  // still loading
  EXPECT_EQ(window.windowTitle(), "Lodgera");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !home->rowTexts().isEmpty(); }, 10000));
  EXPECT_EQ(home->rowTexts(), (QStringList{"Bookings: 0", "Rooms: 0", "Guests: 0", "Extra charges: 0", "Payments: 0"}));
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
  QApplication app(argc, argv);
  fs::remove_all(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/lodgera-stays");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
