/*
 * Reads whole workbooks end to end. Each case builds a ZIP in memory with the builder helpers or
 * loads a prepared file from CRAFTED_XLSX_DIR, then passes it to readXlsxRows or readImportFile
 * and compares the resulting ImportRows or refusal message. Limit tests call AllocMeter::reset
 * right before the read and check AllocMeter::peak afterwards, so building the input is left out
 * of the measured peak. The last tests call the name, target and column helpers directly.
 */
#include "exchange/xlsx_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "alloc_meter.h"
#include "exchange/import_error.h"
#include "exchange/import_reader.h"
#include "exchange/xlsx_archive.h"
#include "xlsx_builder.h"

namespace lodgera {
namespace {

using test::kPlainWorkbook;
using test::makeZip;
using test::sheetXml;
using test::errorOf;
using test::ZipEntries;


// A cell's s attribute indexes cellXfs. Xfs 1 (built-in 14), 2 (dd/mm/yyyy) and 6 (a time format
// with a locale tag) read as dates in DateStylesAndSerials. Xf 3 (a quoted literal before 0), xf 4
// (no format id) and xf 5 (a colour section with an escaped minus) stay numbers.
const char* kDateStyles =
    "<styleSheet><numFmts count=\"4\">"
    "<numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"&quot;Days: &quot;0\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[Red]0.00;\\-0.00\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"[$-409]h:mm AM/PM\"/>"
    "</numFmts><cellXfs count=\"7\">"
    "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>"
    "<xf/><xf numFmtId=\"166\"/><xf numFmtId=\"167\"/>"
    "</cellXfs></styleSheet>";

struct WorkbookCase {
  const char* name;
  ZipEntries entries;
  // The rows readXlsxRows must return for the zip built from entries.
  ImportRows expected;
};

class XlsxRowsTest : public testing::TestWithParam<WorkbookCase> {};

// A new archive is built from the entries on every run, compressed with deflate.
TEST_P(XlsxRowsTest, Reads) { EXPECT_EQ(readXlsxRows(makeZip(GetParam().entries)), GetParam().expected); }

// Extra entries go after the workbook and sheet, in the order given.
ZipEntries withSheet(const std::string& rows, ZipEntries extra = {}) {
  ZipEntries entries = {{"xl/workbook.xml", kPlainWorkbook}, {"xl/worksheets/sheet1.xml", sheetXml(rows)}};
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// Facts the expectations below rest on. An out-of-range, negative or non-numeric shared-string
// index gives an empty cell. A cell with no r takes the column after the previous cell. Rows left
// blank vanish. In the 1904 system, 45000 reads 1462 days later than in the 1900 system. An
// invalid UTF-8 byte becomes U+FFFD (EF BF BD). Among entries whose names normalise alike, the
// later one wins. Dates drop the time of day, and serial 0.5 reads as 1899-12-30.
INSTANTIATE_TEST_SUITE_P(
    Workbooks, XlsxRowsTest,
    testing::Values(
        WorkbookCase{"SharedStringsRichTextAndInline",
                     withSheet("<row><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v> 1 </v></c>"
                               "<c r=\"C1\" t=\"inlineStr\"><is><r><t>in</t></r><r><t>line</t></r></is></c>"
                               "<c r=\"D1\" t=\"s\"><v>2</v></c></row>",
                               {{"xl/sharedStrings.xml",
                                 "<sst><si><r><t>Ro</t></r><r><t xml:space=\"preserve\">om 1</t></r></si>"
                                 "<si><t xml:space=\"preserve\"> a </t></si><si><t xml:space=\"preserve\">  </t></si></sst>"}}),
                     {{"Room 1", " a ", "inline", "  "}}},
        WorkbookCase{"SharedStringIndexOutOfRange",
                     withSheet("<row><c t=\"s\"><v>-1</v></c><c t=\"s\"><v>2</v></c><c t=\"s\"><v>x</v></c>"
                               "<c t=\"s\"><v>0</v></c></row>",
                               {{"xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><t>b</t></si></sst>"}}),
                     {{"", "", "", "a"}}},
        WorkbookCase{"ColumnsFromReferences",
                     withSheet("<row r=\"5\"><c r=\"A5\"><v>1</v></c><c r=\"C5\"><v>3</v></c><c><v>4</v></c>"
                               "<c r=\"aa5\"><v>27</v></c></row>"),
                     {[] {
                       // Lowercase aa5 is column index 26, so the row has 27 cells. The cell with
                       // no reference after C5 lands at index 3.
                       std::vector<std::string> row(27);
                       row[0] = "1", row[2] = "3", row[3] = "4", row[26] = "27";
                       return row;
                     }()}},
        WorkbookCase{"ALaterCellReplacesOneInTheSameColumn",
                     withSheet("<row><c r=\"A1\"><v>gone</v></c><c r=\"A1\"/></row>"
                               "<row><c r=\"B2\"><v>old</v></c><c r=\"A2\"><v>a</v></c><c><v>new</v></c></row>"),
                     {{"a", "new"}}},
        WorkbookCase{"CellsBeyondLastColumnIgnored",
                     withSheet("<row><c r=\"XFD1\"><v>last</v></c><c><v>gone</v></c>"
                               "<c r=\"ZZZZZZZZZZZZZZZZZZZZ1\"><v>gone</v></c></row>"),
                     {[] {
                       // XFD is the last of 16384 columns. Cells after it are dropped, so the row
                       // is never wider than 16384.
                       std::vector<std::string> row(16'384);
                       row.back() = "last";
                       return row;
                     }()}},
        WorkbookCase{"BooleansErrorsNumbersFormulas",
                     withSheet("<row><c t=\"b\"><v>1</v></c><c t=\"b\"><v>0</v></c><c t=\"e\"><v>#DIV/0!</v></c>"
                               "<c><v>12.5</v></c><c t=\"str\"><f>A1</f><v>x</v></c><c><v><![CDATA[c<d]]></v></c>"
                               "<c t=\"n\"/></row>"),
                     {{"TRUE", "FALSE", "", "12.5", "x", "c<d", ""}}},
        WorkbookCase{"DateStylesAndSerials",
                     withSheet("<row><c s=\"1\"><v>45000</v></c><c s=\"0\"><v>45000</v></c>"
                               "<c s=\"1\"><v>45000.75</v></c><c s=\"2\"><v>45000</v></c>"
                               "<c s=\"3\"><v>45000</v></c><c s=\"1\" t=\"s\"><v>0</v></c>"
                               "<c s=\"4\"><v>45000</v></c><c s=\"5\"><v>45000</v></c><c s=\"6\"><v>0.5</v></c>"
                               "<c s=\"1\"><v>-0.5</v></c><c s=\"1\"><v>2958467</v></c><c s=\"9\"><v>45000</v></c>"
                               "<c s=\"1\" t=\"inlineStr\"><is><t>45000</t></is></c></row>",
                               {{"xl/styles.xml", kDateStyles},
                                {"xl/sharedStrings.xml", "<sst><si><t>45000</t></si></sst>"}}),
                     {{"2023-03-15", "45000", "2023-03-15", "2023-03-15", "45000", "45000", "45000", "45000",
                       "1899-12-30", "1899-12-29", "2958467", "45000", "45000"}}},
        WorkbookCase{"DateSystem1904",
                     {{"xl/workbook.xml",
                       "<workbook><workbookPr date1904=\"TRUE\"/><sheets><sheet name=\"S\"/></sheets></workbook>"},
                      {"xl/styles.xml", kDateStyles},
                      {"xl/worksheets/sheet1.xml", sheetXml("<row><c s=\"1\"><v>45000</v></c></row>")}},
                     {{"2027-03-16"}}},
        WorkbookCase{"BlankRowsAndRowNumberGapsVanish",
                     withSheet("<row r=\"1\"><c><v>a</v></c></row><row r=\"2\"><c t=\"inlineStr\"><is><t> </t></is>"
                               "</c></row><row r=\"3\"/><row r=\"40\"><c><v>b</v></c></row>"),
                     {{"a"}, {"b"}}},
        WorkbookCase{"NamespacePrefixes",
                     {{"xl/workbook.xml", "<x:workbook xmlns:x=\"urn:x\"><x:sheets><x:sheet name=\"S\"/>"
                                          "</x:sheets></x:workbook>"},
                      {"xl/worksheets/sheet1.xml",
                       "\xEF\xBB\xBF<x:worksheet xmlns:x=\"urn:x\"><x:sheetData><x:row><x:c t=\"inlineStr\">"
                       "<x:is><x:t>caf\xC3\xA9 \xFF</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"}},
                     {{"caf\xC3\xA9 \xEF\xBF\xBD"}}},
        WorkbookCase{"RelationshipTargetRelative",
                     {{"xl/workbook.xml", "<workbook xmlns:r=\"urn:r\"><sheets><sheet name=\"S\" r:id=\"rId2\"/>"
                                          "</sheets></workbook>"},
                      {"xl/_rels/workbook.xml.rels",
                       "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                       "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/></Relationships>"},
                      {"xl/worksheets/sheet1.xml", sheetXml("<row><c><v>one</v></c></row>")},
                      {"xl/worksheets/sheet2.xml", sheetXml("<row><c><v>two</v></c></row>")}},
                     {{"two"}}},
        WorkbookCase{"RelationshipTargetAbsoluteAndDotDot",
                     {{"xl/workbook.xml", "<workbook><sheets><sheet id=\"a\"/></sheets></workbook>"},
                      {"xl/_rels/workbook.xml.rels",
                       "<Relationships><Relationship Id=\"a\" Target=\"../data/x.xml\"/></Relationships>"},
                      {"/data//./x.xml", sheetXml("<row><c><v>up</v></c></row>")}},
                     {{"up"}}},
        WorkbookCase{"MissingRelsFileReadsSheet1",
                     {{"xl/workbook.xml", "<workbook><sheets><sheet r:id=\"rId9\" xmlns:r=\"urn:r\"/>"
                                          "</sheets></workbook>"},
                      {"xl/worksheets/sheet1.xml", sheetXml("<row><c><v>default</v></c></row>")}},
                     {{"default"}}},
        WorkbookCase{"LaterEntryOfSameNameWins",
                     {{"xl/workbook.xml", kPlainWorkbook},
                      {"xl/worksheets/sheet1.xml", sheetXml("<row><c><v>old</v></c></row>")},
                      {"xl/worksheets/./sheet1.xml", sheetXml("<row><c><v>new</v></c></row>")}},
                     {{"new"}}}),
    [](const testing::TestParamInfo<WorkbookCase>& info) { return std::string(info.param.name); });

TEST(XlsxRows, StoredEntriesRead) {
  // stored=true writes method 0, so this reads entry data without inflating it.
  const std::string file = makeZip(withSheet("<row><c><v>7</v></c></row>"), /*stored=*/true);
  EXPECT_EQ(readXlsxRows(file), (ImportRows{{"7"}}));
}

// The archive content, not the .csv name, decides how the file is read.
TEST(ReadImportFile, ReadsWorkbookNamedCsv) {
  EXPECT_EQ(readImportFile("data.csv", makeZip(withSheet("<row><c><v>7</v></c></row>"))), (ImportRows{{"7"}}));
}

std::string rowsOfOneCell(std::size_t count) {
  std::string rows;
  // Each row string below is exactly 26 bytes, so this one reservation fits them all.
  rows.reserve(count * 26);
  for (std::size_t i = 0; i < count; ++i) rows += "<row><c><v>1</v></c></row>";
  return rows;
}

TEST(XlsxRows, HoldsAtMost200000Rows) {
  // 200000 rows read; one more is refused with the message below.
  EXPECT_EQ(readXlsxRows(makeZip(withSheet(rowsOfOneCell(200'000)))).size(), 200'000u);
  EXPECT_EQ(errorOf([] { readXlsxRows(makeZip(withSheet(rowsOfOneCell(200'001)))); }),
            "The file has more than 200000 rows.");
}

TEST(XlsxRows, PaddingCellsAreBoundedInMemory) {
  // Each row names only its last column: 200,000 rows of 16,384 cells would take 100 GB.
  std::string rows;
  // Every row names XFD1, column index 16383, so each row would pad out to 16384 cells.
  for (int i = 0; i < 200'000; ++i) rows += "<row><c r=\"XFD1\"><v>1</v></c></row>";
  const std::string file = makeZip(withSheet(rows));
  test::AllocMeter::reset();
  EXPECT_EQ(errorOf([&] { readXlsxRows(file); }), "This XLSX file is too large to open safely.");
  // 400u << 20 is 400 MiB, so the reader must refuse before allocating anything near the full
  // padded size.
  EXPECT_LT(test::AllocMeter::peak(), 400u << 20);
}

TEST(XlsxRows, CopiesOfALongSharedStringAreBoundedInMemory) {
  std::string rows;
  // A hundred cells all point at shared string 0.
  for (int i = 0; i < 100; ++i) rows += "<row><c t=\"s\"><v>0</v></c></row>";
  const std::string file =
      makeZip(withSheet(rows, {{"xl/sharedStrings.xml", "<sst><si><t>" + std::string(4u << 20, 'x') + "</t></si></sst>"}}));
  test::AllocMeter::reset();
  EXPECT_EQ(errorOf([&] { readXlsxRows(file); }), "This XLSX file is too large to open safely.");
  EXPECT_LT(test::AllocMeter::peak(), 400u << 20);
}

TEST(XlsxRows, DeeplyNestedXmlDoesNotExhaustStack) {
  std::string deep;
  // 500000 open tags of an unknown element wrap the row; the row must still read, so the nesting
  // has to be handled without deep recursion.
  for (int i = 0; i < 500'000; ++i) deep += "<a>";
  deep += "<row><c><v>deep</v></c></row>";
  for (int i = 0; i < 500'000; ++i) deep += "</a>";
  EXPECT_EQ(readXlsxRows(makeZip(withSheet(deep))), (ImportRows{{"deep"}}));
}

std::string crafted(const std::string& name) {
  // CRAFTED_XLSX_DIR is a macro the build must define. On an unopened file, EXPECT_TRUE records
  // the failure and the function returns an empty string.
  std::ifstream in(std::string(CRAFTED_XLSX_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct FaultCase {
  const char* file;
  const char* message;
};

class CraftedWorkbookTest : public testing::TestWithParam<FaultCase> {};

TEST_P(CraftedWorkbookTest, RefusedWithMessageInBoundedMemory) {
  const std::string bytes = crafted(GetParam().file);
  // Reset after the file is loaded, so the peak counts only the read.
  test::AllocMeter::reset();
  EXPECT_EQ(errorOf([&] { readImportFile(GetParam().file, bytes); }), GetParam().message);
  // Two 32 MiB parts and the parser's buffers at the very most.
  EXPECT_LT(test::AllocMeter::peak(), 256u << 20);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CraftedWorkbookTest,
    testing::Values(
        FaultCase{"ratio-bomb-declared.xlsx", "An XLSX archive entry expands beyond the safe limit."},
        FaultCase{"lying-size-header.xlsx", "An XLSX archive entry expands beyond the safe limit."},
        FaultCase{"overlapping-entries.xlsx", "This XLSX file is too large to open safely."},
        FaultCase{"declared-sizes-above-total.xlsx", "This XLSX workbook expands beyond the safe limit."},
        FaultCase{"too-many-entries.xlsx", "This XLSX workbook contains too many archive entries."},
        FaultCase{"encrypted-entry.xlsx", "Password-protected XLSX files are not supported."},
        FaultCase{"dtd-in-shared-strings.xlsx", "The XLSX file contains unsupported XML declarations."},
        FaultCase{"entity-declaration-lower-case.xlsx", "The XLSX file contains unsupported XML declarations."},
        FaultCase{"truncated-directory.xlsx", "The XLSX archive directory is truncated."},
        FaultCase{"directory-missing-entries.xlsx", "The XLSX archive is truncated."},
        FaultCase{"damaged-directory-signature.xlsx", "The XLSX archive directory is damaged."},
        FaultCase{"damaged-local-header.xlsx", "The XLSX archive contains a damaged file entry."},
        FaultCase{"entry-data-past-end.xlsx", "The XLSX archive entry is truncated."},
        FaultCase{"local-header-outside-file.xlsx", "The XLSX archive is truncated."},
        FaultCase{"unsupported-compression-method.xlsx", "This XLSX file uses an unsupported ZIP compression method."},
        FaultCase{"damaged-deflate-table.xlsx", "The XLSX file contains a damaged part."},
        FaultCase{"cut-deflate-stream.xlsx", "The XLSX file contains invalid first worksheet."},
        FaultCase{"missing-workbook.xlsx", "The XLSX file is missing xl/workbook.xml."},
        FaultCase{"missing-worksheet.xlsx", "The XLSX file is missing xl/worksheets/sheet1.xml."},
        FaultCase{"workbook-without-sheet.xlsx", "No worksheet was found in this XLSX file."},
        FaultCase{"invalid-workbook-xml.xlsx", "The XLSX file contains invalid workbook metadata."},
        FaultCase{"invalid-relationships-xml.xlsx", "The XLSX file contains invalid workbook relationships."},
        FaultCase{"invalid-shared-strings-xml.xlsx", "The XLSX file contains invalid shared strings."},
        FaultCase{"invalid-styles-xml.xlsx", "The XLSX file contains invalid styles."},
        FaultCase{"invalid-worksheet-xml.xlsx", "The XLSX file contains invalid first worksheet."},
        FaultCase{"no-end-record.xlsx", "This XLSX file is not a valid ZIP-based workbook."}),
    [](const testing::TestParamInfo<FaultCase>& info) {
      // gtest parameter names allow only letters, digits and underscores, so
      // "ratio-bomb-declared.xlsx" becomes "ratiobombdeclaredxlsx".
      std::string name;
      for (const char c : std::string(info.param.file)) {
        // The cast avoids passing a negative char to isalnum, which is undefined behaviour.
        if (std::isalnum(static_cast<unsigned char>(c))) name.push_back(c);
      }
      return name;
    });

TEST(CraftedWorkbook, ControlCaseReads) {
  // Shows the prepared files load and a well-formed one reads, so each refusal above comes from
  // that file's fault.
  EXPECT_EQ(readImportFile("valid-two-rows.xlsx", crafted("valid-two-rows.xlsx")), (ImportRows{{"name"}, {"Ana"}}));
}

struct NameCase {
  const char* raw;
  const char* normalised;
};

TEST(NormaliseEntryName, DropsEmptyDotAndParentParts) {
  // A leading slash is dropped, empty and "." parts are dropped, and ".." removes the previous
  // part or is dropped at the root. A backslash is not a separator.
  const NameCase cases[] = {{"/xl/workbook.xml", "xl/workbook.xml"}, {"xl//./a/../b.xml", "xl/b.xml"},
                            {"../../x.xml", "x.xml"},                {"a\\b", "a\\b"}};
  for (const NameCase& c : cases) EXPECT_EQ(normaliseEntryName(c.raw), c.normalised) << c.raw;
  // A target is resolved against xl/, so "../" leaves it and a leading slash starts from the
  // archive root.
  EXPECT_EQ(resolveWorkbookTarget("worksheets/sheet2.xml"), "xl/worksheets/sheet2.xml");
  EXPECT_EQ(resolveWorkbookTarget("../x.xml"), "x.xml");
  EXPECT_EQ(resolveWorkbookTarget("/xl/worksheets/s.xml"), "xl/worksheets/s.xml");
}

// Letters count from A as 0, in either case. For XFD: X=24, F=6 and D=4 as one-based digits give
// (24·26+6)·26+4 = 16384, and minus one that is 16383.
TEST(ColumnOfReference, ReadsLettersAsBase26) {
  EXPECT_EQ(columnOfReference("A1"), 0u);
  EXPECT_EQ(columnOfReference("z9"), 25u);
  EXPECT_EQ(columnOfReference("AA1"), 26u);
  EXPECT_EQ(columnOfReference("XFD1"), 16'383u);
  // Fifty Zs must give a value at or above kMaxXlsxColumns rather than wrapping round to a small
  // column.
  EXPECT_GE(*columnOfReference(std::string(50, 'Z')), kMaxXlsxColumns);
  // A reference must start with a letter, so a leading digit or an empty string gives no column.
  EXPECT_EQ(columnOfReference("1A"), std::nullopt);
  EXPECT_EQ(columnOfReference(""), std::nullopt);
}

}  // namespace
}  // namespace lodgera
