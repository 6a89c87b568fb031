/*
 * Turns stored values, amounts, dates and months into the texts that screens and printed documents
 * show, and reads numbers back from typed or imported text. formatNumber rounds and groups digits
 * by hand on the exact binary value, and parseNumberText works out which separator is the decimal
 * one. storedValueText is the one switch from a field's type to its shown text: displayValue,
 * recordTitle and RowFormatter all reach it. RowFormatter looks up a collection's shown fields,
 * computed columns and link targets once. For links whose title is plain stored text, it fetches
 * from the database, on first use, a compact derived table of titles by record id.
 */
#include "core/formatting.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cmath>

#include "core/record_database.h"
#include "core/text_index.h"
#include "core/translator.h"

namespace lodgera {

namespace {

// A missing or null "currency" falls back to "Rs", the same as MoneyFormat's default; any other
// value, a number too, is shown through valueText.
std::string currencyOf(const Json& settings) {
  auto it = settings.find("currency");
  if (it == settings.end() || it->is_null()) return "Rs";
  return valueText(*it);
}

// Puts a comma before each digit, except the first, when the count of digits from it to the end is
// a multiple of three: "1234567" gets commas at i=1 (6 left) and i=4 (3 left), giving "1,234,567".
// It takes bare digits only; callers add the sign.
std::string groupThousands(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// NaN and infinities are not whole, so formatPlainNumber asks for 2 decimals; formatNumber prints
// them as words regardless.
bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v; }

// A case-insensitive search for "year" anywhere in the label. Only `a` is lowered, so `word` must
// stay lowercase. "Year built" and "Yearly fee" both match.
bool mentionsYear(const std::string& label) {
  static constexpr std::string_view word = "year";
  auto it = std::search(label.begin(), label.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return it != label.end();
}

}  // namespace

MoneyFormat screenMoneyFormat(const Json& settings) {
  MoneyFormat f;
  f.currency = currencyOf(settings);
  auto it = settings.find("decimals");
  // Anything else, the text "2" or the number 1 included, gives 0 decimals.
  f.decimals = (it != settings.end() && it->is_number() && it->get<double>() == 2.0) ? 2 : 0;
  return f;
}

MoneyFormat documentMoneyFormat(const Json& settings) {
  MoneyFormat f;
  f.currency = currencyOf(settings);
  f.decimals = 0;
  return f;
}

std::string formatNumber(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // The sign is taken before rounding, so -0.004 with 2 decimals prints "-0.00", while -0.0 is not
  // below zero and prints "0".
  const bool negative = value < 0;
  double a = std::fabs(value);
  // Whole amounts (most money on screen) need no rounding: print the integer directly.
  if (a < 9007199254740992.0 && std::floor(a) == a) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(a)).ptr;
    std::string out = negative ? "-" : "";
    out += groupThousands(std::string(digits, end));
    // For example, 1500 with 2 decimals gives "1,500.00".
    if (decimals > 0) out.append(1, '.').append(static_cast<std::size_t>(decimals), '0');
    return out;
  }
  // Enough digits past the rounding position to see a tie exactly: a double that is not
  // itself a tie differs from one by far more than 10^-40 at these magnitudes.
  constexpr int extra = 40;
  char buf[512];
  // This prints the exact stored binary value. 2.675 is held as 2.67499999…, so with 2 decimals
  // the first dropped digit is 4 and the result is "2.67", not "2.68".
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals + extra);
  std::string text(buf, res.ptr);
  auto point = text.find('.');
  std::string intPart = point == std::string::npos ? text : text.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
  // Integer and kept fraction digits form one string, so a rounding carry can run from the
  // fraction into the integer part.
  std::string kept = intPart + frac.substr(0, static_cast<std::size_t>(decimals));
  // Rounding works on the magnitude, with the sign put back after, so a first dropped digit of 5
  // or more rounds away from zero on both sides.
  bool roundUp = frac.size() > static_cast<std::size_t>(decimals) && frac[static_cast<std::size_t>(decimals)] >= '5';
  if (roundUp) {
    // A run of trailing 9s turns to 0s and the carry moves left: kept "99999" (999.99) becomes
    // "00000", then i<0 prepends "1", giving "1,000.00".
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) kept.insert(kept.begin(), '1');
    else ++kept[static_cast<std::size_t>(i)];
  }
  // The split counts `decimals` from the right, so a carry that lengthened `kept` only grows the
  // integer part.
  std::string digitsInt = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
  std::string digitsFrac = kept.substr(kept.size() - static_cast<std::size_t>(decimals));
  std::string out = negative ? "-" : "";
  out += groupThousands(digitsInt);
  if (decimals > 0) out += "." + digitsFrac;
  return out;
}

std::string formatNumber(const MoneyFormat& format, double value) { return formatNumber(value, format.decimals); }

std::string formatMoney(const MoneyFormat& format, double value) {
  return format.currency + " " + formatNumber(value, format.decimals);
}

std::string formatPlainNumber(double value) { return formatNumber(value, isWhole(value) ? 0 : 2); }

const char* monthAbbreviation(unsigned month) {
  static const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "";
}

std::optional<std::chrono::year_month> monthOfText(std::string_view text) {
  // Only exactly "YYYY-MM" with digits: "2026-1" and a signed year fail here, and "2026-00" and
  // "2026-13" fail the month check below.
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  int year = 0;
  unsigned month = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    if (i == 4) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    if (i < 4) year = year * 10 + (text[i] - '0');
    else month = month * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (month < 1 || month > 12) return std::nullopt;
  return std::chrono::year{year} / std::chrono::month{month};
}

std::string formatMonth(std::chrono::year_month month) {
  // A month outside 1-12 gives an empty abbreviation, so the text starts with the space.
  return std::string(monthAbbreviation(static_cast<unsigned>(month.month()))) + " " +
         std::to_string(static_cast<int>(month.year()));
}

std::string formatDate(const std::optional<Date>& day) {
  if (!day) return {};
  // Built by hand: list rows format tens of thousands of dates at a time.
  const unsigned d = static_cast<unsigned>(day->day());
  std::string out;
  out.reserve(12);
  // The day is padded to two digits, as in "05 Mar 2024".
  out += static_cast<char>('0' + d / 10 % 10);
  out += static_cast<char>('0' + d % 10);
  out += ' ';
  out += monthAbbreviation(static_cast<unsigned>(day->month()));
  out += ' ';
  int y = static_cast<int>(day->year());
  // The sign is written apart and the magnitude printed; the year of a chrono date lies far inside
  // int range, so negating it cannot overflow.
  if (y < 0) out += '-';
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, y < 0 ? -y : y).ptr;
  out.append(digits, end);
  return out;
}

double parseNumberText(std::string_view input) {
  const double nan = std::nan("");
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!input.empty() && isSpace(input.front())) input.remove_prefix(1);
  while (!input.empty() && isSpace(input.back())) input.remove_suffix(1);
  if (input.empty()) return nan;
  // Brackets mark a negative as in accounts: "(250)" gives -250. fabs below makes "(-250)" -250 as
  // well.
  const bool accountingNegative = input.size() >= 2 && input.front() == '(' && input.back() == ')';
  std::string s;
  // Every character but digits, separators and signs is dropped, so "Rs 1,250" becomes "1,250" and
  // "12abc3" reads as 123.
  for (char c : input)
    if ((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '+' || c == '-') s += c;
  if (s.empty()) return nan;

  auto lastComma = s.rfind(',');
  auto lastPoint = s.rfind('.');
  auto removeAll = [](std::string& text, char c) { std::erase(text, c); };
  // With both separators, the later one is the decimal one: "1,234.5" drops its commas, and
  // "1.234,5" drops its points and turns the comma into a point; both give 1234.5.
  if (lastComma != std::string::npos && lastPoint != std::string::npos) {
    if (lastComma < lastPoint) {
      removeAll(s, ',');
    } else {
      removeAll(s, '.');
      s[s.find(',')] = '.';
    }
  } else if (lastComma != std::string::npos) {
    // With only commas, a single comma followed by fewer than three characters is a decimal point
    // ("12,5" gives 12.5). Three or more characters after it, or several commas, make them
    // grouping ("1,250" gives 1250). Text with points only is left as it is, so "1.234.567" fails
    // the one-point rule.
    auto first = s.find(',');
    bool twoParts = first == lastComma;
    if (twoParts && s.size() - first - 1 < 3) s[first] = '.';
    else removeAll(s, ',');
  }
  // A second comma in the "both" case stays and makes the text invalid below.
  double value = 0;
  if (!s.empty()) {
    std::string_view body = s;
    bool minus = false;
    // Only one leading sign is taken. A sign anywhere else, as in "250-" or "--5", reaches the
    // loop's non-digit case and gives NaN.
    if (body.front() == '+' || body.front() == '-') {
      minus = body.front() == '-';
      body.remove_prefix(1);
    }
    // Digits with at most one point and a digit on some side of it. Checked in one loop: a
    // regular expression recursed once per character and overflowed the stack on an imported
    // cell of a hundred thousand digits.
    std::size_t digits = 0, points = 0;
    for (char c : body) {
      if (c == '.') ++points;
      else if (c >= '0' && c <= '9') ++digits;
      else return nan;
    }
    if (digits == 0 || points > 1) return nan;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
      // Too small for a real is 0 (its sign kept); only a result too large is no number. With
      // no exponent here, it is too large exactly when a digit before the point is not 0.
      const std::string_view whole = body.substr(0, body.find('.'));
      if (whole.find_first_not_of('0') != std::string_view::npos) return nan;
      value = 0;
    } else if (res.ec != std::errc()) {
      return nan;
    }
    if (minus) value = -value;
  }
  if (!std::isfinite(value)) return nan;
  // The brackets win over any sign inside them, so the result is negative whatever the text
  // between them.
  if (accountingNegative) value = -std::fabs(value);
  return value;
}

namespace {

// The shown text of one stored value; `field` is nothing for a key the collection lacks.
std::string storedValueText(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                            const FieldDef* field, const Json& stored, std::string_view key,
                            const std::function<std::string(const Record&)>& refTitle = {}) {
  // "number" bypasses the field definition and shows valueText, even when the collection defines a
  // field with that key.
  if (key == "number") return valueText(stored);
  if (!field || stored.is_null()) return valueText(stored);
  switch (field->type) {
    case FieldType::number:
    case FieldType::money:
    case FieldType::percent:
    case FieldType::date:
    case FieldType::toggle:
      // An empty text shows as nothing whatever the type.
      if (stored.is_string() && stored.get_ref<const std::string&>().empty()) return {};
      break;
    default: break;
  }
  switch (field->type) {
    case FieldType::number: {
      double n = numberFromValue(stored);
      // A number field whose label mentions a year shows a value in 1900–2200 rounded and
      // ungrouped: 2024 shows as "2024", not "2,024".
      if (mentionsYear(field->label) && n >= 1900 && n <= 2200) return std::to_string(std::llround(n));
      return formatPlainNumber(n);
    }
    case FieldType::money: return formatMoney(format, numberFromValue(stored));
    case FieldType::percent: return formatPlainNumber(numberFromValue(stored)) + "%";
    case FieldType::date: return formatDate(dateFromValue(stored));
    case FieldType::choice: {
      std::string text = valueText(stored);
      // An empty choice stays empty, so tr is never asked to translate an empty key.
      return text.empty() ? text : tr(text);
    }
    case FieldType::ref: {
      std::string text = valueText(stored);
      // An empty id, a field without a target collection, or an id with no record shows nothing,
      // never the raw id.
      const Record* target =
          field->refCollection && !text.empty() ? database.recordById(*field->refCollection, text) : nullptr;
      if (!target) return {};
      if (refTitle) return refTitle(*target);
      return recordTitle(definition, database, format, target);
    }
    // Anything but the boolean true, the text "true" or the number 1 included, shows "No".
    case FieldType::toggle: return tr(stored.is_boolean() && stored.get<bool>() ? "Yes" : "No");
    default: return valueText(stored);
  }
}

// True when a field's shown text is its stored text as it stands, whatever the money format or
// language: then a linked record's title can be kept from one list to the next.
bool showsStoredText(const FieldDef* field, std::string_view key) {
  // Text-like types fall to storedValueText's default valueText case, which depends on neither
  // format nor language. Every other type runs through formatting, tr or other records.
  if (key == "number" || !field) return true;
  switch (field->type) {
    case FieldType::text:
    case FieldType::multiline:
    case FieldType::phone:
    case FieldType::email: return true;
    default: return false;
  }
}

}  // namespace

std::string displayValue(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                         const Record& record, const std::string& key) {
  // An unknown collection or key gives a null field, so the stored value is shown through
  // valueText.
  const CollectionDef* collection = definition.findCollection(record.collection);
  const FieldDef* field = collection ? collection->field(key) : nullptr;
  return storedValueText(definition, database, format, field, record.value(key), key);
}

std::string computedValueText(const CellValue& value, bool money, const MoneyFormat& format) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (const auto* day = std::get_if<Date>(&value)) return formatDate(*day);
  if (const auto* text = std::get_if<std::string>(&value)) return tr(*text);
  double x = *cellNumber(value);
  return money ? formatMoney(format, x) : formatPlainNumber(x);
}

std::string recordTitle(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                        const Record* record) {
  if (!record) return {};
  const CollectionDef* collection = definition.findCollection(record->collection);
  // A record whose collection the definition lacks is titled by its id.
  if (!collection) return record->id;
  const std::string key = collection->titleKey();
  std::string title =
      storedValueText(definition, database, format, collection->field(key), record->value(key), key);
  return title.empty() ? tr("(untitled)") : title;
}

std::string listSubtitle(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                         const Record& record) {
  // This builds a whole RowFormatter for one record; a list should keep one formatter for all its
  // rows.
  return RowFormatter(definition, database, format, definition.collection(record.collection)).subtitle(record);
}

RowFormatter::RowFormatter(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                           const CollectionDef& collection)
    : definition_(definition), database_(database), format_(format), collection_(collection),
      titleKey_(collection.titleKey()), titleField_(collection.field(titleKey_)) {
  // Pointers into the collection's vectors are kept, so its fields and computed columns must not
  // change while the formatter lives.
  for (const auto& f : collection.fields)
    if (f.showInList) shownFields_.push_back(&f);
  for (const auto& c : collection.computed)
    if (c.showInList && c.compute) shownColumns_.push_back({&c, tr(c.label) + ": "});
  // A linked record's title, with its collection and title field found once per list.
  for (const auto& f : collection.fields) {
    if (f.type != FieldType::ref || !f.refCollection) continue;
    const CollectionDef* target = definition.findCollection(*f.refCollection);
    if (!target) continue;
    std::string key = target->titleKey();
    const FieldDef* keyField = target->field(key);
    RefTarget ref{&f, [this, target, key, keyField](const Record& linked) {
                    // A linked record from another collection than the field's target takes the
                    // general recordTitle path.
                    if (linked.collection != target->key)
                      return recordTitle(definition_, database_, format_, &linked);
                    std::string title =
                        storedValueText(definition_, database_, format_, keyField, linked.value(key), key);
                    return title.empty() ? tr("(untitled)") : title;
                  }};
    if (showsStoredText(keyField, key)) {
      // The name ties the cached table to the target collection and its title key; the \x1f
      // separators keep different pairs from forming the same name.
      ref.cacheName = "titles\x1f" + target->key + "\x1f" + key;
      ref.titleKey = key;
    }
    refTargets_.push_back(std::move(ref));
  }
}

// The titles of one collection by record id, kept while the collection is unchanged, so a list
// that shows a linked record's title (every booking row shows its guest) pays one probe into a
// compact table per row instead of a hash-map look-up plus a walk through the linked record.
struct RowFormatter::LinkedTitles {
  TextIndex offsetOf;  // id → where its title starts in `texts`
  std::string texts;   // per record: the title's length (4 bytes), then its characters

  LinkedTitles(const Table& table, const std::string& key) : offsetOf(table.size()) {
    table.scan([&](const Record& r) {
      const Json& v = r.value(key);
      std::string owned = v.is_string() ? std::string() : valueText(v);
      std::string_view title = v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : owned;
      auto size = static_cast<std::uint32_t>(title.size());
      // The id is inserted before anything is appended. When tryInsert reports no insertion, as
      // for a repeated id, the record is skipped: the first title wins and `texts` holds no orphan
      // bytes.
      if (!offsetOf.tryInsert(r.id, static_cast<std::uint32_t>(texts.size())).second) return;
      // The length is copied as raw bytes in host order and read back with memcpy in find, because
      // offsets need not be aligned. "Asha" takes 8 bytes, so the next record starts 8 further on.
      texts.append(reinterpret_cast<const char*>(&size), sizeof size);
      texts.append(title);
    });
  }
  // The title of the record with this id; nothing when there is no such record.
  std::optional<std::string_view> find(std::string_view id) const {
    std::uint32_t offset = offsetOf.find(id);
    if (offset == TextIndex::npos) return std::nullopt;
    std::uint32_t size = 0;
    std::memcpy(&size, texts.data() + offset, sizeof size);
    return std::string_view(texts).substr(offset + sizeof size, size);
  }
};

std::string RowFormatter::linkedTitle(const RefTarget& ref, const Record& record) const {
  const std::string& key = ref.field->key;
  const Json& stored = record.value(key);
  // The uncached path serves a target whose titles are not plain stored text, and the "number"
  // key, which storedValueText shows raw.
  if (ref.cacheName.empty() || key == "number")
    return storedValueText(definition_, database_, format_, ref.field, stored, key, ref.title);
  // The table is fetched once per formatter and then held, so a formatter kept after the linked
  // collection changes goes on showing the table it first fetched.
  if (!ref.titles) {
    const std::string& target = *ref.field->refCollection;
    ref.titles = database_.derived<LinkedTitles>(ref.cacheName, {target}, [&] {
      return LinkedTitles(database_.table(target), ref.titleKey);
    });
  }
  std::string owned = stored.is_string() ? std::string() : valueText(stored);
  std::string_view id = stored.is_string() ? std::string_view(stored.get_ref<const std::string&>()) : owned;
  if (id.empty()) return {};
  auto title = ref.titles->find(id);
  if (!title) return {};
  // The table holds raw text, so an empty title is translated to "(untitled)" here, as on the
  // uncached path.
  return title->empty() ? tr("(untitled)") : std::string(*title);
}

std::string RowFormatter::title(const Record& record) const {
  std::string title = storedValueText(definition_, database_, format_, titleField_, record.value(titleKey_), titleKey_);
  return title.empty() ? tr("(untitled)") : title;
}

std::string RowFormatter::fieldText(const Record& record, const FieldDef& field) const {
  // A linear scan that matches fields by address: a FieldDef that is not one of this collection's
  // own never takes the cached path.
  for (const auto& ref : refTargets_)
    if (ref.field == &field) return linkedTitle(ref, record);
  return storedValueText(definition_, database_, format_, &field, record.value(field.key), field.key);
}

std::string RowFormatter::subtitle(const Record& record) const {
  std::string out;
  auto separate = [&] {
    // A separator goes only between non-empty parts, so skipped fields leave no doubled dots.
    if (!out.empty()) out += " \u00B7 ";
  };
  for (const FieldDef* f : shownFields_) {
    std::string part = fieldText(record, *f);
    if (part.empty()) continue;
    separate();
    out += part;
  }
  for (const auto& shown : shownColumns_) {
    // Computed columns come after the shown fields and are evaluated afresh for every row.
    std::string v = computedValueText(shown.column->compute(record, database_), shown.column->money, format_);
    if (v.empty()) continue;
    separate();
    out += shown.prefix;
    out += v;
  }
  return out;
}

}  // namespace lodgera
