/*
 * Converts Windows command-line text from UTF-16 to UTF-8 for the module, scales window rectangles
 * from 96 dpi to a monitor's dpi, and reads "a.b.c+d" version text into four 16-bit numbers.
 */
#include "host/windows/host_arguments.h"

#include <charconv>

namespace lodgera::host {

// Returns nullopt for any unpaired surrogate. A pair combines into one code point: D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // One byte per UTF-16 unit is the least the output can take.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return std::nullopt;  // a low surrogate with no high one before it
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::vector<std::string> moduleArguments(const std::vector<std::u16string>& commandLine) {
  std::vector<std::string> out;
  // Index 0, the program name, is skipped; an argument with a bad surrogate becomes an empty
  // string, so later arguments keep their positions.
  for (std::size_t i = 1; i < commandLine.size(); ++i) out.push_back(utf16ToUtf8(commandLine[i]).value_or(""));
  return out;
}

DeviceRect scaleToDpi(int x, int y, int width, int height, unsigned dpi) {
  // A dpi of 0 is read as 96. Results are truncated: 15 at 120 dpi is 18.75, giving 18.
  const double scale = (dpi == 0 ? 96u : dpi) / 96.0;
  auto scaled = [scale](int v) { return static_cast<int>(v * scale); };
  return {scaled(x), scaled(y), scaled(width), scaled(height)};
}

// "1.2.3+45" gives {1,2,3,45} and "1.2" gives {1,2,0,0}. Each part must be all digits and at most
// 65535, or from_chars reports overflow.
std::optional<std::array<std::uint16_t, 4>> versionNumbers(std::string_view text) {
  std::array<std::uint16_t, 4> numbers{0, 0, 0, 0};
  std::string_view release = text, build;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    release = text.substr(0, plus);
    build = text.substr(plus + 1);
  }
  auto read = [](std::string_view part, std::uint16_t& into) {
    if (part.empty()) return false;
    for (char c : part)
      if (c < '0' || c > '9') return false;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), into);
    return error == std::errc() && end == part.data() + part.size();
  };
  std::size_t index = 0;
  while (true) {
    if (index == 3) return std::nullopt;  // a fourth dotted part: the build number goes after "+"
    const std::size_t dot = release.find('.');
    if (!read(release.substr(0, dot), numbers[index++])) return std::nullopt;
    if (dot == std::string_view::npos) break;
    release.remove_prefix(dot + 1);
  }
  // A "+" with nothing after it is refused.
  if (text.find('+') != std::string_view::npos && !read(build, numbers[3])) return std::nullopt;
  return numbers;
}

}  // namespace lodgera::host
