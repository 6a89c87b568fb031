/*
 * Tests the UTF-8 helpers that the store and text code use. One table pins the offset of the first
 * ill-formed byte, with isValidUtf8 required to agree. Another decodes one character at a given
 * offset, giving either its code point and length or the length of the broken run to step over.
 * Encoding is checked by decoding its output again. Replacement is checked to turn each broken run
 * into one replacement sequence. The cases cover every sequence length, overlong forms,
 * surrogates, values past the top code point, and sequences cut off at the end or by ASCII.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lodgera {
namespace {

// The store's gate: the offset of the first byte that does not start a well-formed sequence.
struct CheckCase {
  const char* name;
  std::string bytes;
  // nullopt means the whole input is well formed, and isValidUtf8 must then be true.
  std::optional<std::size_t> firstBad;
};

class FirstBadUtf8Test : public testing::TestWithParam<CheckCase> {};

TEST_P(FirstBadUtf8Test, FindsTheFirstBadByte) {
  EXPECT_EQ(firstBadUtf8(GetParam().bytes), GetParam().firstBad);
  EXPECT_EQ(isValidUtf8(GetParam().bytes), !GetParam().firstBad);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, FirstBadUtf8Test,
    testing::Values(
        CheckCase{"Empty", "", std::nullopt},
        CheckCase{"OneOfEachLength", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::nullopt},
        CheckCase{"HighestCodePoint", "\xF4\x8F\xBF\xBF", std::nullopt},
        CheckCase{"LongAsciiRunThenBadByte", "abcdefghijklmnop\xFF", 16},
        CheckCase{"BadByteInsideAnAsciiBlock", "abc\x80" "defghijk", 3},
        CheckCase{"OverlongSlash", "a\xC0\xAF", 1},
        CheckCase{"OverlongThreeBytes", "\xE0\x80\xAF", 0},
        CheckCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0},
        CheckCase{"Surrogate", "ok\xED\xA0\x80", 2},
        CheckCase{"AboveU10FFFF", "\xF4\x90\x80\x80", 0},
        CheckCase{"LeadByteF5", "\xF5\x80\x80\x80", 0},
        CheckCase{"CutOffAtTheEnd", "caf\xC3", 3},
        CheckCase{"LeadFollowedByAscii", "\xE2\x82" "A", 0}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// One character at a time: its code point and length, or for broken bytes the length of the
// run a reader steps over (the maximal ill-formed subpart), so the good character after it
// is read whole.
struct DecodeCase {
  const char* name;
  std::string bytes;
  // pos is the byte offset where decoding starts, so a case can begin after other characters.
  std::size_t pos;
  bool valid;
  char32_t codePoint;
  // For an invalid case this is the run to skip. It is longer than one byte only when a lead byte
  // is followed by continuation bytes that fit it, as in the two-byte cut-off case.
  std::size_t length;
};

class DecodeUtf8Test : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8Test, Decodes) {
  const DecodeCase& c = GetParam();
  const Utf8Char got = decodeUtf8(c.bytes, c.pos);
  EXPECT_EQ(got.valid, c.valid);
  EXPECT_EQ(got.length, c.length);
  // An invalid result carries no meaningful code point, so only valid cases compare it.
  if (c.valid) {
    EXPECT_EQ(got.codePoint, c.codePoint);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeUtf8Test,
    testing::Values(
        DecodeCase{"Ascii", "ab", 1, true, U'b', 1},
        DecodeCase{"TwoBytes", "x\xC3\xA9", 1, true, U'\u00E9', 2},
        DecodeCase{"ThreeBytes", "\xE2\x82\xAC", 0, true, U'\u20AC', 3},
        DecodeCase{"FourBytes", "\xF0\x9F\x98\x80", 0, true, U'\U0001F600', 4},
        DecodeCase{"LoneContinuation", "\x80" "a", 0, false, 0, 1},
        DecodeCase{"CutOffBeforeAsciiStepsOverTheRun", "\xE2\x82" "A", 0, false, 0, 2},
        DecodeCase{"CutOffAtTheEnd", "\xF0\x9F\x98", 0, false, 0, 3},
        DecodeCase{"SurrogateStopsAtItsSecondByte", "\xED\xA0\x80", 0, false, 0, 1},
        DecodeCase{"OverlongLead", "\xC1\xBF", 0, false, 0, 1}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(AppendUtf8, EncodesEachLengthAsDecodeReadsIt) {
  for (const char32_t cp : {U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uFFFD', U'\U00010000', U'\U0010FFFF'}) {
    // The leading x makes decoding start at offset 1, so each encoding is also read away from the
    // start of the string.
    std::string out = "x";
    appendUtf8(out, cp);
    const Utf8Char back = decodeUtf8(out, 1);
    EXPECT_TRUE(back.valid) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(back.codePoint, cp);
    // The decoder must consume exactly the bytes the encoder wrote, at each boundary between
    // sequence lengths.
    EXPECT_EQ(back.length, out.size() - 1);
  }
}

TEST(Utf8Replacing, ReplacesEachMaximalBadSubpart) {
  EXPECT_EQ(utf8Replacing("a\xE2\x82" "b\xFF"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // The surrogate's lead byte is a broken run of one byte, as in the decode table, and each of the
  // two continuation bytes after it is its own run, so three replacements are written.
  EXPECT_EQ(utf8Replacing("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(utf8Replacing("caf\xC3\xA9"), "caf\xC3\xA9");
}

}  // namespace
}  // namespace lodgera
