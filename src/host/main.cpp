// lodgera_app: owns the one window and hands it to the application module, which it loads at
// run time, with the folder of its assets.
//
//   lodgera_app [--smoke-test] [ARGUMENTS FOR THE MODULE...]
//
// --smoke-test starts as usual and ends with 0 once the window's first frame has been painted,
// or with 1 when no frame comes within 20 seconds: a check that the program, its module, its
// assets and the display work together, for packages and CI.
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMainWindow>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using ModuleMain = int (*)(QMainWindow*, const char*, int, char**);

bool displayAvailable() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

struct Layout {
  QString module;
  QString assets;
};

// In the build tree the module and its assets sit in "data" beside the program. Installed, the
// program is <prefix>/bin/lodgera and the module and assets are in the folders the build
// names relative to it (<prefix>/lib/<multiarch>/lodgera and <prefix>/share/lodgera), so an
// installed tree can be moved or unpacked anywhere.
Layout findLayout() {
  const QDir programFolder(QApplication::applicationDirPath());
  const QString beside = programFolder.filePath("data/libapp.so");
  if (QFileInfo::exists(beside)) return {beside, programFolder.filePath("data/assets")};
  return {QDir::cleanPath(programFolder.filePath(LODGERA_INSTALLED_MODULE)),
          QDir::cleanPath(programFolder.filePath(LODGERA_INSTALLED_ASSETS))};
}

// Ends the run once the window has painted its first frame. The exit is queued, so the frame
// that is being painted is also handed to the display before the program leaves.
class FirstFrameExit : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted_) {
      painted_ = true;
      QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool painted_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Without a display Qt would abort; say why and leave with 1 instead.
  if (!displayAvailable()) {
    std::fprintf(stderr, "Cannot open the window: no display is available (set DISPLAY or QT_QPA_PLATFORM).\n");
    return 1;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName("Lodgera");
  QApplication::setOrganizationName("velmora");
  QApplication::setApplicationVersion(LODGERA_VERSION_TEXT);
  // Lets the desktop match the window with the installed desktop entry and its icon.
  QGuiApplication::setDesktopFileName(LODGERA_DESKTOP_ID);

  // The module gets the arguments after the program name, less the host's own.
  bool smokeTest = false;
  std::vector<char*> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke-test") == 0)
      smokeTest = true;
    else
      args.push_back(argv[i]);
  }
  const int moduleArgc = static_cast<int>(args.size());
  args.push_back(nullptr);

  const Layout layout = findLayout();
  QLibrary module(layout.module);
  if (!module.load()) {
    std::fprintf(stderr, "Cannot load the application module %s: %s\n", qPrintable(layout.module),
                 qPrintable(module.errorString()));
    return 1;
  }
  auto entry = reinterpret_cast<ModuleMain>(module.resolve("lodgera_module_main"));
  if (!entry) {
    std::fprintf(stderr, "The application module %s has no entry point.\n", qPrintable(layout.module));
    return 1;
  }

  int exitCode = 0;
  {
    QMainWindow window;
    window.setWindowTitle("Lodgera");
    // Logical pixels: Qt scales them for the screen. The origin is the frame's, so the title
    // bar stays on the screen (a client-area origin would put it above the top edge).
    window.resize(1280, 720);
    window.move(10, 10);

    const QByteArray assets = QFile::encodeName(layout.assets);
    if (entry(&window, assets.constData(), moduleArgc, args.data()) != 0) {
      std::fprintf(stderr, "The application module failed to start.\n");
      return 1;
    }
    FirstFrameExit firstFrame;
    if (smokeTest) {
      window.installEventFilter(&firstFrame);
      QTimer::singleShot(20000, &app, [] {
        std::fprintf(stderr, "Smoke test: the window painted no frame within 20 seconds.\n");
        QCoreApplication::exit(1);
      });
    }
    window.show();
    exitCode = app.exec();
  }
  return exitCode;
}
