// lodgera_app: owns the one window and hands it to the application module, which it loads
// from the "data" folder beside the program at run time.
#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QMainWindow>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using ModuleMain = int (*)(QMainWindow*, int, char**);

bool displayAvailable() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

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
  QApplication::setApplicationVersion("1.0.3+4");

  QString modulePath = QDir(QApplication::applicationDirPath()).filePath("data/libapp.so");
  QLibrary module(modulePath);
  if (!module.load()) {
    std::fprintf(stderr, "Cannot load the application module %s: %s\n", qPrintable(modulePath),
                 qPrintable(module.errorString()));
    return 1;
  }
  auto entry = reinterpret_cast<ModuleMain>(module.resolve("lodgera_module_main"));
  if (!entry) {
    std::fprintf(stderr, "The application module %s has no entry point.\n", qPrintable(modulePath));
    return 1;
  }

  int exitCode = 0;
  {
    QMainWindow window;
    window.setWindowTitle("Lodgera");
    window.setGeometry(10, 10, 1280, 720);  // logical pixels: Qt scales them for the screen

    // The module gets the arguments after the program name.
    std::vector<char*> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    args.push_back(nullptr);
    if (entry(&window, static_cast<int>(args.size()) - 1, args.data()) != 0) {
      std::fprintf(stderr, "The application module failed to start.\n");
      return 1;
    }
    window.show();
    exitCode = app.exec();
  }
  return exitCode;
}
