/*
 * Table tests for parseImportDate. Each case pairs an input text with the expected date, or
 * nullopt for a refusal, under an optional day and month order, which defaults to automatic. The
 * cases cover ISO forms with an optional time, numeric day-month-year forms with two- and
 * four-digit years, month names with ordinals and weekdays, and calendar checks such as leap days
 * and month lengths.
 */
#include "exchange/import_date.h"

#include <gtest/gtest.h>

namespace lodgera {
namespace {

using namespace std::chrono;

struct DateCase {
  const char* text;
  std::optional<year_month_day> expected;
  DateOrder order = DateOrder::automatic;
};

// gtest uses this to print the parameter, so a failing case shows its quoted text.
void PrintTo(const DateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseImportDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ParseImportDateTest, Reads) {
  EXPECT_EQ(parseImportDate(GetParam().text, GetParam().order), GetParam().expected);
}

constexpr year_month_day kMarch5 = year(2024) / March / 5;

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseImportDateTest,
    testing::Values(
        DateCase{"2024-03-05", kMarch5},
        DateCase{"  2024-3-5  ", kMarch5},
        DateCase{"2024-03-05T10:00", kMarch5},
        DateCase{"2024-03-05 10:00:00", kMarch5},
        DateCase{"2024-03-05x", std::nullopt},
        DateCase{"2024-03-05 10:00\nnext line", std::nullopt},
        DateCase{"05/03/2024", kMarch5},
        DateCase{"03/25/2024", year(2024) / March / 25},
        DateCase{"13/25/2024", std::nullopt},
        DateCase{"5-3-24", kMarch5},
        DateCase{"5.3/99", year(2099) / March / 5},
        DateCase{"5/3/0024", kMarch5},
        DateCase{"5/3/2024 10:00", kMarch5},
        DateCase{"5/3/2024T10:00", std::nullopt},
        DateCase{"5/3/20245", std::nullopt},
        DateCase{"123/3/2024", std::nullopt},
        DateCase{"05/03/2024", year(2024) / May / 3, DateOrder::monthFirst},
        DateCase{"03/25/2024", std::nullopt, DateOrder::dayFirst},
        DateCase{"2024.3.5", kMarch5},
        DateCase{"2024/03/05T08:00", kMarch5},
        DateCase{"2024/3-5", std::nullopt},
        DateCase{"March 5th, 2024", kMarch5},
        DateCase{"5 Mar 2024", kMarch5},
        DateCase{"Tue 5 March 2024", kMarch5},
        DateCase{"2024, 5 march", kMarch5},
        DateCase{"MARCH 1st 2024 december 9", year(2024) / March / 1},
        DateCase{"March 2024", std::nullopt},
        DateCase{"5 Ma 2024", std::nullopt},
        DateCase{"30/02/2024", std::nullopt},
        DateCase{"29/02/2023", std::nullopt},
        DateCase{"29/02/2024", year(2024) / February / 29},
        DateCase{"31 April 2024", std::nullopt},
        DateCase{"0999-01-01", std::nullopt},
        DateCase{"2024-02-30", std::nullopt},  // fits the first form: no other form is tried
        DateCase{"", std::nullopt},
        DateCase{" \t ", std::nullopt},
        DateCase{"abc", std::nullopt}));

}  // namespace
}  // namespace lodgera
