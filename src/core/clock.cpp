/*
 * Implements the system clock and the calendar-day helpers. today() reads the local day through
 * localtime_r, nowMicros() reads wall-clock microseconds, and dateText and parseIsoDate turn days
 * into YYYY-MM-DD text and back. daysBetween and addDays work through sys_days, so month lengths
 * and leap years come from the chrono calendar.
 */
#include "core/clock.h"

#include <cstdio>
#include <ctime>

namespace lodgera {

Date SystemClock::today() const {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r counts tm_year from 1900 and tm_mon from 0, which is why the next line adds 1900
  // and 1.
  localtime_r(&now, &local);
  return Date{std::chrono::year{local.tm_year + 1900}, std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
              std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::int64_t SystemClock::nowMicros() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const Clock& systemClock() {
  // A function-local static is built once, on the first call, so every caller shares the same
  // instance.
  static const SystemClock clock;
  return clock;
}

std::string dateText(Date day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return buf;
}

std::optional<Date> parseIsoDate(std::string_view text) {
  // The length and dash positions are checked first so the digit reads below stay in range. For
  // example, "2024-1-05" has only 9 characters and is refused here.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> int {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return -1;
      v = v * 10 + (text[i] - '0');
    }
    return v;
  };
  int y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  Date day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)}, std::chrono::day{static_cast<unsigned>(d)}};
  // ok() refuses days the digit checks let through, such as 2023-02-30 or month 13.
  if (!day.ok()) return std::nullopt;
  return day;
}

int daysBetween(Date a, Date b) {
  // For a = 2024-02-28 and b = 2024-03-01 this gives 2, because 2024 is a leap year. The result is
  // negative when b comes before a.
  return static_cast<int>((std::chrono::sys_days{b} - std::chrono::sys_days{a}).count());
}

Date addDays(Date day, int days) { return Date{std::chrono::sys_days{day} + std::chrono::days{days}}; }

}  // namespace lodgera
