#include "exchange/import_date.h"

#include <array>
#include <string>
#include <vector>

#include "text/trim.h"

namespace lodgera {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A run of ASCII digits of minDigits to maxDigits at `pos`; the run must end there.
std::optional<int> digitsAt(std::string_view text, std::size_t& pos, std::size_t minDigits, std::size_t maxDigits) {
  std::size_t end = pos;
  while (end < text.size() && isDigit(text[end])) ++end;
  const std::size_t count = end - pos;
  if (count < minDigits || count > maxDigits) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < end; ++i) value = value * 10 + (text[i] - '0');
  pos = end;
  return value;
}

bool isLineTerminatorAt(std::string_view text, std::size_t pos) {
  if (text[pos] == '\n' || text[pos] == '\r') return true;
  return text.compare(pos, 3, "\xE2\x80\xA8") == 0 || text.compare(pos, 3, "\xE2\x80\xA9") == 0;
}

// What may follow a date: nothing, or (a T when allowed, or white space) and then any
// text on the same line (a time of day).
bool acceptsTail(std::string_view text, std::size_t pos, bool allowT) {
  if (pos == text.size()) return true;
  std::size_t next = 0;
  if (allowT && text[pos] == 'T') {
    next = pos + 1;
  } else if (const std::size_t ws = whiteSpaceAt(text, pos)) {
    next = pos + ws;
  } else {
    return false;
  }
  for (std::size_t i = next; i < text.size(); ++i) {
    if (isLineTerminatorAt(text, i)) return false;
  }
  return true;
}

struct DateParts {
  int year, month, day;
};

std::optional<std::chrono::year_month_day> validDate(int year, int month, int day) {
  if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (!date.ok()) return std::nullopt;  // 31 April, 29 February of a common year
  return date;
}

bool isSeparator(char c, std::string_view allowed) { return allowed.find(c) != std::string_view::npos; }

// YYYY-M-D or YYYY/M/D, YYYY.M.D (with `separators`), optionally followed by a time.
std::optional<DateParts> yearFirst(std::string_view text, std::string_view separators) {
  std::size_t pos = 0;
  const auto year = digitsAt(text, pos, 4, 4);
  if (!year || pos >= text.size() || !isSeparator(text[pos], separators)) return std::nullopt;
  ++pos;
  const auto month = digitsAt(text, pos, 1, 2);
  if (!month || pos >= text.size() || !isSeparator(text[pos], separators)) return std::nullopt;
  ++pos;
  const auto day = digitsAt(text, pos, 1, 2);
  if (!day || !acceptsTail(text, pos, true)) return std::nullopt;
  return DateParts{*year, *month, *day};
}

// A/B/YY, A-B-YYYY, A.B.YYYY (the two separators may differ), optionally followed by a time.
std::optional<DateParts> yearLast(std::string_view text, DateOrder order) {
  static constexpr std::string_view kSeparators = "/-.";
  std::size_t pos = 0;
  const auto a = digitsAt(text, pos, 1, 2);
  if (!a || pos >= text.size() || !isSeparator(text[pos], kSeparators)) return std::nullopt;
  ++pos;
  const auto b = digitsAt(text, pos, 1, 2);
  if (!b || pos >= text.size() || !isSeparator(text[pos], kSeparators)) return std::nullopt;
  ++pos;
  auto year = digitsAt(text, pos, 2, 4);
  if (!year || !acceptsTail(text, pos, false)) return std::nullopt;
  if (*year < 100) *year += 2000;
  int day = *a, month = *b;
  if (order == DateOrder::monthFirst || (order == DateOrder::automatic && *b > 12 && *a <= 12)) {
    day = *b;
    month = *a;
  }
  return DateParts{*year, month, day};
}

std::optional<DateParts> fromWords(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  // Lower-case, commas as spaces, and split at every run of white space.
  std::vector<std::string> tokens(1);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t ws = text[pos] == ',' ? 1 : whiteSpaceAt(text, pos);
    if (ws > 0) {
      if (!tokens.back().empty()) tokens.emplace_back();
      pos += ws;
      continue;
    }
    const char c = text[pos++];
    tokens.back().push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::optional<int> year, month, day;
  for (const std::string& token : tokens) {
    if (token.size() >= 3) {
      bool isMonth = false;
      for (std::size_t m = 0; m < kMonths.size(); ++m) {
        if (token.compare(0, 3, kMonths[m]) == 0) {
          isMonth = true;
          if (!month) month = static_cast<int>(m) + 1;
          break;
        }
      }
      if (isMonth) continue;
    }
    // Digits with an optional ordinal suffix: 5, 05th, 2024.
    std::size_t digitsEnd = 0;
    while (digitsEnd < token.size() && isDigit(token[digitsEnd])) ++digitsEnd;
    if (digitsEnd == 0 || digitsEnd > 4) continue;
    const std::string_view suffix = std::string_view(token).substr(digitsEnd);
    if (!suffix.empty() && suffix != "st" && suffix != "nd" && suffix != "rd" && suffix != "th") continue;
    const int number = std::stoi(token.substr(0, digitsEnd));
    if (digitsEnd == 4 && !year) {
      year = number;
    } else if (number >= 1 && number <= 31 && !day) {
      day = number;
    }
  }
  if (!year || !month || !day) return std::nullopt;
  return DateParts{*year, *month, *day};
}

}  // namespace

std::optional<std::chrono::year_month_day> parseImportDate(std::string_view text, DateOrder order) {
  text = trimWhiteSpace(text);
  if (text.empty()) return std::nullopt;
  // The first form that fits decides; a form that fits but names no real day gives
  // nothing rather than trying the next.
  std::optional<DateParts> parts = yearFirst(text, "-");
  if (!parts) parts = yearLast(text, order);
  if (!parts) parts = yearFirst(text, "/.");
  if (!parts) parts = fromWords(text);
  if (!parts) return std::nullopt;
  return validDate(parts->year, parts->month, parts->day);
}

}  // namespace lodgera
