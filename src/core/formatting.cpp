#include "core/formatting.h"

#include <charconv>
#include <cmath>
#include <regex>

#include "core/record_database.h"
#include "core/translator.h"

namespace lodgera {

namespace {

std::string currencyOf(const Json& settings) {
  auto it = settings.find("currency");
  if (it == settings.end() || it->is_null()) return "Rs";
  return valueText(*it);
}

std::string groupThousands(const std::string& digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

bool isWhole(double v) { return std::isfinite(v) && std::floor(v) == v; }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

MoneyFormat screenMoneyFormat(const Json& settings) {
  MoneyFormat f;
  f.currency = currencyOf(settings);
  auto it = settings.find("decimals");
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
  const bool negative = value < 0;
  double a = std::fabs(value);
  // Enough digits past the rounding position to see a tie exactly: a double that is not
  // itself a tie differs from one by far more than 10^-40 at these magnitudes.
  constexpr int extra = 40;
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals + extra);
  std::string text(buf, res.ptr);
  auto point = text.find('.');
  std::string intPart = point == std::string::npos ? text : text.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
  std::string kept = intPart + frac.substr(0, static_cast<std::size_t>(decimals));
  bool roundUp = frac.size() > static_cast<std::size_t>(decimals) && frac[static_cast<std::size_t>(decimals)] >= '5';
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) kept.insert(kept.begin(), '1');
    else ++kept[static_cast<std::size_t>(i)];
  }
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

std::string formatDate(const std::optional<Date>& day) {
  if (!day) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02u %s %d", static_cast<unsigned>(day->day()),
                monthAbbreviation(static_cast<unsigned>(day->month())), static_cast<int>(day->year()));
  return buf;
}

double parseNumberText(std::string_view input) {
  const double nan = std::nan("");
  auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!input.empty() && isSpace(input.front())) input.remove_prefix(1);
  while (!input.empty() && isSpace(input.back())) input.remove_suffix(1);
  if (input.empty()) return nan;
  const bool accountingNegative = input.size() >= 2 && input.front() == '(' && input.back() == ')';
  std::string s;
  for (char c : input)
    if ((c >= '0' && c <= '9') || c == '.' || c == ',' || c == '+' || c == '-') s += c;
  if (s.empty()) return nan;

  auto lastComma = s.rfind(',');
  auto lastPoint = s.rfind('.');
  auto removeAll = [](std::string& text, char c) { std::erase(text, c); };
  if (lastComma != std::string::npos && lastPoint != std::string::npos) {
    if (lastComma < lastPoint) {
      removeAll(s, ',');
    } else {
      removeAll(s, '.');
      s[s.find(',')] = '.';
    }
  } else if (lastComma != std::string::npos) {
    auto first = s.find(',');
    bool twoParts = first == lastComma;
    if (twoParts && s.size() - first - 1 < 3) s[first] = '.';
    else removeAll(s, ',');
  }
  // A second comma in the "both" case stays and makes the text invalid below.
  double value = 0;
  if (!s.empty()) {
    static const std::regex shape(R"(^[+\-]?(\d+\.?\d*|\.\d+)$)");
    if (!std::regex_match(s, shape)) return nan;
    std::string_view body = s;
    bool minus = false;
    if (body.front() == '+' || body.front() == '-') {
      minus = body.front() == '-';
      body.remove_prefix(1);
    }
    auto res = std::from_chars(body.data(), body.data() + body.size(), value);
    if (res.ec == std::errc::result_out_of_range) return nan;
    if (res.ec != std::errc()) return nan;
    if (minus) value = -value;
  }
  if (!std::isfinite(value)) return nan;
  if (accountingNegative) value = -std::fabs(value);
  return value;
}

std::string displayValue(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                         const Record& record, const std::string& key) {
  const Json& stored = record.value(key);
  if (key == "number") return valueText(stored);
  const CollectionDef* collection = definition.findCollection(record.collection);
  const FieldDef* field = collection ? collection->field(key) : nullptr;
  std::string text = valueText(stored);
  if (!field || stored.is_null() || text.empty()) return text;
  switch (field->type) {
    case FieldType::number: {
      double n = numberFromValue(stored);
      if (lower(field->label).find("year") != std::string::npos && n >= 1900 && n <= 2200)
        return std::to_string(std::llround(n));
      return formatPlainNumber(n);
    }
    case FieldType::money: return formatMoney(format, numberFromValue(stored));
    case FieldType::percent: return formatPlainNumber(numberFromValue(stored)) + "%";
    case FieldType::date: return formatDate(dateFromValue(stored));
    case FieldType::choice: return tr(text);
    case FieldType::ref: {
      const Record* target = field->refCollection ? database.recordById(*field->refCollection, text) : nullptr;
      return target ? recordTitle(definition, database, format, target) : std::string();
    }
    case FieldType::toggle: return tr(stored.is_boolean() && stored.get<bool>() ? "Yes" : "No");
    default: return text;
  }
}

std::string computedValueText(const CellValue& value, bool money, const MoneyFormat& format) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (const auto* day = std::get_if<Date>(&value)) return formatDate(*day);
  if (const auto* text = std::get_if<std::string>(&value)) return tr(*text);
  double x = std::get<double>(value);
  return money ? formatMoney(format, x) : formatPlainNumber(x);
}

std::string recordTitle(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                        const Record* record) {
  if (!record) return {};
  const CollectionDef* collection = definition.findCollection(record->collection);
  if (!collection) return record->id;
  std::string title = displayValue(definition, database, format, *record, collection->titleKey());
  return title.empty() ? tr("(untitled)") : title;
}

std::string listSubtitle(const AppDefinition& definition, const RecordDatabase& database, const MoneyFormat& format,
                         const Record& record) {
  const CollectionDef& collection = definition.collection(record.collection);
  std::string out;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!out.empty()) out += " \u00B7 ";
    out += part;
  };
  for (const auto& f : collection.fields)
    if (f.showInList) add(displayValue(definition, database, format, record, f.key));
  for (const auto& c : collection.computed) {
    if (!c.showInList || !c.compute) continue;
    std::string v = computedValueText(c.compute(record, database), c.money, format);
    if (!v.empty()) add(tr(c.label) + ": " + v);
  }
  return out;
}

}  // namespace lodgera
