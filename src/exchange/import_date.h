#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace lodgera {

// How a date written with numbers only, year last (05/03/2024), is read.
enum class DateOrder {
  automatic,   // day first, unless the second number cannot be a month and the first can
  dayFirst,
  monthFirst,
};

// Reads a date typed in an imported cell: 2024-03-05 (a time after T or a space is
// ignored), 05/03/2024 and 5-3-24 (year last, two-digit years in 2000-2099), 2024/3/5,
// 2024.3.5, and words such as "March 5th, 2024" or "Tue 5 Mar 2024". Nothing when the text
// is none of these or names no real calendar day between the years 1000 and 9999.
std::optional<std::chrono::year_month_day> parseImportDate(std::string_view text, DateOrder order);

}  // namespace lodgera
