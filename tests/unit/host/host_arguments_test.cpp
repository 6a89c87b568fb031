/*
 * Checks three Windows host helpers: turning UTF-16 command-line arguments into UTF-8 strings
 * without the program name, scaling a logical window rectangle to a monitor's DPI, and reading a
 * version text into the four numbers of a version block. Each test feeds a free function table
 * cases and compares exact results.
 */
#include <gtest/gtest.h>

#include "host/windows/host_arguments.h"

namespace lodgera::host {
namespace {

TEST(HostArguments, ConvertsEachArgumentAfterTheProgramName) {
  // "é" (U+00E9), "€" (U+20AC) and "😀" (U+1F600, a surrogate pair) in UTF-16.
  const std::vector<std::u16string> line = {u"C:\\Lodgera\\lodgera_app.exe", u"plain", u"caf\u00E9", u"\u20AC 5",
                                            u"\U0001F600", u""};
  // Six inputs give five outputs: only the first entry is dropped, and the trailing empty argument
  // is kept as an empty string.
  EXPECT_EQ(moduleArguments(line),
            (std::vector<std::string>{"plain", "caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80", ""}));
  // With only the program name, or with nothing at all, there are no arguments left.
  EXPECT_TRUE(moduleArguments({u"lodgera_app.exe"}).empty());
  EXPECT_TRUE(moduleArguments({}).empty());
}

TEST(HostArguments, AnArgumentThatCannotBeConvertedBecomesEmptyInItsPlace) {
  struct Case {
    const char* why;
    std::u16string text;
  } cases[] = {
      {"a high surrogate at the end", std::u16string(u"ab") + char16_t(0xD83D)},
      {"a high surrogate before a plain letter", std::u16string(1, char16_t(0xD83D)) + u"x"},
      {"a low surrogate alone", std::u16string(u"x") + char16_t(0xDE00)},
      {"two high surrogates", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Every case holds a surrogate with no valid partner, and the conversion reports failure
    // instead of substituting a replacement character.
    EXPECT_EQ(utf16ToUtf8(c.text), std::nullopt);
    // The failed argument keeps its slot as "", so "after" stays third and later arguments do not
    // shift.
    EXPECT_EQ(moduleArguments({u"app.exe", u"before", c.text, u"after"}),
              (std::vector<std::string>{"before", "", "after"}));
  }
  // The highest code points on either side of the surrogates still convert.
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xD7FF), char16_t(0xE000), char16_t(0xFFFF)}),
            "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF");
  // D BFF followed by DFFF is the highest valid pair, U+10FFFF, which takes the four bytes F4 8F
  // BF BF.
  EXPECT_EQ(utf16ToUtf8(std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)}), "\xF4\x8F\xBF\xBF");
}

TEST(HostWindowSize, LogicalPixelsScaleWithTheMonitor) {
  struct Case {
    unsigned dpi;
    DeviceRect expected;
  } cases[] = {
      {96, {10, 10, 1280, 720}},    {144, {15, 15, 1920, 1080}},  // 150 %
      {120, {12, 12, 1600, 900}},   {192, {20, 20, 2560, 1440}},  // 125 %, 200 %
      {168, {17, 17, 2240, 1260}},  // 175 %: 17.5 loses its half
      {0, {10, 10, 1280, 720}},     // no answer from the monitor: unscaled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    // Each value is multiplied by dpi/96 and truncated: at 168, 10 × 1.75 = 17.5 gives 17, while
    // 1280 × 1.75 = 2240 exactly.
    EXPECT_EQ(scaleToDpi(10, 10, 1280, 720, c.dpi), c.expected);
  }
}

TEST(HostVersion, TheVersionTextGivesTheFourNumbersOfTheVersionBlock) {
  using Numbers = std::array<std::uint16_t, 4>;
  EXPECT_EQ(versionNumbers("1.0.3+4"), (Numbers{1, 0, 3, 4}));
  // Missing minor, patch or build parts read as 0.
  EXPECT_EQ(versionNumbers("2.10"), (Numbers{2, 10, 0, 0}));
  EXPECT_EQ(versionNumbers("7"), (Numbers{7, 0, 0, 0}));
  // 65535 is the largest value a std::uint16_t holds, so it is accepted; 65536 in the bad list is
  // refused.
  EXPECT_EQ(versionNumbers("65535.0.0+65535"), (Numbers{65535, 0, 0, 65535}));
  // The bad list covers an empty text, an empty build or part, a fourth dotted part, non-digits, a
  // pre-release suffix, overflow, a missing major and a leading space.
  for (const char* bad : {"", "1.0.3+", "1..3", "1.0.3.4", "1.0.3+x", "1.0.3-beta", "65536.0.0", "+4", " 1.0.3"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(versionNumbers(bad), std::nullopt);
  }
  // The version block's numbers and texts are made from one project version: they agree.
  EXPECT_EQ(versionNumbers(LODGERA_VERSION_TEXT), (Numbers{LODGERA_VERSION_NUMBERS}));
}

}  // namespace
}  // namespace lodgera::host
