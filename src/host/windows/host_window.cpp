/*
 * Opens one top-level window for an Engine and runs it until the window is closed. create sizes a
 * hidden window by the monitor's DPI and asks the factory for an engine. onCreate then reparents
 * the engine's view window as the child content and shows the top-level window once the engine
 * reports a frame. windowProc binds the HostWindow at WM_NCCREATE and routes later messages to
 * handleMessage, which gives the engine first refusal. WM_DESTROY tears the engine down,
 * unregisters the class and, when quitOnClose_ is set, posts the quit that ends runHost's message
 * loop.
 */
#include "host/windows/host_window.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>

#include "host/windows/host_arguments.h"

namespace lodgera::host {

namespace {

constexpr const wchar_t* kWindowClass = L"LODGERA_HOST_WINDOW";
constexpr int kIconResource = 101;
// Shared by every HostWindow: the class is registered once, then registered again by the next
// create after WM_DESTROY unregisters it.
bool classRegistered = false;

void registerWindowClass(WNDPROC proc) {
  if (classRegistered) return;
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kIconResource));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassW(&wc);
  classRegistered = true;
}

void unregisterWindowClass() {
  UnregisterClassW(kWindowClass, nullptr);
  classRegistered = false;
}

// Windows 10 1607 and later scale the title bar with the monitor; older ones lack the call.
void enableNonClientDpiScaling(HWND hwnd) {
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (!user32) return;
  using Enable = BOOL(WINAPI*)(HWND);
  if (auto enable = reinterpret_cast<Enable>(reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling"))))
    enable(hwnd);
  FreeLibrary(user32);
}

unsigned monitorDpi(POINT at) {
  HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST);
  // GetDpiForMonitor lives in Shcore.dll (Windows 8.1 and later): looked up, not linked.
  HMODULE shcore = LoadLibraryA("Shcore.dll");
  // Stays 96 when Shcore.dll, the function or the call fails; only the horizontal DPI is used.
  unsigned dpi = 96;
  if (shcore) {
    using GetDpi = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    if (auto get = reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))) {
      UINT x = 96, y = 96;
      if (SUCCEEDED(get(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y))) dpi = x;
    }
    FreeLibrary(shcore);
  }
  return dpi;
}

std::wstring executableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // A full buffer means the path was cut short, so the buffer doubles (260, 520, …) until the
  // count is below its size.
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return L".";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  // "C:\App\lodgera.exe" gives "C:\App"; a name with no separator gives ".".
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

}  // namespace

Project buildProject() {
  Project project;
  project.dataFolder = executableFolder() + L"\\data";
  project.assetsFolder = project.dataFolder + L"\\assets";
  project.modulePath = project.dataFolder + L"\\app.dll";
  int count = 0;
  // When the split fails, arguments stay empty. The cast relies on wchar_t being 16 bits on
  // Windows.
  if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count)) {
    std::vector<std::u16string> line;
    for (int i = 0; i < count; ++i) line.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    project.arguments = moduleArguments(line);
    LocalFree(argv);
  }
  return project;
}

HostWindow::HostWindow(EngineFactory makeEngine) : makeEngine_(std::move(makeEngine)) {}

HostWindow::~HostWindow() { destroy(); }

bool HostWindow::create(const std::wstring& title, int x, int y, int width, int height) {
  // Destroys any earlier window and engine first, so a second create replaces them.
  destroy();
  registerWindowClass(&HostWindow::windowProc);
  // The DPI is looked up at the logical point: 1280×720 at (10, 10) on a 144 dpi monitor becomes
  // 1920×1080 at (15, 15).
  const DeviceRect r = scaleToDpi(x, y, width, height, monitorDpi(POINT{x, y}));
  // `this` travels in the create parameters, and windowProc sets hwnd_ before this call returns.
  // Without WS_VISIBLE the window starts hidden.
  HWND hwnd = CreateWindowExW(0, kWindowClass, title.c_str(), WS_OVERLAPPEDWINDOW, r.x, r.y, r.width, r.height, nullptr,
                              nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd) return false;
  applyTitleBarTheme(hwnd);
  return onCreate();
}

void HostWindow::destroy() {
  // After DestroyWindow, the second onDestroy finds nothing left; it still frees an engine when no
  // window exists.
  if (hwnd_) DestroyWindow(hwnd_);  // WM_DESTROY runs onDestroy and forgets the handle
  onDestroy();
}

bool HostWindow::onCreate() {
  RECT frame{};
  GetClientRect(hwnd_, &frame);
  engine_ = makeEngine_ ? makeEngine_() : nullptr;
  if (engine_ && !engine_->createViewController(frame.right - frame.left, frame.bottom - frame.top))
    std::fputs("Failed to create view controller.\n", stderr);
  // A null factory, a null engine or an engine without a view window all end in false.
  if (!engine_ || !engine_->hasViewController() || !engine_->viewWindow()) return false;
  childContent_ = engine_->viewWindow();
  SetParent(childContent_, hwnd_);
  fitChildContent();
  SetFocus(childContent_);
  // The window appears with the application's first frame, never as an empty frame.
  HWND shown = hwnd_;
  // Captures the handle, not this, so the callback stays valid whenever the engine runs it; the
  // module engine runs it inside forceRedraw.
  engine_->setNextFrameCallback([shown] { ShowWindow(shown, SW_SHOWNORMAL); });
  engine_->forceRedraw();
  return true;
}

void HostWindow::onDestroy() {
  if (engine_) engine_->destroyViewController();
  engine_.reset();
  childContent_ = nullptr;
}

void HostWindow::fitChildContent() {
  if (!childContent_) return;
  RECT frame{};
  GetClientRect(hwnd_, &frame);
  MoveWindow(childContent_, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
}

LRESULT CALLBACK HostWindow::windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages before WM_NCCREATE find no user data and go to DefWindowProcW below.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* self = static_cast<HostWindow*>(create->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    enableNonClientDpiScaling(hwnd);
    self->hwnd_ = hwnd;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  if (auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)))
    return self->handleMessage(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT HostWindow::handleMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only while a view exists; a returned result skips all the host's handling.
  if (engine_ && engine_->hasViewController())
    if (auto handled = engine_->handleTopLevelMessage(hwnd, message, wparam, lparam)) return *handled;
  switch (message) {
    case WM_FONTCHANGE:
      if (engine_) engine_->reloadSystemFonts();
      break;
    case WM_DESTROY: {
      // hwnd_ is cleared first, so onDestroy and a later destroy() never reach this window again.
      HWND remaining = hwnd_;
      hwnd_ = nullptr;
      onDestroy();
      if (remaining && remaining != hwnd) DestroyWindow(remaining);
      // Later messages such as WM_NCCREATE's counterpart then bypass the object, which may already
      // be going away.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      unregisterWindowClass();
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      // lparam holds the rectangle Windows suggests for the new DPI.
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE:
      fitChildContent();
      return 0;
    case WM_ACTIVATE:
      if (childContent_) SetFocus(childContent_);
      return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
      // The user switched between light and dark apps while the program runs.
      applyTitleBarTheme(hwnd);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

int runHost(const std::function<Project()>& makeProject,
            const std::function<std::unique_ptr<Engine>(const Project&)>& makeEngine) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Stays 1 unless create succeeds; once the loop ends, the result is 0.
  int exitCode = 1;
  {
    // The engine factory captures project by reference, so project must outlive window, which is
    // declared after it.
    const Project project = makeProject();
    HostWindow window([&] { return makeEngine(project); });
    if (window.create(L"Lodgera", 10, 10, 1280, 720)) {
      window.setQuitOnClose(true);
      MSG msg;
      // GetMessageW gives 0 for WM_QUIT and -1 on error; either ends the loop.
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      exitCode = 0;
    }
  }  // the window object goes before COM does
  CoUninitialize();
  return exitCode;
}

}  // namespace lodgera::host
