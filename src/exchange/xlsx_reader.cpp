#include "exchange/xlsx_reader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <memory>
#include <pugixml.hpp>
#include <utility>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/number_text.h"
#include "exchange/text_codec.h"
#include "exchange/xlsx_archive.h"

namespace lodgera {
namespace {

// A parsed XML part; the document points into `text`, so both live together.
struct XmlPart {
  std::string text;
  pugi::xml_document document;
};

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view lowerPrefix) {
  if (text.size() - at < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    if (asciiLower(text[at + i]) != lowerPrefix[i]) return false;
  }
  return true;
}

bool declaresDtdOrEntity(std::string_view text) {
  for (std::size_t at = text.find("<!"); at != std::string_view::npos; at = text.find("<!", at + 2)) {
    if (startsWithNoCase(text, at, "<!doctype") || startsWithNoCase(text, at, "<!entity")) return true;
  }
  return false;
}

// Reads an entry as XML. DTDs and entity declarations are refused outright, so only the
// five predefined entities (and character references) are ever expanded.
std::unique_ptr<XmlPart> parseXml(std::string bytes, std::string_view description) {
  auto part = std::make_unique<XmlPart>();
  part->text = isWellFormedUtf8(bytes) ? std::move(bytes) : utf8Replacing(bytes);
  if (declaresDtdOrEntity(part->text)) throw ImportError("The XLSX file contains unsupported XML declarations.");
  std::size_t offset = part->text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Whitespace-only text is kept when it is an element's only child: <t> </t> is a space.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  const pugi::xml_parse_result result = part->document.load_buffer_inplace(
      part->text.data() + offset, part->text.size() - offset, options, pugi::encoding_utf8);
  if (!result) throw ImportError("The XLSX file contains invalid " + std::string(description) + ".");
  return part;
}

std::unique_ptr<XmlPart> readXml(XlsxArchive& archive, const std::string& name, std::string_view description) {
  std::optional<std::string> bytes = archive.read(name);
  if (!bytes) return nullptr;
  return parseXml(std::move(*bytes), description);
}

std::string_view localName(const char* name) {
  const std::string_view full(name);
  const std::size_t colon = full.rfind(':');
  return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

bool isElement(pugi::xml_node node, std::string_view name) {
  return node.type() == pugi::node_element && localName(node.name()) == name;
}

// Visits every node below `root` in document order without recursion, so that deeply
// nested input cannot exhaust the stack.
template <class Enter, class Leave>
void walk(pugi::xml_node root, Enter&& enter, Leave&& leave) {
  pugi::xml_node node = root.first_child();
  while (node) {
    enter(node);
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    for (;;) {
      leave(node);
      if (node.next_sibling()) {
        node = node.next_sibling();
        break;
      }
      node = node.parent();
      if (!node || node == root) return;
    }
  }
}

pugi::xml_node firstElement(pugi::xml_node root, std::string_view name) {
  pugi::xml_node node = root.first_child();
  while (node) {
    if (isElement(node, name)) return node;
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && node != root && !node.next_sibling()) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return {};
}

// The text and CDATA children of an element, concatenated.
void appendText(std::string& out, pugi::xml_node element) {
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) out += child.value();
  }
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  text = trimWhiteSpace(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (INT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

struct WorkbookInfo {
  std::string sheetPath = "xl/worksheets/sheet1.xml";
  bool date1904 = false;
};

WorkbookInfo readWorkbook(XlsxArchive& archive) {
  WorkbookInfo info;
  std::string relationshipId;
  {
    const auto workbook = parseXml(archive.readRequired("xl/workbook.xml"), "workbook metadata");
    const pugi::xml_node sheet = firstElement(workbook->document, "sheet");
    if (!sheet) throw ImportError("No worksheet was found in this XLSX file.");
    for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
      const std::string_view name = a.name();
      if (name == "id" || (name.size() > 3 && name.substr(name.size() - 3) == ":id")) {
        relationshipId = a.value();
        break;
      }
    }
    const pugi::xml_node properties = firstElement(workbook->document, "workbookPr");
    if (properties) {
      std::string flag = properties.attribute("date1904").value();
      for (char& c : flag) c = asciiLower(c);
      info.date1904 = flag == "1" || flag == "true";
    }
  }
  const std::string relsName = "xl/_rels/workbook.xml.rels";
  if (!relationshipId.empty() && archive.contains(relsName)) {
    const auto rels = readXml(archive, relsName, "workbook relationships");
    pugi::xml_node match;
    walk(
        rels->document,
        [&](pugi::xml_node node) {
          if (!match && isElement(node, "Relationship") && relationshipId == node.attribute("Id").value()) {
            match = node;
          }
        },
        [](pugi::xml_node) {});
    const std::string_view target = match ? match.attribute("Target").value() : "";
    if (!target.empty()) info.sheetPath = resolveWorkbookTarget(target);
  }
  return info;
}

std::vector<std::string> readSharedStrings(XlsxArchive& archive) {
  std::vector<std::string> strings;
  const auto part = readXml(archive, "xl/sharedStrings.xml", "shared strings");
  if (!part) return strings;
  // Each t belongs to the innermost open si, which keeps malformed nesting linear.
  std::vector<std::size_t> open;
  walk(
      part->document,
      [&](pugi::xml_node node) {
        if (node.type() != pugi::node_element) return;
        const std::string_view name = localName(node.name());
        if (name == "si") {
          open.push_back(strings.size());
          strings.emplace_back();
        } else if (name == "t" && !open.empty()) {
          appendText(strings[open.back()], node);
        }
      },
      [&](pugi::xml_node node) {
        if (isElement(node, "si")) open.pop_back();
      });
  return strings;
}

bool isBuiltInDateFormat(std::int64_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Whether a number format code shows a date or time: quoted literals, escaped characters
// and bracketed parts ([Red], [$-409], [h]) are dropped before looking for date letters.
bool isDateFormatCode(std::string_view code) {
  std::string withoutQuotes;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close != std::string_view::npos) {
        i = close;
        continue;
      }
    }
    withoutQuotes.push_back(code[i]);
  }
  std::string withoutEscapes;
  for (std::size_t i = 0; i < withoutQuotes.size(); ++i) {
    if (withoutQuotes[i] == '\\' && i + 1 < withoutQuotes.size() && withoutQuotes[i + 1] != '\n' &&
        withoutQuotes[i + 1] != '\r') {
      ++i;
      continue;
    }
    withoutEscapes.push_back(withoutQuotes[i]);
  }
  std::string rest;
  for (std::size_t i = 0; i < withoutEscapes.size(); ++i) {
    if (withoutEscapes[i] == '[') {
      const std::size_t close = withoutEscapes.find(']', i + 1);
      if (close != std::string::npos) {
        i = close;
        continue;
      }
    }
    rest.push_back(withoutEscapes[i]);
  }
  for (const char c : rest) {
    switch (asciiLower(c)) {
      case 'y': case 'm': case 'd': case 'h': case 's':
        return true;
      default:
        break;
    }
  }
  return false;
}

// For each cell format index, whether it shows a date.
std::vector<bool> readDateStyles(XlsxArchive& archive) {
  std::vector<bool> dateStyles;
  const auto part = readXml(archive, "xl/styles.xml", "styles");
  if (!part) return dateStyles;
  std::vector<std::int64_t> customDateIds;
  walk(
      part->document,
      [&](pugi::xml_node node) {
        if (!isElement(node, "numFmt")) return;
        const auto id = parseInteger(node.attribute("numFmtId").value());
        if (id && isDateFormatCode(node.attribute("formatCode").value())) customDateIds.push_back(*id);
      },
      [](pugi::xml_node) {});
  const pugi::xml_node cellFormats = firstElement(part->document, "cellXfs");
  if (!cellFormats) return dateStyles;
  walk(
      cellFormats,
      [&](pugi::xml_node node) {
        if (!isElement(node, "xf")) return;
        bool isDate = false;
        if (const auto id = parseInteger(node.attribute("numFmtId").value())) {
          isDate = isBuiltInDateFormat(*id);
          for (std::size_t i = 0; !isDate && i < customDateIds.size(); ++i) isDate = customDateIds[i] == *id;
        }
        dateStyles.push_back(isDate);
      },
      [](pugi::xml_node) {});
  return dateStyles;
}

struct SheetContext {
  const std::vector<std::string>& sharedStrings;
  const std::vector<bool>& dateStyles;
  bool date1904;
};

// A row as it is read: its cells by column, in document order, until the row is final.
struct RowInProgress {
  std::vector<std::pair<std::size_t, std::string>> cells;
  std::size_t nextColumn = 0;
  bool hasContent = false;
};

struct CellInProgress {
  std::size_t row;       // index into the open rows
  std::size_t column;
  std::string type;
  std::optional<std::int64_t> style;
  bool hasValue = false;
  std::string value;     // text of the first v
  std::string inlineText;  // texts of every t
};

class SheetReader {
 public:
  explicit SheetReader(const SheetContext& context) : context_(context) {}

  ImportRows read(const pugi::xml_document& document) {
    walk(
        document, [&](pugi::xml_node node) { enter(node); }, [&](pugi::xml_node node) { leave(node); });
    return std::move(rows_);
  }

 private:
  void spend(std::size_t bytes) {
    budget_ += bytes;
    if (budget_ > kMaxXlsxRowBytes) throw ImportError("This XLSX file is too large to open safely.");
  }

  void enter(pugi::xml_node node) {
    if (node.type() != pugi::node_element) return;
    const std::string_view name = localName(node.name());
    if (name == "row") {
      openRows_.push_back(pending_.size());
      pending_.emplace_back();
    } else if (name == "c" && !openRows_.empty()) {
      RowInProgress& row = pending_[openRows_.back()];
      CellInProgress cell;
      cell.row = openRows_.back();
      cell.column = columnOfReference(node.attribute("r").value()).value_or(row.nextColumn);
      row.nextColumn = cell.column + 1;
      cell.type = node.attribute("t").value();
      cell.style = parseInteger(node.attribute("s").value());
      openCells_.push_back(std::move(cell));
    } else if (name == "v" && !openCells_.empty()) {
      CellInProgress& cell = openCells_.back();
      if (!cell.hasValue) {
        cell.hasValue = true;
        appendText(cell.value, node);
      }
    } else if (name == "t" && !openCells_.empty()) {
      appendText(openCells_.back().inlineText, node);
    }
  }

  void leave(pugi::xml_node node) {
    if (node.type() != pugi::node_element) return;
    const std::string_view name = localName(node.name());
    if (name == "c" && !openCells_.empty()) {
      CellInProgress cell = std::move(openCells_.back());
      openCells_.pop_back();
      if (cell.column >= kMaxXlsxColumns) return;
      std::string text = cellText(cell);
      spend(sizeof(std::string) + text.size());
      RowInProgress& row = pending_[cell.row];
      if (!row.hasContent && !isBlankText(text)) row.hasContent = true;
      row.cells.emplace_back(cell.column, std::move(text));
    } else if (name == "row" && !openRows_.empty()) {
      openRows_.pop_back();
      // Rows are final once no row is open around them; emit them in document order.
      if (openRows_.empty()) flush();
    }
  }

  std::string cellText(CellInProgress& cell) const {
    if (cell.type == "inlineStr") return std::move(cell.inlineText);
    if (cell.type == "s") {
      const auto index = parseInteger(cell.value);
      if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= context_.sharedStrings.size()) return {};
      return context_.sharedStrings[static_cast<std::size_t>(*index)];
    }
    if (cell.type == "b") return cell.value == "1" ? "TRUE" : "FALSE";
    if (cell.type == "e") return {};
    if (!cell.value.empty() && cell.style && *cell.style >= 0 &&
        static_cast<std::uint64_t>(*cell.style) < context_.dateStyles.size() &&
        context_.dateStyles[static_cast<std::size_t>(*cell.style)]) {
      return serialDateText(cell.value, context_.date1904);
    }
    return std::move(cell.value);
  }

  void flush() {
    for (RowInProgress& pending : pending_) {
      if (!pending.hasContent) continue;
      if (rows_.size() >= kMaxXlsxRows) throw ImportError("The file has more than 200000 rows.");
      std::size_t width = 0;
      for (const auto& cell : pending.cells) width = std::max(width, cell.first + 1);
      // Cells given explicitly were paid for when read; the gaps are paid for here.
      spend(sizeof(std::string) * (width - std::min(width, pending.cells.size())));
      std::vector<std::string> row(width);
      for (auto& cell : pending.cells) row[cell.first] = std::move(cell.second);
      // A later cell that names the same column replaces the earlier one, and may leave the
      // row blank after all.
      if (std::all_of(row.begin(), row.end(), [](const std::string& text) { return isBlankText(text); })) continue;
      rows_.push_back(std::move(row));
    }
    pending_.clear();
  }

  const SheetContext& context_;
  ImportRows rows_;
  std::vector<RowInProgress> pending_;
  std::vector<std::size_t> openRows_;
  std::vector<CellInProgress> openCells_;
  std::size_t budget_ = 0;
};

}  // namespace

std::optional<std::size_t> columnOfReference(std::string_view reference) {
  std::size_t value = 0, letters = 0;
  for (const char c : reference) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper < 'A' || upper > 'Z') break;
    ++letters;
    // Past the last column the exact value no longer matters: keep it out of range.
    if (value <= kMaxXlsxColumns) value = value * 26 + static_cast<std::size_t>(upper - 'A' + 1);
  }
  if (letters == 0) return std::nullopt;
  return value - 1;
}

std::string serialDateText(std::string_view text, bool date1904) {
  const std::optional<double> serial = parseDecimalReal(trimWhiteSpace(text));
  if (!serial || !std::isfinite(*serial) || std::fabs(*serial) > 2'958'466.0) return std::string(text);
  using namespace std::chrono;
  constexpr std::int64_t kDayMs = 86'400'000;
  // Whole milliseconds, halves away from zero, then the day that contains that instant.
  const auto ms = static_cast<std::int64_t>(std::llround(*serial * static_cast<double>(kDayMs)));
  std::int64_t days = ms / kDayMs;
  if (ms % kDayMs < 0) --days;
  const sys_days epoch = date1904 ? sys_days(year(1904) / January / 1) : sys_days(year(1899) / December / 30);
  const year_month_day day(epoch + std::chrono::days(days));
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buffer;
}

ImportRows readXlsxRows(std::string_view bytes) {
  XlsxArchive archive = XlsxArchive::open(bytes);
  // The order of these reads decides which part meets the running size limit first.
  const WorkbookInfo workbook = readWorkbook(archive);
  const std::vector<std::string> sharedStrings = readSharedStrings(archive);
  const std::vector<bool> dateStyles = readDateStyles(archive);
  const auto sheet = parseXml(archive.readRequired(workbook.sheetPath), "first worksheet");
  const SheetContext context{sharedStrings, dateStyles, workbook.date1904};
  return SheetReader(context).read(sheet->document);
}

}  // namespace lodgera
