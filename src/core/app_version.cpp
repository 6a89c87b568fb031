#include "core/app_version.h"

#include <array>
#include <cstddef>

namespace lodgera {

namespace {

// A part as its digits without leading zeros ("" for 0); digits compare as numbers of any
// length this way, so a very long part cannot overflow into a wrong answer.
std::string_view numberPart(std::string_view part) {
  if (part.empty()) return {};
  for (char c : part)
    if (c < '0' || c > '9') return {};
  std::size_t first = part.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view{} : part.substr(first);
}

std::array<std::string_view, 3> versionParts(std::string_view text) {
  std::array<std::string_view, 3> parts{};
  std::size_t start = 0;
  for (std::size_t i = 0; i < parts.size() && start <= text.size(); ++i) {
    std::size_t end = text.find_first_of(".+", start);
    if (end == std::string_view::npos) end = text.size();
    parts[i] = numberPart(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// -1, 0 or 1 as the number `a` is below, equal to or above `b` (both without leading zeros).
int compareNumbers(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool isNewerVersion(std::string_view published, std::string_view current) {
  const auto p = versionParts(published);
  const auto c = versionParts(current);
  for (std::size_t i = 0; i < p.size(); ++i)
    if (int order = compareNumbers(p[i], c[i]); order != 0) return order > 0;
  return false;
}

std::optional<std::string> newerPublishedVersion(std::string_view fileText, std::string_view current) {
  while (!fileText.empty() && isSpace(fileText.front())) fileText.remove_prefix(1);
  while (!fileText.empty() && isSpace(fileText.back())) fileText.remove_suffix(1);
  if (!isNewerVersion(fileText, current)) return std::nullopt;
  return std::string(fileText);
}

}  // namespace lodgera
