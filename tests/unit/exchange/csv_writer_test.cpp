/*
 * Tests the CSV writer. Table cases fix how each value becomes cell text: number formatting, empty
 * text for null and non-finite values, a leading apostrophe on text a spreadsheet could take as a
 * formula, and quoting of commas, quotes and line breaks. Further tests cover whole files with a
 * UTF-8 mark, a header and LF line ends, zero-padded dates, and suggested file names.
 */
#include "exchange/csv_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace lodgera {
namespace {

struct CellCase {
  const char* name;
  CsvValue value;
  std::string expected;
};

class CsvCellTextTest : public testing::TestWithParam<CellCase> {};

TEST_P(CsvCellTextTest, RendersCell) { EXPECT_EQ(csvCellText(GetParam().value), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cells, CsvCellTextTest,
    testing::Values(
        CellCase{"Null", nullptr, ""},
        CellCase{"Integer", 3, "3"},
        CellCase{"NegativeInteger", -42, "-42"},
        CellCase{"WholeReal", 1500.0, "1500.0"},
        CellCase{"Real", 12.5, "12.5"},
        CellCase{"ShortestRoundTrip", 0.1, "0.1"},
        CellCase{"LargeBeforeExponent", 1e20, "100000000000000000000.0"},
        CellCase{"ExponentFrom1e21", 1e21, "1e+21"},
        CellCase{"SmallBeforeExponent", 0.000001, "0.000001"},
        CellCase{"ExponentBelowOneMillionth", 0.0000001, "1e-7"},
        CellCase{"NegativeRealIsNotGuarded", -12.5, "-12.5"},
        CellCase{"Infinity", std::numeric_limits<double>::infinity(), ""},
        CellCase{"NaN", std::nan(""), ""},
        CellCase{"True", true, "true"},
        CellCase{"False", false, "false"},
        CellCase{"PlainText", "Room 12", "Room 12"},
        CellCase{"SignedNumberText", "-5", "-5"},
        CellCase{"PlusNumberText", "+3", "+3"},
        CellCase{"NumberTextWithSpaces", "-12.5 ", "-12.5 "},
        CellCase{"ExponentText", "-1e5", "-1e5"},
        CellCase{"DashWord", "-abc", "'-abc"},
        CellCase{"Formula", "=1+1", "'=1+1"},
        CellCase{"SumFormula", "=SUM(A1)", "'=SUM(A1)"},
        CellCase{"AtSign", "@home", "'@home"},
        CellCase{"LeadingTab", "\tcmd", "'\tcmd"},
        CellCase{"LeadingCarriageReturn", "\rcmd", "\"'\rcmd\""},
        CellCase{"SpaceBeforeEquals", " =1+1", " =1+1"},
        CellCase{"LoneMinus", "-", "'-"},
        CellCase{"CommaAndQuotes", "say \"hi\", then", "\"say \"\"hi\"\", then\""},
        CellCase{"GuardedAndQuoted", "=A1,B1", "\"'=A1,B1\""},
        CellCase{"LineBreak", "line1\nline2", "\"line1\nline2\""},
        CellCase{"SemicolonAndTabNotQuoted", "a;b\tc", "a;b\tc"}),
    [](const testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

TEST(BuildCsvText, MarkHeaderRowsAndLineFeeds) {
  // The cells mix text, null, real and integer in one row, so one file checks the header line,
  // quoting, the empty null cell and number formatting together.
  const std::string text = buildCsvText({"Number", "Guest", "Total"},
                                        {{"BKG-0001", "Ana, Maria", 1500.0}, {nullptr, "multi\nline", 3}});
  EXPECT_EQ(text,
            "\xEF\xBB\xBFNumber,Guest,Total\n"
            "BKG-0001,\"Ana, Maria\",1500.0\n"
            ",\"multi\nline\",3\n");
}

TEST(BuildCsvText, WithoutRowsHoldsOnlyMarkAndHeader) {
  EXPECT_EQ(buildCsvText({"A", "B"}, {}), "\xEF\xBB\xBF"
                                           "A,B\n");
}

TEST(BuildCsvText, RowsAreNeitherPaddedNorCut) {
  // Each row is written with its own cell count, whatever the header's count.
  EXPECT_EQ(buildCsvText({"A", "B", "C"}, {{1}, {1, 2, 3, 4}}), "\xEF\xBB\xBF"
                                                                 "A,B,C\n1\n1,2,3,4\n");
}

TEST(CsvDateText, PadsYearMonthAndDay) {
  using namespace std::chrono;
  EXPECT_EQ(csvDateText(year(2024) / March / 5), "2024-03-05");
  // Years below 1000 are padded to four digits.
  EXPECT_EQ(csvDateText(year(987) / December / 31), "0987-12-31");
}

struct FileNameCase {
  const char* title;
  const char* expected;
};

class ReportCsvFileNameTest : public testing::TestWithParam<FileNameCase> {};

TEST_P(ReportCsvFileNameTest, SuggestsName) { EXPECT_EQ(reportCsvFileName(GetParam().title), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Titles, ReportCsvFileNameTest,
                         testing::Values(FileNameCase{"Revenue by source", "revenue-by-source.csv"},
                                         FileNameCase{"Night audit (today)", "night-audit-today-.csv"},
                                         FileNameCase{"(Monthly) revenue", "-monthly-revenue.csv"},
                                         FileNameCase{"Room availability — 14 days", "room-availability-14-days.csv"}));

TEST(CollectionCsvFileName, IsKeyDotCsv) { EXPECT_EQ(collectionCsvFileName("bookings"), "bookings.csv"); }

}  // namespace
}  // namespace lodgera
