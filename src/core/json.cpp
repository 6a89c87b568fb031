/*
 * Turns stored JSON values into plain text and reads JSON text into a document. valueText picks a
 * text form by the value's type and hands reals to realText. realText rewrites the shortest
 * scientific form that to_chars gives into a decimal or an exponent layout. parseJson runs
 * JsonReader over the whole text and gives nothing when it fails.
 */
#include "core/json.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdlib>

#include "core/json_reader.h"

namespace lodgera {

std::string realText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  bool negative = sci[0] == '-';
  if (negative) sci.erase(0, 1);
  auto e = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  // atoi reads the signed exponent after 'e': "e+03" gives 3, "e-07" gives -7.
  int exponent = std::atoi(sci.c_str() + e + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out = negative ? "-" : "";
  // Exponents below -6 or from 21 up keep an exponent: 1e21 gives digits "1" and exponent 21, so
  // "1e+21"; 1.5e-7 gives "1.5e-7".
  if (exponent < -6 || exponent >= 21) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return out;
  }
  if (exponent < 0) {
    // 0.001 arrives as "1e-03": one digit, exponent -3, so two zeros follow the point and the
    // result is "0.001".
    out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    return out;
  }
  // 1500.0 arrives as "1.5e+03": digits "15", exponent 3, so four whole digits give "1500.0";
  // 12.25 splits its digits "1225" into "12.25".
  auto intDigits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= intDigits) {
    out += digits + std::string(intDigits - digits.size(), '0') + ".0";
  } else {
    out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
  }
  return out;
}

std::string valueText(const Json& value) {
  switch (value.type()) {
    // Null reads as empty text, not "null".
    case Json::value_t::null: return {};
    case Json::value_t::string: return value.get_ref<const std::string&>();
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: return realText(value.get<double>());
    default: return value.dump();
  }
}

std::optional<Json> parseJson(std::string_view text) {
  Json out;
  JsonReader parser(text);
  if (!parser.parseDocument(out)) return std::nullopt;
  return out;
}

}  // namespace lodgera
