// windows_host_check: the host layer with an engine of its own instead of the module. Opens the
// window the way lodgera_app does, checks what the host promises, closes it, and does it again
// with an engine whose view cannot be made. Exit code 0 when everything held, else 1 with the
// failed checks on standard error.
#include <cstdio>

#include "host/windows/host_arguments.h"
#include "host/windows/host_window.h"

namespace {

int failures = 0;

void check(bool ok, const char* what) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "windows_host_check: %s\n", what);
}

// Stands in for the UI engine: a plain child window, and a frame as soon as one is asked for.
class TestEngine final : public lodgera::host::Engine {
 public:
  explicit TestEngine(bool makeView) : makeView_(makeView) {}
  ~TestEngine() override { destroyViewController(); }
  bool createViewController(int width, int height) override {
    if (!makeView_) return false;
    view_ = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    return view_ != nullptr;
  }
  void destroyViewController() override {
    if (view_) DestroyWindow(view_);
    view_ = nullptr;
  }
  bool hasViewController() const override { return view_ != nullptr; }
  HWND viewWindow() const override { return view_; }
  std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  void setNextFrameCallback(std::function<void()> callback) override { frame_ = std::move(callback); }
  void forceRedraw() override {
    HWND top = GetParent(view_);
    check(top && !IsWindowVisible(top), "the window showed before its first frame");
    if (frame_) frame_();
    check(top && IsWindowVisible(top), "the first frame did not show the window");
    // Closing the window ends the message loop.
    if (top) PostMessageW(top, WM_CLOSE, 0, 0);
  }
  void reloadSystemFonts() override {}

 private:
  bool makeView_;
  HWND view_ = nullptr;
  std::function<void()> frame_;
};

}  // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  lodgera::host::attachConsole();
  auto project = [] {
    lodgera::host::Project p = lodgera::host::buildProject();
    check(p.modulePath.size() > 13 && p.modulePath.substr(p.modulePath.size() - 13) == L"\\data\\app.dll",
          "the module is not data\\app.dll beside the program");
    return p;
  };
  const int closed = lodgera::host::runHost(project, [](const lodgera::host::Project&) {
    return std::make_unique<TestEngine>(true);
  });
  check(closed == 0, "closing the window did not end with exit code 0");
  const int failed = lodgera::host::runHost(project, [](const lodgera::host::Project&) {
    return std::make_unique<TestEngine>(false);
  });
  check(failed == 1, "a view that cannot be made did not end with exit code 1");
  check(lodgera::host::scaleToDpi(10, 10, 1280, 720, 144) == lodgera::host::DeviceRect{15, 15, 1920, 1080},
        "150 % scaling");
  return failures == 0 ? 0 : 1;
}
