#include <dwmapi.h>

#include "host/windows/host_window.h"

// Older SDK headers lack the attribute; its value is fixed by Windows 10 20H1 and later.
#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace lodgera::host {

void applyTitleBarTheme(HWND hwnd) {
  DWORD light = 1;
  DWORD size = sizeof light;
  const LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                    L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
  // No value (older Windows, or never set): the default title bar stays.
  if (read != ERROR_SUCCESS) return;
  const BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof dark);
}

}  // namespace lodgera::host
