/*
 * Parameterised tests for trimming UTF-8 text. Each TrimCase pairs an input with its trimmed form,
 * and one check covers both trimWhiteSpace and isBlankText, because blank means nothing is left
 * after the trim. The cases settle which multi-byte characters count as white space, and that
 * cut-off, lone or overlong sequences are kept as ordinary bytes. whiteSpaceAt is checked on its
 * own at chosen byte offsets.
 */
#include "text/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace lodgera {
namespace {

// name becomes the suffix of the generated test name through the naming lambda, so it must be
// unique and usable as a test name.
struct TrimCase {
  const char* name;
  std::string text;
  std::string trimmed;
};

class TrimTest : public testing::TestWithParam<TrimCase> {};

// One rule for a form field, an imported cell, a stored number and a sync address: what is
// cut from the ends, and whether anything but white space is left.
TEST_P(TrimTest, CutsWhiteSpaceFromBothEnds) {
  EXPECT_EQ(std::string(trimWhiteSpace(GetParam().text)), GetParam().trimmed);
  // Tying blankness to an empty trimmed result keeps the two functions from disagreeing about
  // which characters are white space.
  EXPECT_EQ(isBlankText(GetParam().text), GetParam().trimmed.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TrimTest,
    testing::Values(
        TrimCase{"Empty", "", ""},
        TrimCase{"AsciiSpaces", "  Ana Silva  ", "Ana Silva"},
        TrimCase{"TabsAndLineBreaks", "\t\r\n\v\fAna\n\t", "Ana"},
        TrimCase{"NoBreakSpaces", "\xC2\xA0" "Ana" "\xE2\x80\xAF\xC2\xA0", "Ana"},
        TrimCase{"IdeographicSpace", "\xE3\x80\x80\xE5\xB1\xB1\xE7\x94\xB0\xE3\x80\x80", "\xE5\xB1\xB1\xE7\x94\xB0"},
        TrimCase{"ByteOrderMarkAndNextLine", "\xEF\xBB\xBF" "Ana" "\xC2\x85", "Ana"},
        TrimCase{"InnerSpaceKept", " Ana \xC2\xA0 Silva ", "Ana \xC2\xA0 Silva"},
        TrimCase{"AllWhiteSpace", " \t\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\n", ""},
        TrimCase{"ZeroWidthSpaceIsNotWhiteSpace", "\xE2\x80\x8B", "\xE2\x80\x8B"},
        TrimCase{"FourByteCharacterAtTheEnd", "\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
        TrimCase{"BrokenBytesAtTheEndsStay", " \xFF" "Ana\xC3 ", "\xFF" "Ana\xC3"},
        TrimCase{"CutOffNoBreakSpaceIsNotWhiteSpace", "Ana \xC2", "Ana \xC2"},
        TrimCase{"LoneHalfOfNoBreakSpaceIsNotWhiteSpace", "\xA0" "Ana", "\xA0" "Ana"},
        TrimCase{"OverlongSpaceIsNotWhiteSpace", "\xC0\xA0" "Ana", "\xC0\xA0" "Ana"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

TEST(WhiteSpaceAt, GivesTheLengthOfTheSpaceCharacterOrZero) {
  const std::string text = "a\xE3\x80\x80" "b ";
  EXPECT_EQ(whiteSpaceAt(text, 0), 0u);
  EXPECT_EQ(whiteSpaceAt(text, 1), 3u);
  // Offset 2 lies inside the three-byte character that starts at offset 1, so no character starts
  // there and the result is 0, not the remaining length.
  EXPECT_EQ(whiteSpaceAt(text, 2), 0u);  // inside the character
  EXPECT_EQ(whiteSpaceAt(text, 5), 1u);
  // The end offset has no character after it, so it gives 0.
  EXPECT_EQ(whiteSpaceAt(text, text.size()), 0u);
}

}  // namespace
}  // namespace lodgera
