#include <string>
#include <vector>

#include "host/windows/host_arguments.h"
#include "host/windows/host_window.h"

namespace lodgera::host {

namespace {

// The module's C entry point, the one the Linux host calls too. On Windows its first argument
// is the view window (HWND) the module draws into; then the assets folder (UTF-8) and the
// module's arguments. 0 when the module started.
using ModuleMain = int (*)(void* view, const char* assets, int argc, char** argv);

constexpr const wchar_t* kViewClass = L"LODGERA_MODULE_VIEW";

std::string toUtf8(const std::wstring& text) {
  return utf16ToUtf8(std::u16string(text.begin(), text.end())).value_or("");
}

LRESULT CALLBACK viewProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class ModuleEngine final : public Engine {
 public:
  ModuleEngine(HMODULE module, ModuleMain entry, Project project)
      : module_(module), entry_(entry), project_(std::move(project)) {}
  ~ModuleEngine() override {
    destroyViewController();
    FreeLibrary(module_);
  }

  bool createViewController(int width, int height) override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = viewProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kViewClass;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    // Created as a pop-up owned by nobody; the host makes it its child content.
    view_ = CreateWindowExW(0, kViewClass, L"", WS_POPUP | WS_CLIPCHILDREN, 0, 0, width, height, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (!view_) return false;
    std::vector<std::string> args = project_.arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string assets = toUtf8(project_.assetsFolder);
    if (entry_(view_, assets.c_str(), static_cast<int>(args.size()), argv.data()) != 0) {
      destroyViewController();
      return false;
    }
    SetWindowLongW(view_, GWL_STYLE, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    return true;
  }
  void destroyViewController() override {
    if (view_) DestroyWindow(view_);
    view_ = nullptr;
  }
  bool hasViewController() const override { return view_ != nullptr; }
  HWND viewWindow() const override { return view_; }
  std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override { return std::nullopt; }
  // The module has painted into the view by the time its entry returns: the frame is there.
  void setNextFrameCallback(std::function<void()> callback) override { nextFrame_ = std::move(callback); }
  void forceRedraw() override {
    if (!view_) return;
    RedrawWindow(view_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (auto callback = std::move(nextFrame_)) callback();
    nextFrame_ = nullptr;
  }
  void reloadSystemFonts() override {
    // The module's toolkit listens to WM_FONTCHANGE itself; pass the news on to the view.
    if (view_) SendMessageW(view_, WM_FONTCHANGE, 0, 0);
  }

 private:
  HMODULE module_;
  ModuleMain entry_;
  Project project_;
  HWND view_ = nullptr;
  std::function<void()> nextFrame_;
};

}  // namespace

std::unique_ptr<Engine> loadModuleEngine(const Project& project) {
  // Only the module in data\ is taken: a full path, and its own folder searched for what it needs.
  HMODULE module = LoadLibraryExW(project.modulePath.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (!module) return nullptr;
  auto entry = reinterpret_cast<ModuleMain>(reinterpret_cast<void*>(GetProcAddress(module, "lodgera_module_main")));
  if (!entry) {
    FreeLibrary(module);
    return nullptr;
  }
  return std::make_unique<ModuleEngine>(module, entry, project);
}

}  // namespace lodgera::host
