// The XML of every workbook part is read by a conforming XML 1.0 parser: a part that is
// not well-formed is refused whole, with the part named in the message, and never yields
// a cell cut short or a text that is not UTF-8.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "alloc_meter.h"
#include "exchange/import_error.h"
#include "exchange/text_codec.h"
#include "exchange/xlsx_parts.h"
#include "exchange/xlsx_reader.h"
#include "exchange/xml_stream.h"
#include "text/utf8.h"
#include "xlsx_builder.h"

namespace lodgera {
namespace {

using test::kPlainWorkbook;
using test::makeZip;
using test::sheetXml;
using test::errorOf;
using test::ZipEntries;


ZipEntries withSheet(const std::string& rows, ZipEntries extra = {}) {
  ZipEntries entries = {{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheetXml(rows)}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

std::string inlineCell(const std::string& text) {
  return "<row><c t=\"inlineStr\"><is><t>" + text + "</t></is></c></row>";
}

const char* const kInvalidSheet = "The XLSX file contains invalid first worksheet.";
const char* const kInvalidSharedStrings = "The XLSX file contains invalid shared strings.";

// Each of these read as text before: an unknown entity stayed literal, &#0; cut the cell
// short, and a reference to a surrogate or beyond U+10FFFF gave a cell that is not UTF-8.
TEST(XlsxWellFormedness, UndeclaredEntityRefusesThePart) {
  EXPECT_EQ(errorOf([] { readXlsxRows(makeZip(withSheet(inlineCell("Ann&nbsp;Lee")))); }), kInvalidSheet);
}

TEST(XlsxWellFormedness, ReferenceToNulRefusesThePartInsteadOfCuttingTheCell) {
  EXPECT_EQ(errorOf([] { readXlsxRows(makeZip(withSheet(inlineCell("Ann&#0;Lee")))); }), kInvalidSheet);
  EXPECT_EQ(errorOf([] {
              readXlsxRows(makeZip(withSheet("<row><c t=\"s\"><v>0</v></c></row>",
                                             {{"xl/sharedStrings.xml", "<sst><si><t>Ann&#x0;Lee</t></si></sst>"}})));
            }),
            kInvalidSharedStrings);
}

TEST(XlsxWellFormedness, ReferenceToSurrogateRefusesThePart) {
  for (const char* reference : {"&#xD800;", "&#xDFFF;", "&#55296;", "&#xD83D;&#xDE00;"}) {
    EXPECT_EQ(errorOf([&] { readXlsxRows(makeZip(withSheet(inlineCell(std::string("a") + reference)))); }),
              kInvalidSheet)
        << reference;
    EXPECT_EQ(errorOf([&] {
                readXlsxRows(makeZip(withSheet("<row><c t=\"s\"><v>0</v></c></row>",
                                               {{"xl/sharedStrings.xml",
                                                 std::string("<sst><si><t>") + reference + "</t></si></sst>"}})));
              }),
              kInvalidSharedStrings)
        << reference;
  }
}

TEST(XlsxWellFormedness, ReferenceBeyondUnicodeRefusesThePart) {
  // The last one is 2^32 + 74: a reader that wraps it would make it 'J'.
  for (const char* reference : {"&#x110000;", "&#1114112;", "&#xFFFFFFFF;", "&#4294967370;"}) {
    EXPECT_EQ(errorOf([&] { readXlsxRows(makeZip(withSheet(inlineCell(reference)))); }), kInvalidSheet)
        << reference;
  }
}

TEST(XlsxWellFormedness, PredefinedEntitiesAndCharacterReferencesRead) {
  const ImportRows rows = readXlsxRows(makeZip(withSheet(
      inlineCell("&lt;&gt;&amp;&apos;&quot; &#65;&#x42; &#xE9;&#x10FFFD;&#x1F600; &#9;&#xA;&#13;|"))));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "<>&'\" AB \xC3\xA9\xF4\x8F\xBF\xBD\xF0\x9F\x98\x80 \t\n\r|");
  EXPECT_TRUE(isValidUtf8(rows[0][0]));
}

TEST(XlsxWellFormedness, DeclaredEncodingDoesNotChangeHowUtf8IsRead) {
  const std::string sheet = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><worksheet><sheetData>" +
                            inlineCell("caf\xC3\xA9") + "</sheetData></worksheet>";
  EXPECT_EQ(readXlsxRows(makeZip({{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheet}})),
            (ImportRows{{"caf\xC3\xA9"}}));
}

// Where a break is put into a part's template.
enum class Place {
  text,       // into character data
  attribute,  // a whole attribute, into a start tag
  afterRoot,  // after the root element's end tag
  prolog,     // before the root element (after any XML declaration)
};

struct Break {
  const char* name;
  Place place;
  const char* xml;
};

const Break kBreaks[] = {
    {"UndeclaredEntity", Place::text, "&nbsp;"},
    {"UndeclaredEntityInAttribute", Place::attribute, " q=\"&nbsp;\""},
    {"UndeclaredEntityWithoutSemicolon", Place::text, "&amp"},
    {"ReferenceToNul", Place::text, "Ann&#0;Lee"},
    {"ReferenceToNulInAttribute", Place::attribute, " q=\"Ann&#x0;Lee\""},
    {"ReferenceToControlCharacter", Place::text, "&#1;"},
    {"ReferenceToSurrogate", Place::text, "&#xD800;"},
    {"ReferenceToSurrogateInAttribute", Place::attribute, " q=\"&#57343;\""},
    {"ReferenceToNonCharacter", Place::text, "&#xFFFE;"},
    {"ReferencePastUnicode", Place::text, "&#x110000;"},
    {"ReferencePastUnicodeInAttribute", Place::attribute, " q=\"&#1114112;\""},
    {"ReferenceWithoutDigits", Place::text, "&#x;"},
    {"RawControlCharacter", Place::text, "a\x01" "b"},
    {"BareAmpersand", Place::text, "Bed & Breakfast"},
    {"BareAmpersandInAttribute", Place::attribute, " q=\"Bed & Breakfast\""},
    {"LessThanInAttribute", Place::attribute, " q=\"a<b\""},
    {"DuplicatedAttribute", Place::attribute, " q=\"1\" q=\"2\""},
    {"UnquotedAttribute", Place::attribute, " q=1"},
    {"TwoRootElements", Place::afterRoot, "<second/>"},
    {"TextAfterRoot", Place::afterRoot, "tail"},
    {"CdataAfterRoot", Place::afterRoot, "<![CDATA[x]]>"},
    {"UnclosedComment", Place::afterRoot, "<!-- x"},
    {"Doctype", Place::prolog, "<!DOCTYPE x>"},
    {"DoctypeWithEntity", Place::prolog, "<!DOCTYPE x [<!ENTITY e \"v\">]>"},
};

// A part kind: the workbook around it and the part's template, whose markers {prolog},
// {attribute} and {text} take a break (or nothing, for the control case); a break placed
// after the root is appended. Without a break the workbook reads `expected`.
struct PartKind {
  const char* name;
  const char* message;  // the refusal of a break (but for a DTD)
  ZipEntries (*entries)(const std::string& part);
  const char* part;
  ImportRows expected;
};

const char* const kWorkbookWithRelationship =
    "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";

const PartKind kParts[] = {
    {"Sheet", kInvalidSheet,
     [](const std::string& part) {
       return ZipEntries{{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", part}};
     },
     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>{prolog}<worksheet><sheetData>"
     "<row><c t=\"inlineStr\"{attribute}><is><t>Ann{text}</t></is></c></row></sheetData></worksheet>",
     {{"Ann"}}},
    {"SharedStrings", kInvalidSharedStrings,
     [](const std::string& part) {
       return withSheet("<row><c t=\"s\"><v>0</v></c></row>", {{"xl/sharedStrings.xml", part}});
     },
     "{prolog}<sst count=\"1\"><si{attribute}><t>Ann{text}</t></si></sst>", {{"Ann"}}},
    {"Styles", "The XLSX file contains invalid styles.",
     [](const std::string& part) {
       return withSheet("<row><c s=\"0\"><v>45000</v></c></row>", {{"xl/styles.xml", part}});
     },
     "<?xml version=\"1.0\"?>{prolog}<styleSheet><cellXfs{attribute}><xf numFmtId=\"14\"/></cellXfs>"
     "<extLst>{text}</extLst></styleSheet>",
     {{"2023-03-15"}}},
    {"Workbook", "The XLSX file contains invalid workbook metadata.",
     [](const std::string& part) {
       return ZipEntries{{"xl/workbook.xml", part}, {"xl/worksheets/sheet1.xml", sheetXml(inlineCell("Ann"))}};
     },
     "{prolog}<workbook><sheets><sheet name=\"S\" sheetId=\"1\"{attribute}/></sheets>"
     "<definedNames>{text}</definedNames></workbook>",
     {{"Ann"}}},
    {"WorkbookRelationships", "The XLSX file contains invalid workbook relationships.",
     [](const std::string& part) {
       return ZipEntries{{"xl/workbook.xml", kWorkbookWithRelationship},
                         {"xl/_rels/workbook.xml.rels", part},
                         {"xl/worksheets/sheet1.xml", sheetXml(inlineCell("wrong"))},
                         {"xl/worksheets/data.xml", sheetXml(inlineCell("Ann"))}};
     },
     "{prolog}<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/data.xml\"{attribute}/>"
     "<Relationship Id=\"rId2\" Target=\"{text}\"/></Relationships>",
     {{"Ann"}}},
};

std::string fill(std::string part, const Break* at) {
  const auto put = [&](const std::string& marker, Place place) {
    const std::size_t found = part.find(marker);
    part.replace(found, marker.size(), at && at->place == place ? at->xml : "");
  };
  put("{prolog}", Place::prolog);
  put("{attribute}", Place::attribute);
  put("{text}", Place::text);
  if (at && at->place == Place::afterRoot) part += at->xml;
  return part;
}

TEST(XlsxWellFormedness, EachPartTemplateReadsWithoutABreak) {
  for (const PartKind& kind : kParts) {
    EXPECT_EQ(readXlsxRows(makeZip(kind.entries(fill(kind.part, nullptr)))), kind.expected) << kind.name;
  }
}

class MalformedPartTest : public testing::TestWithParam<std::tuple<PartKind, Break>> {};

TEST_P(MalformedPartTest, RefusedNamingThePart) {
  const auto& [kind, at] = GetParam();
  const std::string file = makeZip(kind.entries(fill(kind.part, &at)));
  const std::string expected =
      at.place == Place::prolog ? "The XLSX file contains unsupported XML declarations." : kind.message;
  EXPECT_EQ(errorOf([&] { readXlsxRows(file); }), expected);
  // Stored (not deflated) parts take the same path.
  EXPECT_EQ(errorOf([&] { readXlsxRows(makeZip(kind.entries(fill(kind.part, &at)), /*stored=*/true)); }), expected);
}

INSTANTIATE_TEST_SUITE_P(EveryPartEveryBreak, MalformedPartTest,
                         testing::Combine(testing::ValuesIn(kParts), testing::ValuesIn(kBreaks)),
                         [](const testing::TestParamInfo<std::tuple<PartKind, Break>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The part readers on their own, from raw bytes (the fuzz targets' entry points).
TEST(XlsxParts, EachReadsItsPartFromBytes) {
  EXPECT_EQ(detail::parseWorkbookPart("<w:workbook xmlns:w=\"u\"><w:workbookPr date1904=\"1\"/><w:sheets>"
                                      "<w:sheet name=\"a\" r:id=\"rId7\"/><w:sheet r:id=\"rId8\"/></w:sheets>"
                                      "</w:workbook>")
                .relationshipId,
            "rId7");
  EXPECT_TRUE(detail::parseWorkbookPart("<workbook><workbookPr date1904=\"true\"/><sheet/></workbook>").date1904);
  EXPECT_EQ(errorOf([] { detail::parseWorkbookPart("<workbook/>"); }), "No worksheet was found in this XLSX file.");
  EXPECT_EQ(detail::parseRelationshipTarget("<Relationships><Relationship Id=\"a\" Target=\"x.xml\"/>"
                                            "<Relationship Id=\"b\" Target=\"y.xml\"/></Relationships>",
                                            "b"),
            "y.xml");
  EXPECT_EQ(detail::parseRelationshipTarget("<Relationships/>", "b"), "");
  EXPECT_EQ(detail::parseSharedStringsPart("<sst><si><t>a</t><r><t>b</t></r></si><si/></sst>"),
            (std::vector<std::string>{"ab", ""}));
  // A format may follow the cell formats that use it; only the first cellXfs counts.
  EXPECT_EQ(detail::parseStylesPart("<styleSheet><cellXfs><xf numFmtId=\"164\"/><xf numFmtId=\"14\"/><xf/></cellXfs>"
                                    "<numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy\"/></numFmts>"
                                    "<cellXfs><xf numFmtId=\"14\"/></cellXfs></styleSheet>"),
            (std::vector<bool>{true, true, false}));
  const std::vector<std::string> shared = {"s0"};
  const std::vector<bool> dates = {false, true};
  EXPECT_EQ(detail::parseSheetPart("<worksheet><row><c t=\"s\"><v>0</v></c><c s=\"1\"><v>1</v></c></row></worksheet>",
                                   {shared, dates, true}),
            (ImportRows{{"s0", "1904-01-02"}}));
  EXPECT_EQ(errorOf([] { detail::parseStylesPart("<styleSheet>&nbsp;</styleSheet>"); }),
            "The XLSX file contains invalid styles.");
}

// Text nested in other elements of a t or v is not part of it; text around them is.
TEST(XlsxParts, OnlyAnElementsOwnTextCounts) {
  const std::vector<std::string> none;
  const std::vector<bool> noDates;
  EXPECT_EQ(detail::parseSheetPart("<worksheet><row><c t=\"inlineStr\"><is><t>a<x>skip</x>b</t><rPh><t>c</t></rPh>"
                                   "</is></c><c><v>1<x>2</x>3</v><v>4</v></c></row></worksheet>",
                                   {none, noDates, false}),
            (ImportRows{{"abc", "13"}}));
}

// A limit met in a part that is not well-formed further on: the part is refused as invalid,
// as when the whole part was parsed before it was read.
TEST(XlsxParts, InvalidPartWinsOverALimitMetBeforeTheFault) {
  std::string rows;
  for (int i = 0; i < 200'001; ++i) rows += "<row><c><v>1</v></c></row>";
  EXPECT_EQ(errorOf([&] { readXlsxRows(makeZip(withSheet(rows + "<unclosed>"))); }), kInvalidSheet);
}

// No tree of the sheet is built: a large part with few cells takes little beyond itself.
TEST(XlsxStreaming, ElementsThatAreNotCellsTakeNoMemory) {
  std::string filler;
  filler.reserve(24u << 20);
  while (filler.size() < (24u << 20)) filler += "<x a=\"1\"/>";
  const std::string sheet = sheetXml(filler + inlineCell("end"));
  const std::string file = makeZip({{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheet}});
  test::AllocMeter::reset();
  EXPECT_EQ(readXlsxRows(file), (ImportRows{{"end"}}));
  // The inflated part, plus slices of it for the parser.
  EXPECT_LT(test::AllocMeter::peak(), sheet.size() + (4u << 20));
}

// The parser keeps a little for each open element: a million of them is the most a part
// may have open at once (a real sheet has about six).
TEST(XlsxStreaming, NestingBeyondTheDepthLimitIsRefusedInBoundedMemory) {
  for (const char* element : {"<a>", "<row>", "<c>"}) {
    std::string deep;
    for (std::size_t i = 0; i < kMaxXmlDepth + 1; ++i) deep += element;
    // Never closed: the part would be invalid, but the limit stops the parse first.
    const std::string file = makeZip(withSheet(deep));
    test::AllocMeter::reset();
    EXPECT_EQ(errorOf([&] { readXlsxRows(file); }), "This XLSX file is too large to open safely.") << element;
    EXPECT_LT(test::AllocMeter::peak(), 256u << 20) << element;
  }
  std::string deepest = "<sst>";
  for (std::size_t i = 0; i < kMaxXmlDepth - 1; ++i) deepest += "<si>";
  EXPECT_EQ(errorOf([&] { detail::parseSharedStringsPart(deepest); }), kInvalidSharedStrings);
}

// A token far longer than a slice (here a comment and an attribute of 12 MiB each) is
// buffered once, not rescanned from its start with every slice.
TEST(XlsxStreaming, LongTokensRead) {
  const std::string sheet = sheetXml("<!--" + std::string(12u << 20, 'c') + "-->" + "<row q=\"" +
                                     std::string(12u << 20, 'a') + "\"><c><v>1</v></c></row>");
  const std::string file = makeZip({{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheet}});
  test::AllocMeter::reset();
  EXPECT_EQ(readXlsxRows(file), (ImportRows{{"1"}}));
  EXPECT_LT(test::AllocMeter::peak(), 5 * sheet.size());
}

// Every event of a part as text, adjacent texts joined (a parser may split text anywhere),
// ending with the verdict.
class EventLog final : public XmlHandler {
 public:
  void startElement(std::string_view name, const XmlAttributes& attributes) override {
    log += "<" + std::string(name);
    attributes.findIf([&](std::string_view n, std::string_view v) {
      log += " " + std::string(n) + "=" + std::string(v);
      return false;
    });
    log += ">";
  }
  void endElement() override { log += "</>"; }
  void text(std::string_view text) override { log += text; }
  std::string log;
};

std::string logOfPieces(const std::string& part, std::size_t piece) {
  EventLog events;
  XmlPartParser parser("part", events);
  for (std::size_t at = 0; at < part.size(); at += piece) parser.feed(std::string_view(part).substr(at, piece));
  try {
    parser.finish();
    return events.log + " | read";
  } catch (const ImportError& error) {
    return events.log + " | " + error.what();
  }
}

// A part fed in pieces of any size reads as the part fed whole, and is refused as that is:
// characters cut between pieces, malformed bytes, a declaration or a long token across a
// cut, a fault after a cut.
TEST(XlsxStreaming, PartsFedInPiecesReadAsWhole) {
  const struct {
    const char* name;
    std::string part;
    const char* verdict;
  } cases[] = {
      {"MultiByteCharacters", "<a x=\"\xC3\xA9\xE2\x82\xAC\">caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80!</a>", "read"},
      {"MalformedBytes", "<a>\xFF\xC3(\xE2\x82|\xF0\x9F\x98|\xED\xA0\x80|\x80\x80\x80\x80\x80|\xC3</a>", "read"},
      {"LeadByteAtTheEnd", "<a/>\xF0\x9F", "The XLSX file contains invalid part."},
      {"DeclarationLate", "<a>" + std::string(100, 'x') + "</a><!DOCTYPE a>",
       "The XLSX file contains unsupported XML declarations."},
      {"EntityAfterAFault", "<a><b></a><!ENTITY x \"y\">", "The XLSX file contains unsupported XML declarations."},
      {"FaultLate", "<a>" + std::string(100, 'x') + "&nbsp;</a>", "The XLSX file contains invalid part."},
      {"LongTokens", "<a q=\"" + std::string(200'000, 'v') + "\"><!--" + std::string(300'000, 'c') + "-->t</a>",
       "read"},
  };
  for (const auto& c : cases) {
    const std::string whole = logOfPieces(c.part, c.part.size());
    EXPECT_TRUE(whole.ends_with(std::string(" | ") + c.verdict)) << c.name << ": " << whole.substr(0, 200);
    for (const std::size_t piece : {1, 2, 3, 5, 4096}) {
      const std::string pieces = logOfPieces(c.part, piece);
      // A refused part is dropped whole, so only its verdict counts: fed in pieces, the
      // handler may have seen events before the fault.
      if (whole.ends_with(" | read")) {
        EXPECT_EQ(pieces, whole) << c.name << " in pieces of " << piece;
      } else {
        EXPECT_TRUE(pieces.ends_with(std::string(" | ") + c.verdict)) << c.name << " in pieces of " << piece;
      }
    }
  }
  EXPECT_EQ(logOfPieces("<a>\xC3\xA9\xFF\xE2\x82</a>", 1), "<a>\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD</> | read");
}

}  // namespace
}  // namespace lodgera
