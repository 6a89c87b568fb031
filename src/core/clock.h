#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lodgera {

// A calendar day without time of day.
using Date = std::chrono::year_month_day;

// Every rule that reads "today" or "now" asks a Clock, so tests can fix the date.
class Clock {
 public:
  virtual ~Clock() = default;
  // The local calendar day.
  virtual Date today() const = 0;
  // Microseconds since 1970-01-01 UTC.
  virtual std::int64_t nowMicros() const = 0;
};

class SystemClock final : public Clock {
 public:
  Date today() const override;
  std::int64_t nowMicros() const override;
};

// A clock that stands still until told otherwise; microseconds advance by one per call so
// ids stay distinct.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(Date day, std::int64_t micros = 1'700'000'000'000'000) : day_(day), micros_(micros) {}
  Date today() const override { return day_; }
  std::int64_t nowMicros() const override { return micros_; }
  void setToday(Date day) { day_ = day; }
  void setMicros(std::int64_t micros) { micros_ = micros; }

 private:
  Date day_;
  std::int64_t micros_;
};

const Clock& systemClock();

// YYYY-MM-DD with the year padded to 4 digits.
std::string dateText(Date day);
// Reads exactly YYYY-MM-DD (10 characters, a real calendar day); nothing otherwise.
std::optional<Date> parseIsoDate(std::string_view text);
// Days from a to b (b - a).
int daysBetween(Date a, Date b);
Date addDays(Date day, int days);

}  // namespace lodgera
