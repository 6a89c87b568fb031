#pragma once

class QMainWindow;

// The module's one entry point: the host hands over its window, the folder of the assets
// (l10n/, fonts/, icons/; where it is depends on how the program is laid out, which only the
// host knows) and the command-line arguments after the program name. Returns 0 when the
// interface is up.
extern "C" __attribute__((visibility("default"))) int lodgera_module_main(QMainWindow* window, const char* assetsFolder,
                                                                          int argc, char** argv);
