#pragma once
// The pure parts of the Windows host, kept free of Windows headers so that they build and are
// tested on every platform: argument conversion, DPI scaling and the version numbers.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodgera::host {

// UTF-16 (as Windows hands out command lines) to UTF-8. Nothing when the text holds an
// unpaired surrogate, which has no UTF-8 form.
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

// The module's arguments from the program's command line as CommandLineToArgvW splits it:
// every element after the first (the program's own name), each converted to UTF-8; an element
// that cannot be converted becomes empty text, so positions are kept.
std::vector<std::string> moduleArguments(const std::vector<std::u16string>& commandLine);

// A window rectangle in device pixels.
struct DeviceRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// Logical pixels (96 per inch) to the device pixels of a monitor with `dpi` dots per inch:
// each value times dpi / 96, the fraction dropped. A dpi of 0 (the monitor did not say)
// counts as 96.
DeviceRect scaleToDpi(int x, int y, int width, int height, unsigned dpi);

// "1.0.3+4" read as the four numbers of a Windows version block {1, 0, 3, 4}: up to three
// numbers separated by ".", then the build number after "+". A missing part is 0. Nothing
// when a part is not plain decimal digits or does not fit 16 bits.
std::optional<std::array<std::uint16_t, 4>> versionNumbers(std::string_view text);

}  // namespace lodgera::host
