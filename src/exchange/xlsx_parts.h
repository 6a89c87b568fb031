#pragma once
// The readers of each XML part of a workbook, from the part's bytes: the steps of
// readXlsxRows, exposed for tests and fuzz targets. Each reads its part in one streaming
// pass (parseXmlPart) and throws ImportError as that does, naming its part in the message
// ("The XLSX file contains invalid shared strings."); parts that are not XML 1.0
// well-formed are refused whole, never read in part.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/csv_reader.h"

namespace lodgera::detail {

// The descriptions the messages use.
inline constexpr std::string_view kWorkbookPart = "workbook metadata";
inline constexpr std::string_view kRelationshipsPart = "workbook relationships";
inline constexpr std::string_view kSharedStringsPart = "shared strings";
inline constexpr std::string_view kStylesPart = "styles";
inline constexpr std::string_view kSheetPart = "first worksheet";

struct XlsxWorkbook {
  std::string relationshipId;  // the first sheet's id or r:id attribute; empty when none
  bool date1904 = false;       // workbookPr date1904 is 1 or true
};

// xl/workbook.xml: what the first sheet element (in document order) and the first
// workbookPr say. Throws "No worksheet was found in this XLSX file." without a sheet.
XlsxWorkbook parseWorkbookPart(std::string_view bytes);

// xl/_rels/workbook.xml.rels: the Target of the first Relationship whose Id is
// `relationshipId`, empty when there is none.
std::string parseRelationshipTarget(std::string_view bytes, std::string_view relationshipId);

// xl/sharedStrings.xml: the text of each si, its t elements' texts joined (each t counting
// for the innermost open si).
std::vector<std::string> parseSharedStringsPart(std::string_view bytes);

// xl/styles.xml: for each xf of the first cellXfs, whether its number format shows a date
// (a built-in date format, or a numFmt anywhere in the part whose code has date letters).
std::vector<bool> parseStylesPart(std::string_view bytes);

struct XlsxSheetContext {
  const std::vector<std::string>& sharedStrings;
  const std::vector<bool>& dateStyles;
  bool date1904 = false;
};

// The worksheet's rows of cell texts, blank rows dropped, within kMaxXlsxRows and
// kMaxXlsxRowBytes.
ImportRows parseSheetPart(std::string_view bytes, const XlsxSheetContext& context);

// The same two parts read by the strict scanner that reads them first when a workbook is
// opened: exactly what the functions above give, or nothing when the scanner leaves the part
// to the parser (anything beyond the plain XML it knows, any fault, any refusal). The bytes
// are fed in pieces of `piece` bytes, as the archive hands them over.
std::optional<std::vector<std::string>> scanSharedStringsPart(std::string_view bytes, std::size_t piece = 64u << 10);
std::optional<ImportRows> scanSheetPart(std::string_view bytes, const XlsxSheetContext& context,
                                        std::size_t piece = 64u << 10);

}  // namespace lodgera::detail
