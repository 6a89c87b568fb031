// The sheet and its shared strings are read first by a strict scanner, and by the XML parser
// only when the scanner leaves a part to it. A workbook must read the same either way: the
// scanner gives exactly the parser's rows, or gives up.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/xlsx_parts.h"
#include "exchange/xlsx_reader.h"
#include "xlsx_builder.h"

namespace lodgera {
namespace {

using test::errorOf;
using test::kPlainWorkbook;
using test::makeZip;
using test::sheetXml;

// Index 1 holds a UTF-8 é and index 2 an ampersand, so decoded text is compared. With three
// entries, the SharedStrings case's index 7 is out of range.
const std::vector<std::string> kShared = {"zero", "one \xC3\xA9", "Tom & Jerry"};
// Indexed by a cell's s attribute: style 0 is not a date and style 1 is. Cases use s="9" to reach
// a style the table lacks.
const std::vector<bool> kDates = {false, true};

// The parser's reading of a sheet: its rows, or its message.
std::string parsed(const std::string& sheet, bool date1904 = false) {
  try {
    // Printing both results to text lets scanner rows and parser rows be compared as strings, and
    // a parser refusal becomes a message that no printed rows can equal. The braces build the
    // context in the order shared strings, date flags per style, then the date system.
    return testing::PrintToString(detail::parseSheetPart(sheet, {kShared, kDates, date1904}));
  } catch (const ImportError& error) {
    return error.what();
  }
}

struct SheetCase {
  // Becomes the gtest parameter name, so it must stay letters and digits and be unique within its
  // table.
  const char* name;
  std::string rows;  // inside sheetData
};

// Shapes real files have, all of which the scanner reads itself.
const SheetCase kScanned[] = {
    {"SharedStrings", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                      "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"s\"><v>7</v></c></row>"},
    {"InlineStrings", "<row><c t=\"inlineStr\"><is><t>Ann</t></is></c><c t=\"inlineStr\"><is><t/></is></c>"
                      "<c t=\"inlineStr\"><is><t>Lee</t></is></c></row>"},
    {"EntitiesInText", "<row><c t=\"inlineStr\"><is><t>Tom &amp; Jerry &lt;3 &gt; &quot;x&quot; &apos;y&apos; "
                       "&#233; &#x20AC; &#x1F600; &#9;&#10;&#13;end</t></is></c></row>"},
    {"EntitiesInAttributes", "<row><c r=\"&#66;2\" t=\"inline&#83;tr\"><is><t>b</t></is></c>"
                             "<c r=\"C&#x32;\" s=\"&#49;\"><v>45000</v></c></row>"},
    {"Numbers", "<row><c><v>12.5</v></c><c t=\"n\"><v>-3</v></c><c><v>1E+21</v></c><c><v> 7 </v></c></row>"},
    {"BooleansErrorsFormulas", "<row><c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"e\"><v>#N/A</v></c>"
                               "<c t=\"str\"><f>A1&amp;B1</f><v>ab</v></c><c><f>1+1</f><v>2</v></c></row>"},
    {"Dates", "<row><c s=\"1\"><v>45343</v></c><c s=\"1\"><v>45343.75</v></c><c s=\"1\"><v>0</v></c>"
              "<c s=\"1\"><v>60</v></c><c s=\"1\"><v>abc</v></c><c s=\"1\"><v>2958465</v></c>"
              "<c s=\"1\"><v>2958466</v></c><c s=\"1\"><v>-1</v></c><c s=\"0\"><v>45343</v></c>"
              "<c s=\"9\"><v>45343</v></c><c s=\" 1\"><v>45343</v></c></row>"},
    {"EmptyCellsAndRows", "<row r=\"1\"><c r=\"A1\"/><c r=\"C1\"><v>x</v></c></row><row r=\"2\"/>"
                          "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>  </t></is></c></row>"
                          "<row r=\"4\"><c r=\"D4\"><v>d</v></c></row>"},
    {"MissingReferences", "<row><c><v>1</v></c><c><v>2</v></c><c r=\"E1\"><v>5</v></c><c><v>6</v></c>"
                          "<c r=\"b1\"><v>lower</v></c><c r=\"9\"><v>digit</v></c></row>"},
    {"RichTextRuns", "<row><c t=\"inlineStr\"><is><r><rPr><b/><sz val=\"11\"/></rPr><t>Bold</t></r>"
                     "<r><t xml:space=\"preserve\"> plain </t></r><rPh sb=\"0\" eb=\"1\"><t>ph</t></rPh></is></c></row>"},
    {"PrefixedNames", "<x:row xmlns:x=\"u\"><x:c t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c>"
                      "<x:c><x:v>3</x:v></x:c></x:row>"},
    {"LineEnds", "<row>\r\n<c t=\"inlineStr\"><is><t>one\r\ntwo\rthree\nfour</t></is></c>\r\n</row>\n"},
    {"QuotesAndSpacing", "<row ><c r = 'B1' t = \"inlineStr\" ><is><t>q'\"</t></is></c ></row>"},
    {"SameColumnTwice", "<row><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>"
                        "<row><c r=\"A2\"><v>1</v></c><c r=\"A2\" t=\"inlineStr\"><is><t></t></is></c></row>"},
    {"MultiByteText", "<row><c t=\"inlineStr\"><is><t>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\x85</t></is>"
                      "</c></row>"},
    {"BracketsInText", "<row><c t=\"inlineStr\"><is><t>a]]b ]> ] ></t></is></c><c><v>x]]</v></c></row>"},
    {"TextInChildren", "<row><c><v>1<x>2</x>3</v><v>4</v></c><c t=\"inlineStr\"><is><t>a<y>b</y>c</t></is></c>"
                       "</row>"},
    {"RowsInRows", "<row><c><v>outer</v></c><row><c><v>inner</v></c></row><c><v>late</v></c></row>"},
    {"CellsOutsideRows", "<c><v>lost</v></c><row><c><v>kept</v></c></row>"},
    {"WideRowThenNarrow", "<row><c r=\"Z1\"><v>z</v></c></row><row><c><v>a</v></c></row>"
                          "<row><c r=\"XFD3\"><v>last</v></c><c r=\"XFE3\"><v>beyond</v></c></row>"},
};

// What the scanner leaves to the parser: the workbook then reads (or is refused) as the
// parser alone would have it.
const SheetCase kLeftToParser[] = {
    {"Comment", "<row><!-- note --><c><v>1</v></c></row>"},
    {"Cdata", "<row><c t=\"inlineStr\"><is><t><![CDATA[<b>]]></t></is></c></row>"},
    {"ProcessingInstruction", "<row><?go now?><c><v>1</v></c></row>"},
    {"TabInAttribute", "<row><c r=\"A1\t\"><v>1</v></c></row>"},
    {"MalformedUtf8", "<row><c t=\"inlineStr\"><is><t>a\xFF\xC3(b</t></is></c></row>"},
    {"NonCharacter", "<row><c t=\"inlineStr\"><is><t>a\xEF\xBF\xBE</t></is></c></row>"},
    {"UnknownEntity", "<row><c t=\"inlineStr\"><is><t>Ann&nbsp;Lee</t></is></c></row>"},
    {"ReferenceToNul", "<row><c t=\"inlineStr\"><is><t>Ann&#0;Lee</t></is></c></row>"},
    {"UppercaseHexReference", "<row><c t=\"inlineStr\"><is><t>&#X41;</t></is></c></row>"},
    {"ControlCharacter", "<row><c t=\"inlineStr\"><is><t>a\x01</t></is></c></row>"},
    {"CdataEndInText", "<row><c t=\"inlineStr\"><is><t>a]]>b</t></is></c></row>"},
    {"MismatchedEndTag", "<row><c><v>1</v></d></row>"},
    {"UnclosedElement", "<row><c><v>1</v></c>"},
    {"AttributesWithoutSpace", "<row><c r=\"A1\"t=\"b\"><v>1</v></c></row>"},
    {"DuplicateAttribute", "<row><c r=\"A1\" r=\"B1\"><v>1</v></c></row>"},
    {"LessThanInAttribute", "<row><c r=\"A<1\"><v>1</v></c></row>"},
    {"UnquotedAttribute", "<row><c r=A1><v>1</v></c></row>"},
    {"NonAsciiName", "<row><c\xC3\xA9><v>1</v></c\xC3\xA9></row>"},
    {"Doctype", "</sheetData></worksheet><!DOCTYPE x><worksheet><sheetData>"},
};

class ScannedSheetTest : public testing::TestWithParam<SheetCase> {};

// Every shape is checked under both date systems, since the Dates case prints differently in each.
TEST_P(ScannedSheetTest, ReadsAsTheParserDoes) {
  const std::string sheet = sheetXml(GetParam().rows);
  for (const bool date1904 : {false, true}) {
    const auto scanned = detail::scanSheetPart(sheet, {kShared, kDates, date1904});
    // ASSERT ends the test at the first declined shape, so the comparison below never dereferences
    // an empty result.
    ASSERT_TRUE(scanned.has_value()) << "left to the parser";
    EXPECT_EQ(testing::PrintToString(*scanned), parsed(sheet, date1904));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScannedSheetTest, testing::ValuesIn(kScanned),
                         [](const testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

class LeftToParserTest : public testing::TestWithParam<SheetCase> {};

// The scanner must decline the part. The workbook around it must then read, or be refused with the
// same message, exactly as the parser reads the bare sheet.
TEST_P(LeftToParserTest, WorkbookReadsAsTheParserAloneWould) {
  const std::string sheet = sheetXml(GetParam().rows);
  // Only the 1900 system is checked here; declining depends on the markup, not the date system.
  EXPECT_FALSE(detail::scanSheetPart(sheet, {kShared, kDates, false}).has_value());
  // kPlainWorkbook has no relationships, so the reader takes this sheet1 entry.
  const std::string file = makeZip({{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheet}});
  std::string read;
  try {
    read = testing::PrintToString(readXlsxRows(file));
  } catch (const ImportError& error) {
    read = error.what();
  }
  // Without shared strings or styles in the file, the parser's context is empty too.
  std::string alone;
  try {
    const std::vector<std::string> none;
    const std::vector<bool> noDates;
    alone = testing::PrintToString(detail::parseSheetPart(sheet, {none, noDates, false}));
  } catch (const ImportError& error) {
    alone = error.what();
  }
  // Equal strings show that handing a part over to the parser changes nothing a caller sees,
  // including refusals.
  EXPECT_EQ(read, alone);
}

INSTANTIATE_TEST_SUITE_P(Shapes, LeftToParserTest, testing::ValuesIn(kLeftToParser),
                         [](const testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// The first list must be scanned and the second declined. The declined list holds a byte-order
// mark, a leading space, version 1.1, a non-UTF-8 encoding, a stylesheet instruction and
// attributes out of order.
TEST(XlsxScanner, DeclarationsItReadsAndThoseItLeaves) {
  const std::string body = "<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>";
  for (const char* declaration : {"", "<?xml version=\"1.0\"?>", "<?xml version='1.0' encoding='utf-8'?>\n",
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n"}) {
    // Concatenating a const char* with a std::string builds the full part; the message names the
    // declaration that failed.
    EXPECT_TRUE(detail::scanSheetPart(declaration + body, {kShared, kDates, false}).has_value()) << declaration;
  }
  for (const char* declaration : {"\xEF\xBB\xBF", " <?xml version=\"1.0\"?>", "<?xml version=\"1.1\"?>",
                                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "<?xml-stylesheet href=\"a\"?>",
                                  "<?xml encoding=\"UTF-8\" version=\"1.0\"?>"}) {
    EXPECT_FALSE(detail::scanSheetPart(declaration + body, {kShared, kDates, false}).has_value()) << declaration;
  }
}

TEST(XlsxScanner, SharedStringsReadAsTheParserDoes) {
  const std::string part =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"u\" count=\"5\">"
      "<si><t>plain</t></si><si><t xml:space=\"preserve\"> spaced </t></si><si><t/></si>"
      "<si><r><rPr><b/></rPr><t>ri</t></r><r><t>ch &amp; &#x20AC;</t></r><rPh><t>ph</t></rPh></si>"
      "<si><t>line\r\nend</t></si><x:si xmlns:x=\"u\"><x:t>prefixed</x:t></x:si></sst>";
  // Shared strings come back as a plain vector, so they are compared directly rather than printed.
  // The part includes rich runs, a phonetic rPh block, CRLF text and a prefixed si.
  const auto scanned = detail::scanSharedStringsPart(part);
  ASSERT_TRUE(scanned.has_value());
  EXPECT_EQ(*scanned, detail::parseSharedStringsPart(part));
  // A comment inside the text is enough for the scanner to leave the whole part to the parser.
  EXPECT_FALSE(detail::scanSharedStringsPart("<sst><si><t><!-- c -->x</t></si></sst>").has_value());
}

// A part cut into the scanner's pieces anywhere (inside a tag, a reference, a character)
// reads the same as whole.
TEST(XlsxScanner, PiecesCutAnywhere) {
  // Each row carries a two-byte é, a four-byte character and an entity, so piece boundaries keep
  // falling inside them.
  std::string rows;
  for (int i = 0; i < 3000; ++i) {
    rows += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) +
            "\" t=\"inlineStr\"><is><t>caf\xC3\xA9 &amp; \xF0\x9F\x98\x80 " + std::to_string(i) +
            "</t></is></c><c s=\"1\"><v>" + std::to_string(40000 + i) + "</v></c></row>";
  }
  const std::string sheet = sheetXml(rows);
  // 64u << 10 is 65536 bytes, so the sheet must exceed 196608 bytes; 3000 rows of over a hundred
  // bytes each does.
  ASSERT_GT(sheet.size(), 3u * (64u << 10));  // several of the archive's pieces
  const std::string whole = parsed(sheet);
  // Sizes 1 and 3 split every multi-byte character and reference. 255 and 257 sit on either side
  // of 256, and 65536 matches the archive's piece.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{255}, std::size_t{257},
                                  std::size_t{4096}, std::size_t{64} << 10}) {
    // The third argument sets how many bytes the scanner receives at a time.
    const auto scanned = detail::scanSheetPart(sheet, {kShared, kDates, false}, piece);
    ASSERT_TRUE(scanned.has_value()) << piece;
    EXPECT_EQ(testing::PrintToString(*scanned), whole) << piece;
  }
}

// Random damage to a workbook's sheet and shared strings: whatever the scanner reads, the
// parser reads the same; the scanner never reads what the parser refuses.
TEST(XlsxScanner, NeverDiffersFromTheParserOnDamagedParts) {
  // Mixes a shared-string index, a date style, rich inline runs with a reference and a raw é, a
  // boolean, a single-quoted error type and a formula, so damage can land in each kind of cell.
  const std::string sheet = sheetXml(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" s=\"1\"><v>45343</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><r><t>a &amp; b</t></r><r><t>&#233;\xC3\xA9</t></r></is></c></row>"
      "<row r=\"2\"><c t=\"b\"><v>1</v></c><c r=\"D2\" t='e'><v>#REF!</v></c><c><f>X</f><v>1.5</v></c></row>");
  const std::string strings = "<?xml version=\"1.0\"?><sst><si><t>one</t></si><si><r><t>t&lt;wo</t></r></si></sst>";
  // Markup punctuation, whitespace, NUL, stray UTF-8 lead and continuation bytes, and letters of
  // element names: bytes likely to change how a part tokenises.
  const char interesting[] = {'<', '>', '&', ';', '"', '\'', '/', '\t', '\r', '\n', ' ', '=', '#', 'x', '!', '?',
                              ']', '[', '-', ':', '\x80', '\xC3', '\xA9', '\xEF', '\0', 'r', 'c', 'v', 't', '1'};
  // The fixed seed 17 makes every run apply the same damage, so a failing part can be reproduced.
  std::mt19937 random(17);
  auto damaged = [&](std::string text) {
    // One to three edits. Each one overwrites a byte, erases one to four bytes, or inserts a byte.
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = interesting[random() % sizeof interesting]; break;
        // std::string::erase clamps the count at the end, so erasing near the tail removes fewer
        // bytes rather than throwing.
        case 1: text.erase(at, 1 + random() % 4); break;
        default: text.insert(at, 1, interesting[random() % sizeof interesting]); break;
      }
    }
    return text;
  };
  int scannedSheets = 0, scannedStrings = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string part = damaged(sheet);
    // Only what the scanner reads is compared. If the parser refuses that part, parsed returns a
    // message and the assertion fails, which is how a scanner accepting what the parser refuses is
    // caught.
    if (const auto scanned = detail::scanSheetPart(part, {kShared, kDates, false})) {
      ++scannedSheets;
      ASSERT_EQ(testing::PrintToString(*scanned), parsed(part)) << part;
    }
    const std::string stringsPart = damaged(strings);
    if (const auto scanned = detail::scanSharedStringsPart(stringsPart)) {
      ++scannedStrings;
      std::vector<std::string> byParser;
      // ASSERT_NO_THROW reports a parser refusal as such rather than as an unequal vector.
      ASSERT_NO_THROW(byParser = detail::parseSharedStringsPart(stringsPart)) << stringsPart;
      ASSERT_EQ(*scanned, byParser) << stringsPart;
    }
  }
  // Both kinds of outcome were met: damage the scanner reads, and damage it leaves.
  EXPECT_GT(scannedSheets, 100);
  // At most 3900 of 4000 damaged sheets may be scanned, so at least 100 must be left to the
  // parser.
  EXPECT_LT(scannedSheets, 3900);
  EXPECT_GT(scannedStrings, 100);
}

// Whole day numbers take a shortcut to their date: the same dates as the general reading.
TEST(SerialDateText, WholeDaysReadAsTheirRealForm) {
  // Whole serials go through the shortcut, and the same serial with ".0" goes through the general
  // reading. The list covers zero, the values around 60, and the top of the range with one past
  // it.
  for (const bool date1904 : {false, true}) {
    for (const long serial : {0L, 1L, 59L, 60L, 61L, 366L, 1462L, 25569L, 45343L, 73050L, 2957003L, 2957004L,
                              2958465L, 2958466L}) {
      const std::string whole = std::to_string(serial);
      EXPECT_EQ(serialDateText(whole, date1904), serialDateText(whole + ".0", date1904)) << serial << date1904;
    }
  }
  // In the 1900 system, serial 45343 is 2024-02-21.
  EXPECT_EQ(serialDateText("45343", false), "2024-02-21");
  // The 1904 system lands 1462 days later: 2024-02-21 plus four years (1461 days, including
  // 2024-02-29) plus one day gives 2028-02-22. The leading zeros do not change the serial.
  EXPECT_EQ(serialDateText("0045343", true), "2028-02-22");
}

}  // namespace
}  // namespace lodgera
