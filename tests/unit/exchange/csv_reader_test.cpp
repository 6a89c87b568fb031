/*
 * Tests the CSV import reader. Table-driven cases check parseCsv on separators, quoting, line ends
 * and blank rows. Random texts are compared with a plain character-by-character reference reading.
 * Further cases cover separator detection, decoding of UTF-8, UTF-16LE and Latin-1 bytes,
 * readImportFile's refusals with their exact messages, and the size and row limits.
 */
#include "exchange/csv_reader.h"

#include <gtest/gtest.h>

#include <random>

#include "exchange/import_error.h"
#include "exchange/import_reader.h"
#include "exchange/text_codec.h"

namespace lodgera {
namespace {

using Rows = ImportRows;

struct ParseCase {
  const char* name;
  std::string text;
  Rows expected;
};

class ParseCsvTest : public testing::TestWithParam<ParseCase> {};

// Each case is named by its name field through the lambda given to INSTANTIATE_TEST_SUITE_P, so
// failures show that name.
TEST_P(ParseCsvTest, Parses) { EXPECT_EQ(parseCsv(GetParam().text), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseCsvTest,
    testing::Values(
        ParseCase{"Simple", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        ParseCase{"LastLineWithoutBreak", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
        ParseCase{"MoreSemicolonsThanCommas", "a;b;c\n1,5;2;3\n", {{"a", "b", "c"}, {"1,5", "2", "3"}}},
        ParseCase{"EqualCountsGiveComma", "a,b;c\n", {{"a", "b;c"}}},
        ParseCase{"Tabs", "a\tb\n1\t2\n", {{"a", "b"}, {"1", "2"}}},
        ParseCase{"SeparatorsInQuotesNotCounted", "\"a;b;c\",d\n", {{"a;b;c", "d"}}},
        ParseCase{"QuotedCommaAndLineBreak", "name,note\n\"Ana, M\",\"line1\nline2\"\n",
                  {{"name", "note"}, {"Ana, M", "line1\nline2"}}},
        ParseCase{"DoubledQuote", "\"say \"\"hi\"\"\"\n", {{"say \"hi\""}}},
        ParseCase{"TextAfterClosingQuote", "\"ab\"c,d\n", {{"abc", "d"}}},
        ParseCase{"QuoteInMiddleOfField", "x\"y,z\"w\n", {{"xy,zw"}}},
        ParseCase{"CrLfLineEnds", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        ParseCase{"CarriageReturnInsideFieldKept", "a\rb,c\n", {{"a\rb", "c"}}},
        ParseCase{"OnlyOneTrailingCrRemoved", "a\r\r\n", {{"a\r"}}},
        ParseCase{"BlankRowsDropped", "a,b\n\n , \n,,\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        ParseCase{"NoBreakSpaceRowDropped", "a\n\xC2\xA0,\xE3\x80\x80\nb\n", {{"a"}, {"b"}}},
        ParseCase{"CellsNotTrimmed", " a , b \n", {{" a ", " b "}}},
        ParseCase{"RowsDifferInLength", "a,b,c\n1\n", {{"a", "b", "c"}, {"1"}}},
        ParseCase{"UnterminatedQuoteRunsToEnd", "a,\"b\nc,d", {{"a", "b\nc,d"}}},
        ParseCase{"Empty", "", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// The reading rules one character at a time, with no shortcuts: the reader, which skips over
// plain runs a word at a time, must agree with it on any text.
Rows readOneCharacterAtATime(std::string_view text) {
  // Uses the same separator choice as parseCsv, so both split on the same character.
  const char separator = detectSeparator(text);
  Rows rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  // Ends the current cell and row. One trailing carriage return is dropped, which turns CRLF line
  // ends into LF. The row is kept only if some cell holds a character other than ASCII whitespace.
  auto endRow = [&] {
    if (!cell.empty() && cell.back() == '\r') cell.pop_back();
    row.push_back(std::move(cell));
    cell.clear();
    bool blank = true;
    for (const std::string& c : row)
      for (char ch : c)
        if (ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n' && ch != '\f' && ch != '\v') blank = false;
    if (!blank) rows.push_back(row);
    row.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Inside quotes a doubled quote adds one quote and a lone quote closes the quoting. Later text
    // still joins the same cell: "\"ab\"c,d" reads as "abc" and "d".
    if (quoted) {
      if (c != '"') cell.push_back(c);
      else if (i + 1 < text.size() && text[i + 1] == '"') cell.push_back('"'), ++i;
      else quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == separator) {
      row.push_back(std::move(cell));
      cell.clear();
    } else if (c == '\n') {
      endRow();
    } else {
      cell.push_back(c);
    }
  }
  // The text's end closes the last row, so a final line with no break is kept. For empty text the
  // single empty row is blank and dropped, leaving no rows.
  endRow();
  return rows;
}

TEST(ParseCsv, AgreesWithACharacterByCharacterReadingOnRandomTexts) {
  // Few letters and many stops, with runs long and short around the eight-byte words.
  const std::string alphabet = "ab,,;\t\"\"\n\r x";
  // A fixed seed makes any failing text reproduce on every run.
  std::mt19937 random(20261217);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    const std::size_t length = random() % 60;
    for (std::size_t i = 0; i < length; ++i) {
      // One time in five, a run of 0 to 11 'z' bytes goes before the next character, which varies
      // how plain runs fall across eight-byte boundaries.
      if (random() % 5 == 0) text.append(random() % 12, 'z');
      text.push_back(alphabet[random() % alphabet.size()]);
    }
    ASSERT_EQ(parseCsv(text), readOneCharacterAtATime(text)) << "text: " << testing::PrintToString(text);
  }
}

TEST(DetectSeparator, SampleIsFirstEightLines) {
  // Semicolons only after the eighth line do not count.
  std::string text;
  for (int i = 0; i < 8; ++i) text += "a,b\n";
  for (int i = 0; i < 20; ++i) text += "a;b;c;d\n";
  EXPECT_EQ(detectSeparator(text), ',');
  // Two tabs outnumber one semicolon, and there are no commas.
  EXPECT_EQ(detectSeparator("a\tb;c\td\n"), '\t');
  // With no separator in the sample the comma is chosen.
  EXPECT_EQ(detectSeparator("plain"), ',');
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

class DecodeTextFileTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextFileTest, Decodes) { EXPECT_EQ(decodeTextFile(GetParam().bytes), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Files, DecodeTextFileTest,
    testing::Values(
        DecodeCase{"Utf16LeWithMark", std::string("\xFF\xFEn\0a\0m\0\xE9\0,\0\x3D\xD8\x00\xDE", 16),
                   "nam\xC3\xA9,\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LeOddTrailingByteIgnored", std::string("\xFF\xFE" "a\0b", 5), "a"},
        DecodeCase{"Utf16LeLoneSurrogateReplaced", std::string("\xFF\xFE\x00\xD8" "a\0", 6), "\xEF\xBF\xBD" "a"},
        DecodeCase{"Utf8MarkSkipped", "\xEF\xBB\xBFname", "name"},
        DecodeCase{"Utf8", "caf\xC3\xA9", "caf\xC3\xA9"},
        DecodeCase{"Latin1", "caf\xE9", "caf\xC3\xA9"},
        DecodeCase{"Latin1AfterMark", "\xEF\xBB\xBF" "caf\xE9", "caf\xC3\xA9"},
        DecodeCase{"OverlongUtf8IsLatin1", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        DecodeCase{"Utf16BigEndianNotRecognised", "\xFE\xFF", "\xC3\xBE\xC3\xBF"}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(ReadImportFile, ReadsUtf16AndLatin1Files) {
  // UTF-16LE with its byte-order mark, holding two rows of two cells each.
  const std::string utf16("\xFF\xFEn\0,\0x\0\n\0\xE9\0,\0" "1\0", 16);
  EXPECT_EQ(readImportFile("guests.csv", utf16), (Rows{{"n", "x"}, {"\xC3\xA9", "1"}}));
  EXPECT_EQ(readImportFile("guests.txt", "name\nJos\xE9\n"), (Rows{{"name"}, {"Jos\xC3\xA9"}}));
}

struct RefusalCase {
  const char* name;
  std::string fileName;
  std::string bytes;
  std::string message;
};

class ReadImportFileRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(ReadImportFileRefusalTest, Refuses) {
  try {
    readImportFile(GetParam().fileName, GetParam().bytes);
    FAIL() << "no ImportError";
  } catch (const ImportError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadImportFileRefusalTest,
    testing::Values(
        RefusalCase{"Empty", "a.csv", "", "The file is empty."},
        RefusalCase{"OverFifteenMegabytes", "a.csv", std::string(15'728'641, 'a'), "The file is larger than 15 MB."},
        RefusalCase{"OldXls", "Guests.XLS", "\xD0\xCF\x11\xE0", "Old .xls files are not supported. Save the file as .xlsx or .csv."},
        RefusalCase{"CsvNamedFileThatIsAZip", "data.csv", "PK\x03\x04zzzz", "This XLSX file is not a valid ZIP-based workbook."},
        RefusalCase{"XlsxNameWithTextContent", "data.xlsx", "a,b\n", "This XLSX file is not a valid ZIP-based workbook."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ReadImportFile, ShortPkFileIsText) {
  // Fewer than 5 bytes cannot be a workbook, whatever they start with.
  EXPECT_EQ(readImportFile("a.csv", "PK,x"), (Rows{{"PK", "x"}}));
}

TEST(ReadImportFile, ExactlyFifteenMegabytesIsRead) {
  // Exactly 15 × 1024 × 1024 bytes with no line break, read as a single row.
  std::string text(15'728'640, 'a');
  text[0] = 'h';
  EXPECT_EQ(readImportFile("big.txt", text).size(), 1u);
}

TEST(CheckPickedFileSize, RefusesOnlyReportedSizesAboveLimit) {
  // An unknown size, given as nullopt, is accepted.
  EXPECT_NO_THROW(checkPickedFileSize(std::nullopt));
  EXPECT_NO_THROW(checkPickedFileSize(15'728'640));
  EXPECT_THROW(checkPickedFileSize(15'728'641), ImportError);
}

// Each "x\n\n" adds one kept row and one dropped blank line, so count is the number of rows
// parseCsv keeps. The reserve fits the three bytes per step.
std::string linesOf(std::size_t count) {
  std::string text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) text += "x\n\n";  // blank lines do not count
  return text;
}

// The limit sits between 200,001 and 200,002 kept rows, and going over throws ImportError with the
// message checked below.
TEST(ParseCsv, KeepsAtMost200001Rows) {
  EXPECT_EQ(parseCsv(linesOf(200'001)).size(), 200'001u);
  try {
    parseCsv(linesOf(200'002));
    FAIL() << "no ImportError";
  } catch (const ImportError& error) {
    EXPECT_STREQ(error.what(), "The file has more than 200000 rows.");
  }
}

}  // namespace
}  // namespace lodgera
