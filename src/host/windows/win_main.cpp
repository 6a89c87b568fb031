// lodgera_app on Windows: the console, then the window and the module in data\ beside the
// executable. Exit code 0 when the window was closed, 1 when it could not be created.
#include "host/windows/host_window.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  lodgera::host::attachConsole();
  return lodgera::host::runHost(lodgera::host::buildProject, lodgera::host::loadModuleEngine);
}
