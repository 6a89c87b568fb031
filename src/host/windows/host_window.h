#pragma once
// The Windows host: the one top-level window, the engine that draws into it, the title-bar
// theme and the console. Plain Win32; nothing here includes the UI toolkit.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lodgera::host {

// Where the engine finds its pieces, all inside "data" next to the executable.
struct Project {
  std::wstring dataFolder;        // <exe folder>\data
  std::wstring assetsFolder;      // <data>\assets
  std::wstring modulePath;        // <data>\app.dll
  std::vector<std::string> arguments;  // the module's arguments, UTF-8
};

// The project for the running executable and its command line.
Project buildProject();

// What the host asks of the UI engine, by role. The host owns one engine per window.
class Engine {
 public:
  virtual ~Engine() = default;
  // Creates the engine's view, `width` × `height` device pixels; false when it cannot.
  virtual bool createViewController(int width, int height) = 0;
  virtual void destroyViewController() = 0;
  virtual bool hasViewController() const = 0;
  // The view's own window, which the host makes its child content; null without a view.
  virtual HWND viewWindow() const = 0;
  // First refusal of every top-level message: the result when the engine handled it.
  virtual std::optional<LRESULT> handleTopLevelMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  // Runs `callback` once, after the next frame the engine renders.
  virtual void setNextFrameCallback(std::function<void()> callback) = 0;
  virtual void forceRedraw() = 0;
  virtual void reloadSystemFonts() = 0;
};

// The engine that loads the application module (data\app.dll) and hands it the view window
// through the module's one C entry point, lodgera_module_main. Nothing when the module or its
// entry point cannot be loaded.
std::unique_ptr<Engine> loadModuleEngine(const Project& project);

// AttachConsole to the parent's console; under a debugger without one, a new console. In
// either case stdout and stderr are reopened on it (or duplicated from descriptor 1 when the
// reopen fails) and the C++ streams synchronised with them.
void attachConsole();

// Reads AppsUseLightTheme and sets the window's immersive dark mode attribute to match. When
// the value cannot be read the title bar is left as it is.
void applyTitleBarTheme(HWND hwnd);

// The one top-level window.
class HostWindow {
 public:
  using EngineFactory = std::function<std::unique_ptr<Engine>()>;
  explicit HostWindow(EngineFactory makeEngine);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  // Creates the window, hidden, at `x`, `y` with `width` × `height` logical pixels scaled by the
  // DPI of the monitor nearest to (x, y); it shows once the engine has rendered its first
  // frame. False when the window or the engine's view could not be made.
  bool create(const std::wstring& title, int x, int y, int width, int height);
  void destroy();
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
  HWND handle() const { return hwnd_; }

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  bool onCreate();
  void onDestroy();
  void fitChildContent();

  EngineFactory makeEngine_;
  std::unique_ptr<Engine> engine_;
  HWND hwnd_ = nullptr;
  HWND childContent_ = nullptr;
  bool quitOnClose_ = false;
};

// The entry routine's work after the console, in this order: COM (apartment-threaded, for the
// program's life), the project, the window, the message loop. 0 when the window was closed,
// 1 when it could not be created.
int runHost(const std::function<Project()>& makeProject,
            const std::function<std::unique_ptr<Engine>(const Project&)>& makeEngine);

}  // namespace lodgera::host
