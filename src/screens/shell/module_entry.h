#pragma once

class QMainWindow;

// The module's one entry point: the host hands over its window and the command-line
// arguments after the program name. Returns 0 when the interface is up.
extern "C" __attribute__((visibility("default"))) int lodgera_module_main(QMainWindow* window, int argc, char** argv);
