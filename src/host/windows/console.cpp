#include <cstdio>
#include <io.h>
#include <iostream>

#include "host/windows/host_window.h"

namespace lodgera::host {

namespace {

// Points a C stream at the console; when that fails, descriptor `fd` takes a copy of
// standard output so that the output still goes somewhere.
void reopenOnConsole(FILE* stream, int fd) {
  FILE* reopened = nullptr;
  if (freopen_s(&reopened, "CONOUT$", "w", stream) != 0) _dup2(_fileno(stdout), fd);
}

}  // namespace

void attachConsole() {
  // Started from a console: print there. Under a debugger with none: open one.
  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) {
    if (AllocConsole()) {
      reopenOnConsole(stdout, 1);
      reopenOnConsole(stderr, 2);
      std::ios::sync_with_stdio();
    }
  }
}

}  // namespace lodgera::host
