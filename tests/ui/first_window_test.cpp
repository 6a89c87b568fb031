#include "support/offscreen.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QProcessEnvironment>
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
  ASSERT_EQ(lodgera_module_main(&window, LODGERA_SOURCE_DIR "/assets", 1, args), 0);
  auto* shell = qobject_cast<lodgera::AppShell*>(window.centralWidget());
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(shell->home(), nullptr);  // still loading
  EXPECT_EQ(window.windowTitle(), QString("Lodgera"));
  // The icon is drawn at each size the desktop asks for, none of them scaled from another.
  for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
    EXPECT_TRUE(window.windowIcon().availableSizes().contains(QSize(size, size))) << size;
    EXPECT_EQ(window.windowIcon().pixmap(QSize(size, size)).size(), QSize(size, size)) << size;
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell->home() != nullptr; }, 10000));
  QStringList labels;
  for (int i = 0; i < shell->home()->destinationCount(); ++i) labels << shell->home()->destinationLabel(i);
  EXPECT_EQ(labels, (QStringList{"Dashboard", "Room board", "Bookings", "Rooms", "Guests", "Reports", "Settings"}));
}

// A way of laying the program out on disk, and what `--smoke-test` gives there.
struct LayoutCase {
  const char* name;
  // Puts the program and what it needs under `root`; returns the program's path.
  QString (*layOut)(const QDir& root);
  int exitCode;
  const char* errorText;  // what standard error must hold; "" when anything goes
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

QString copyProgram(const QString& to) {
  QDir().mkpath(QFileInfo(to).path());
  return QFile::copy(LODGERA_APP_PATH, to) ? to : QString();
}

// A link at `link` (in a folder made for it) to `target`.
bool linkTo(const QString& target, const QString& link) {
  return QDir().mkpath(QFileInfo(link).path()) && QFile::link(target, link);
}

QString buildTree(const QDir& root) {
  if (!linkTo(LODGERA_BINARY_DIR "/data", root.filePath("data"))) return {};
  return copyProgram(root.filePath("lodgera_app"));
}

QString installedTree(const QDir& root) {
  const QDir bin(root.filePath("usr/bin"));
  if (!linkTo(LODGERA_BINARY_DIR "/data/libapp.so", QDir::cleanPath(bin.filePath(LODGERA_INSTALLED_MODULE))) ||
      !linkTo(LODGERA_SOURCE_DIR "/assets", QDir::cleanPath(bin.filePath(LODGERA_INSTALLED_ASSETS))))
    return {};
  return copyProgram(bin.filePath("lodgera"));
}

QString programAlone(const QDir& root) { return copyProgram(root.filePath("lodgera_app")); }

class HostLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HostLayout, SmokeTestEndsAfterTheFirstFrameOrSaysWhatIsMissing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString program = GetParam().layOut(QDir(dir.path()));
  ASSERT_FALSE(program.isEmpty());
  // A fresh home and no session bus: nothing of the person running the tests is read or written.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  ASSERT_TRUE(QDir(dir.path()).mkdir("home"));
  env.insert("HOME", dir.filePath("home"));
  for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "DBUS_SESSION_BUS_ADDRESS"})
    env.remove(name);
  QProcess host;
  host.setProcessEnvironment(env);
  host.start(program, {"--smoke-test"});
  ASSERT_TRUE(host.waitForFinished(30000));
  const QByteArray errors = host.readAllStandardError();
  EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << errors.toStdString();
  EXPECT_EQ(host.exitCode(), GetParam().exitCode) << errors.toStdString();
  EXPECT_TRUE(errors.contains(GetParam().errorText)) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, HostLayout,
    ::testing::Values(LayoutCase{"BuildTree", buildTree, 0, ""},
                      LayoutCase{"Installed", installedTree, 0, ""},
                      LayoutCase{"NoModule", programAlone, 1, "Cannot load the application module"}),
    [](const auto& info) { return std::string(info.param.name); });

int main(int argc, char** argv) {
  // Keep the test's data away from the user's own folder.
  QStandardPaths::setTestModeEnabled(true);
  lodgera::testing::useOffscreenUnlessSet();
  QApplication app(argc, argv);
  fs::remove_all(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString() + "/lodgera-stays");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
