#include "exchange/xlsx_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/number_text.h"
#include "exchange/xlsx_archive.h"
#include "exchange/xlsx_parts.h"
#include "exchange/xml_fast.h"
#include "exchange/xml_stream.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

using detail::XlsxSheetContext;

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

ImportError invalidPart(std::string_view description) {
  return ImportError("The XLSX file contains invalid " + std::string(description) + ".");
}

// isValidUtf8 and isBlankText, answered inline for the short ASCII texts most cells hold.
bool isCleanText(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80 || isValidUtf8(text);
}

bool isBlank(std::string_view text) {
  if (text.empty()) return true;
  const auto first = static_cast<unsigned char>(text.front());
  if (first > ' ' && first < 0x7F) return false;
  return isBlankText(text);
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

// A stack of small values whose pushes and pops stay inline: the readers push and pop one
// for nearly every element of a part. Its storage only grows.
template <class T>
class Stack {
 public:
  void push_back(const T& value) {
    if (size_ == items_.size()) [[unlikely]] grow();
    items_[size_++] = value;
  }
  void pop_back() { --size_; }
  T& back() { return items_[size_ - 1]; }
  const T& back() const { return items_[size_ - 1]; }
  T& operator[](std::size_t i) { return items_[i]; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }

 private:
  [[gnu::noinline]] void grow() { items_.resize(items_.size() * 2 + 8); }

  std::vector<T> items_;
  std::size_t size_ = 0;
};

// An element of interest that is open, and the depth it opened at: text at that depth is
// its own text (not a child's).
template <class Role>
struct OpenElement {
  Role role;
  std::size_t depth;
  std::size_t index;  // what the role refers to (a string, a cell)
};

class WorkbookReader final : public XmlHandler {
 public:
  void startElement(std::string_view name, const XmlAttributes& attributes) override {
    const std::string_view local = localName(name);
    if (local == "sheet" && !hasSheet) {
      hasSheet = true;
      attributes.findIf([&](std::string_view attribute, std::string_view value) {
        if (attribute == "id" || (attribute.size() > 3 && attribute.substr(attribute.size() - 3) == ":id")) {
          result.relationshipId = value;
          return true;
        }
        return false;
      });
    } else if (local == "workbookPr" && !hasProperties) {
      hasProperties = true;
      std::string flag(attributes.value("date1904"));
      for (char& c : flag) c = asciiLower(c);
      result.date1904 = flag == "1" || flag == "true";
    }
  }
  void endElement() override {}
  void text(std::string_view) override {}

  detail::XlsxWorkbook result;
  bool hasSheet = false;
  bool hasProperties = false;
};

class RelationshipReader final : public XmlHandler {
 public:
  explicit RelationshipReader(std::string_view id) : id_(id) {}

  void startElement(std::string_view name, const XmlAttributes& attributes) override {
    if (!found_ && localName(name) == "Relationship" && attributes.value("Id") == id_) {
      found_ = true;
      target = attributes.value("Target");
    }
  }
  void endElement() override {}
  void text(std::string_view) override {}

  std::string target;

 private:
  std::string_view id_;
  bool found_ = false;
};

class SharedStringsReader final : public XmlHandler {
 public:
  void startElement(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    const std::string_view local = localName(name);
    if (depth_ == 1 && local == "sst") {
      // The count the file declares saves regrowing the list; it is only a hint, and pages
      // reserved but never written take no memory.
      if (const auto count = parseInteger(attributes.value("uniqueCount")); count && *count > 0) {
        strings.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*count, kMaxReservedStrings)));
      }
    } else if (local == "si") {
      // Each t belongs to the innermost open si, which keeps malformed nesting linear.
      open_.push_back({Role::item, depth_, strings.size()});
      openItems_.push_back(strings.size());
      strings.emplace_back();
    } else if (local == "t" && !openItems_.empty()) {
      open_.push_back({Role::text, depth_, openItems_.back()});
    }
  }

  void endElement() override {
    if (!open_.empty() && open_.back().depth == depth_) {
      if (open_.back().role == Role::item) {
        if (!isCleanText(strings[openItems_.back()])) throw invalidPart(detail::kSharedStringsPart);
        openItems_.pop_back();
      }
      open_.pop_back();
    }
    --depth_;
  }

  void text(std::string_view text) override {
    if (!open_.empty() && open_.back().depth == depth_ && open_.back().role == Role::text) {
      strings[open_.back().index] += text;
    }
  }

  std::vector<std::string> strings;

 private:
  static constexpr std::int64_t kMaxReservedStrings = 1 << 20;
  enum class Role { item, text };
  std::size_t depth_ = 0;
  Stack<OpenElement<Role>> open_;
  Stack<std::size_t> openItems_;
};

class StylesReader final : public XmlHandler {
 public:
  void startElement(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    const std::string_view local = localName(name);
    if (local == "numFmt") {
      const auto id = parseInteger(attributes.value("numFmtId"));
      if (id && isDateFormatCode(attributes.value("formatCode"))) customDateIds_.insert(*id);
    } else if (local == "cellXfs" && !seenCellFormats_) {
      // Only the first cellXfs counts; its xf elements are read at any depth.
      seenCellFormats_ = true;
      cellFormatsDepth_ = depth_;
    } else if (local == "xf" && cellFormatsDepth_ != 0) {
      // Formats may come after the cell formats that use them: resolved at the end.
      formatIds_.push_back(parseInteger(attributes.value("numFmtId")));
    }
  }

  void endElement() override {
    if (depth_ == cellFormatsDepth_) cellFormatsDepth_ = 0;
    --depth_;
  }

  void text(std::string_view) override {}

  std::vector<bool> dateStyles() const {
    std::vector<bool> dates;
    dates.reserve(formatIds_.size());
    for (const auto& id : formatIds_) {
      dates.push_back(id && (isBuiltInDateFormat(*id) || customDateIds_.count(*id) != 0));
    }
    return dates;
  }

 private:
  std::size_t depth_ = 0;
  bool seenCellFormats_ = false;
  std::size_t cellFormatsDepth_ = 0;  // 0 when the first cellXfs is not open
  std::unordered_set<std::int64_t> customDateIds_;
  std::vector<std::optional<std::int64_t>> formatIds_;
};

// A row as it is read: its cells by column, until the row is final. Its storage is kept
// from row to row, so that reading a row allocates only the row that is returned.
struct RowInProgress {
  std::vector<std::string> cells;  // by column; a later cell of the same column replaces one
  std::size_t cellCount = 0;       // cells given, a replaced one included
  bool hasContent = false;
};

// What a cell's t attribute says its value is.
enum class CellType { number, sharedString, inlineString, boolean, error, other };

CellType cellTypeOf(std::string_view type) {
  if (type.empty()) return CellType::number;
  if (type == "s") return CellType::sharedString;
  if (type == "inlineStr") return CellType::inlineString;
  if (type == "b") return CellType::boolean;
  if (type == "e") return CellType::error;
  // Any other type ("n", "str", "d") keeps the v text as written.
  return CellType::other;
}

// An index as written (of a style, of a shared string): the common case of a few plain
// digits without parsing.
std::optional<std::int64_t> plainInteger(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    std::int64_t value = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return parseInteger(text);
      value = value * 10 + (c - '0');
    }
    return value;
  }
  return parseInteger(text);
}

struct CellInProgress {
  std::size_t row;       // index into the pending rows
  std::size_t column;
  CellType type = CellType::number;
  std::optional<std::int64_t> style;
  bool hasValue = false;
  std::string value;     // text of the first v
  std::string inlineText;  // texts of every t
};

class SheetReader final : public XmlHandler {
 public:
  // Room for every row a sheet may have: only the part that rows fill is ever touched, and
  // the list is never copied to grow.
  explicit SheetReader(const XlsxSheetContext& context) : context_(context) { rows_.reserve(kMaxXlsxRows); }

  ImportRows takeRows() { return std::move(rows_); }

  void startElement(std::string_view name, const XmlAttributes& attributes) override {
    ++depth_;
    const std::string_view local = localName(name);
    if (local == "row") {
      open_.push_back({Role::row, depth_, pendingCount_});
      openRows_.push_back(pendingCount_);
      if (pendingCount_ == pending_.size()) pending_.emplace_back();
      RowInProgress& row = pending_[pendingCount_++];
      row.cells.clear();
      // Rows of a sheet are mostly as wide as the one before (rows inside rows, which no
      // program writes, get nothing ahead).
      if (openRows_.size() == 1) row.cells.reserve(std::min(lastWidth_, kMaxXlsxColumns));
      row.cellCount = 0;
      row.hasContent = false;
      nextColumn_.push_back(0);
    } else if (local == "c" && !openRows_.empty()) {
      CellInProgress& cell = openCells_.emplace_back();
      cell.row = openRows_.back();
      std::size_t& nextColumn = nextColumn_[openRows_.size() - 1];
      cell.column = columnOfReference(attributes.value("r")).value_or(nextColumn);
      nextColumn = cell.column + 1;
      cell.type = cellTypeOf(attributes.value("t"));
      cell.style = plainInteger(attributes.value("s"));
      open_.push_back({Role::cell, depth_, openCells_.size() - 1});
    } else if (local == "v" && !openCells_.empty()) {
      CellInProgress& cell = openCells_.back();
      if (!cell.hasValue) {
        cell.hasValue = true;
        open_.push_back({Role::value, depth_, openCells_.size() - 1});
      }
    } else if (local == "t" && !openCells_.empty()) {
      open_.push_back({Role::inlineText, depth_, openCells_.size() - 1});
    }
  }

  void endElement() override {
    if (!open_.empty() && open_.back().depth == depth_) {
      const Role role = open_.back().role;
      open_.pop_back();
      if (role == Role::cell) {
        finishCell();
      } else if (role == Role::row) {
        openRows_.pop_back();
        nextColumn_.pop_back();
        // Rows are final once no row is open around them; emit them in document order.
        if (openRows_.empty()) flush();
      }
    }
    --depth_;
  }

  void text(std::string_view text) override {
    if (open_.empty() || open_.back().depth != depth_) return;
    const OpenElement<Role>& top = open_.back();
    if (top.role == Role::value) {
      openCells_[top.index].value += text;
    } else if (top.role == Role::inlineText) {
      openCells_[top.index].inlineText += text;
    }
  }

 private:
  enum class Role { row, cell, value, inlineText };

  void spend(std::size_t bytes) {
    budget_ += bytes;
    if (budget_ > kMaxXlsxRowBytes) throw ImportError("This XLSX file is too large to open safely.");
  }

  void finishCell() {
    CellInProgress& cell = openCells_.back();
    if (cell.column < kMaxXlsxColumns) {
      // The parser yields UTF-8 only; checked all the same, as these texts are stored.
      if (!isCleanText(cell.value) || !isCleanText(cell.inlineText)) throw invalidPart(detail::kSheetPart);
      std::string text = cellText(cell);
      spend(sizeof(std::string) + text.size());
      RowInProgress& row = pending_[cell.row];
      if (!row.hasContent && !isBlank(text)) row.hasContent = true;
      if (row.cells.size() <= cell.column) row.cells.resize(cell.column + 1);
      row.cells[cell.column] = std::move(text);
      ++row.cellCount;
    }
    openCells_.pop_back();
  }

  std::string cellText(CellInProgress& cell) const {
    switch (cell.type) {
      case CellType::inlineString:
        return std::move(cell.inlineText);
      case CellType::sharedString: {
        const auto index = plainInteger(cell.value);
        if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= context_.sharedStrings.size()) return {};
        return context_.sharedStrings[static_cast<std::size_t>(*index)];
      }
      case CellType::boolean:
        return cell.value == "1" ? "TRUE" : "FALSE";
      case CellType::error:
        return {};
      case CellType::number:
      case CellType::other:
        break;
    }
    if (!cell.value.empty() && cell.style && *cell.style >= 0 &&
        static_cast<std::uint64_t>(*cell.style) < context_.dateStyles.size() &&
        context_.dateStyles[static_cast<std::size_t>(*cell.style)]) {
      return serialDateText(cell.value, context_.date1904);
    }
    return std::move(cell.value);
  }

  void flush() {
    for (std::size_t i = 0; i < pendingCount_; ++i) {
      RowInProgress& pending = pending_[i];
      if (!pending.hasContent) continue;
      if (rows_.size() >= kMaxXlsxRows) throw ImportError("The file has more than 200000 rows.");
      const std::size_t width = pending.cells.size();
      // Cells given explicitly were paid for when read; the gaps are paid for here.
      spend(sizeof(std::string) * (width - std::min(width, pending.cellCount)));
      // A later cell that names the same column replaces the earlier one, and may leave the
      // row blank after all.
      if (std::all_of(pending.cells.begin(), pending.cells.end(),
                      [](const std::string& text) { return isBlank(text); }))
        continue;
      lastWidth_ = width;
      // A row kept from a wider one gives back what it does not use.
      if (pending.cells.capacity() > width + width / 4 + 4) pending.cells.shrink_to_fit();
      rows_.push_back(std::move(pending.cells));
    }
    pendingCount_ = 0;
  }

  const XlsxSheetContext& context_;
  ImportRows rows_;
  std::size_t depth_ = 0;
  Stack<OpenElement<Role>> open_;
  std::vector<RowInProgress> pending_;
  std::size_t pendingCount_ = 0;          // rows of pending_ in use
  Stack<std::size_t> openRows_;
  Stack<std::size_t> nextColumn_;   // for each open row, the column a cell without r takes
  std::vector<CellInProgress> openCells_;
  std::size_t lastWidth_ = 0;
  std::size_t budget_ = 0;
};

struct WorkbookInfo {
  std::string sheetPath = "xl/worksheets/sheet1.xml";
  bool date1904 = false;
};

WorkbookInfo readWorkbook(XlsxArchive& archive) {
  WorkbookInfo info;
  std::string relationshipId;
  {
    const detail::XlsxWorkbook workbook = detail::parseWorkbookPart(archive.readRequired("xl/workbook.xml"));
    relationshipId = workbook.relationshipId;
    info.date1904 = workbook.date1904;
  }
  const std::string relsName = "xl/_rels/workbook.xml.rels";
  if (!relationshipId.empty() && archive.contains(relsName)) {
    const std::optional<std::string> rels = archive.read(relsName);
    const std::string target = detail::parseRelationshipTarget(*rels, relationshipId);
    if (!target.empty()) info.sheetPath = resolveWorkbookTarget(target);
  }
  return info;
}

// Reads a part through `handler` as it is inflated, never holding it whole; false when the
// archive has no such part.
bool parsePartInPieces(XlsxArchive& archive, const std::string& name, std::string_view description,
                       XmlHandler& handler) {
  XmlPartParser parser(description, handler);
  if (!archive.readInPieces(name, [&](std::string_view piece) { parser.feed(piece); })) return false;
  parser.finish();
  return true;
}

// Reads a part with the strict scanner as it is inflated, through a fresh handler from
// `makeHandler`; the handler, or nothing when the scanner met what it leaves to expat (the
// part is then read again from its start, and only that reading decides). Throws what the
// archive throws, and "missing" as the caller words it when there is no such part.
template <class Handler, class MakeHandler>
std::optional<Handler> scanPartFast(XlsxArchive& archive, const std::string& name, MakeHandler&& makeHandler,
                                    bool& found) {
  Handler handler = makeHandler();
  XmlFastScanner<Handler> scanner(handler);
  try {
    found = archive.readInPieces(name, [&](std::string_view piece) { scanner.feed(piece); });
    if (!found) return std::nullopt;
    scanner.finish();
  } catch (const XmlFastFallback&) {
    found = true;  // only the part's own bytes lead here
    return std::nullopt;
  }
  return handler;
}

std::vector<std::string> readSharedStrings(XlsxArchive& archive) {
  bool found = false;
  if (auto fast = scanPartFast<SharedStringsReader>(archive, "xl/sharedStrings.xml",
                                                     [] { return SharedStringsReader(); }, found)) {
    return std::move(fast->strings);
  }
  if (!found) return {};
  SharedStringsReader reader;
  parsePartInPieces(archive, "xl/sharedStrings.xml", detail::kSharedStringsPart, reader);
  return std::move(reader.strings);
}

ImportRows readSheet(XlsxArchive& archive, const std::string& name, const XlsxSheetContext& context) {
  bool found = false;
  if (auto fast = scanPartFast<SheetReader>(archive, name, [&] { return SheetReader(context); }, found)) {
    return fast->takeRows();
  }
  if (!found) throw ImportError("The XLSX file is missing " + name + ".");
  SheetReader reader(context);
  parsePartInPieces(archive, name, detail::kSheetPart, reader);
  return reader.takeRows();
}

std::vector<bool> readDateStyles(XlsxArchive& archive) {
  const std::optional<std::string> part = archive.read("xl/styles.xml");
  if (!part) return {};
  return detail::parseStylesPart(*part);
}

}  // namespace

namespace detail {

XlsxWorkbook parseWorkbookPart(std::string_view bytes) {
  WorkbookReader reader;
  parseXmlPart(bytes, kWorkbookPart, reader);
  if (!reader.hasSheet) throw ImportError("No worksheet was found in this XLSX file.");
  return reader.result;
}

std::string parseRelationshipTarget(std::string_view bytes, std::string_view relationshipId) {
  RelationshipReader reader(relationshipId);
  parseXmlPart(bytes, kRelationshipsPart, reader);
  return std::move(reader.target);
}

std::vector<std::string> parseSharedStringsPart(std::string_view bytes) {
  SharedStringsReader reader;
  parseXmlPart(bytes, kSharedStringsPart, reader);
  return std::move(reader.strings);
}

std::vector<bool> parseStylesPart(std::string_view bytes) {
  StylesReader reader;
  parseXmlPart(bytes, kStylesPart, reader);
  return reader.dateStyles();
}

ImportRows parseSheetPart(std::string_view bytes, const XlsxSheetContext& context) {
  SheetReader reader(context);
  parseXmlPart(bytes, kSheetPart, reader);
  return reader.takeRows();
}

namespace {

// Feeds the part in the slices the archive would hand over; false when the scanner gives up.
template <class Handler>
bool scanWhole(std::string_view bytes, Handler& handler, std::size_t piece) {
  XmlFastScanner<Handler> scanner(handler);
  piece = std::max<std::size_t>(piece, 1);
  try {
    for (std::size_t at = 0; at < bytes.size(); at += piece) scanner.feed(bytes.substr(at, piece));
    scanner.finish();
  } catch (const XmlFastFallback&) {
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> scanSharedStringsPart(std::string_view bytes, std::size_t piece) {
  SharedStringsReader reader;
  if (!scanWhole(bytes, reader, piece)) return std::nullopt;
  return std::move(reader.strings);
}

std::optional<ImportRows> scanSheetPart(std::string_view bytes, const XlsxSheetContext& context,
                                        std::size_t piece) {
  SheetReader reader(context);
  if (!scanWhole(bytes, reader, piece)) return std::nullopt;
  return reader.takeRows();
}

}  // namespace detail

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

namespace {

// The date `days` after 1970-01-01 as Y-MM-DD, for years 0 to 9999.
std::string civilDateText(std::int64_t days) {
  // Days to a civil date in the proleptic Gregorian calendar, by eras of 400 years.
  days += 719'468;
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t dayOfEra = days - era * 146'097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  const auto month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  std::string out(10, '0');
  out[0] = static_cast<char>('0' + year / 1000);
  out[1] = static_cast<char>('0' + year / 100 % 10);
  out[2] = static_cast<char>('0' + year / 10 % 10);
  out[3] = static_cast<char>('0' + year % 10);
  out[4] = '-';
  out[5] = static_cast<char>('0' + month / 10);
  out[6] = static_cast<char>('0' + month % 10);
  out[7] = '-';
  out[8] = static_cast<char>('0' + day / 10);
  out[9] = static_cast<char>('0' + day % 10);
  return out;
}

}  // namespace

std::string serialDateText(std::string_view text, bool date1904) {
  // Most date cells hold a whole day number: no need for the real number and its rounding.
  if (!text.empty() && text.size() <= 7 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    std::int64_t serial = 0;
    for (const char c : text) serial = serial * 10 + (c - '0');
    // 1899-12-30 and 1904-01-01 are these days from 1970-01-01; 9999-12-31 is day 2,932,896.
    const std::int64_t days = serial + (date1904 ? -24'107 : -25'569);
    if (days <= 2'932'896) return civilDateText(days);
  }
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
  return readSheet(archive, workbook.sheetPath, XlsxSheetContext{sharedStrings, dateStyles, workbook.date1904});
}

}  // namespace lodgera
