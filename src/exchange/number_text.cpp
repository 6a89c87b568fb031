/*
 * Converts doubles to decimal text and back. realNumberText takes the shortest round-trip digits
 * that std::to_chars gives in scientific form and moves the decimal point to write either plain or
 * exponent text. parseDecimalReal checks the whole grammar by hand before handing the unsigned
 * part to std::from_chars. When from_chars reports a range error, it works out overflow or
 * underflow itself. The two functions share no state.
 */
#include "exchange/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lodgera {

std::string realNumberText(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e+03".
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  std::size_t pos = 0;
  if (sci[pos] == '-') {
    out.push_back('-');
    ++pos;
  }
  std::string digits;
  for (; pos < sci.size() && sci[pos] != 'e'; ++pos) {
    if (sci[pos] != '.') digits.push_back(sci[pos]);
  }
  // The exponent is the text after 'e' with its sign, e.g. "+03" gives 3 and "-07" gives -7.
  const int exponent = std::atoi(std::string(sci.substr(pos + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point relative to the digits
  // Whole values with at most 21 integer digits: 1500 gives "1.5e+03", digits "15", k = 2, n = 4,
  // so "15" + "00" + ".0" = "1500.0".
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> parseDecimalReal(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  std::size_t pos = 0;
  bool negative = false;
  // The sign is consumed here and applied at the end, so from_chars only sees the unsigned part,
  // which means a leading '+' is never handed to it.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::size_t mantissaStart = pos;
  std::size_t digits = 0;
  while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos, ++digits;
  }
  // The digits are counted on both sides of the point, so "." alone, "+" and "e5" are refused,
  // while ".5" and "5." pass.
  if (digits == 0) return std::nullopt;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
    const std::size_t expStart = pos;
    while (pos < text.size() && isDigit(text[pos])) ++pos;
    // An exponent marker needs at least one digit: "1e" and "1e+" are refused.
    if (pos == expStart) return std::nullopt;
  }
  // Any text left over, such as "1.5x", "inf" or "0x1p3", is refused here.
  if (pos != text.size()) return std::nullopt;
  double value = 0;
  const auto result = std::from_chars(text.data() + mantissaStart, text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone on range errors: decide overflow or underflow
    // from the exponent of the first significant digit.
    std::size_t i = mantissaStart;
    long long pointShift = 0;
    bool seenPoint = false, seenNonZero = false;
    long long exponent = 0;
    // pointShift ends as the decimal exponent of the first significant digit, plus one. For
    // "123.4e400" it is 3, and the sum of 403 gives an infinity. For "0.001e-400", the two zeros
    // after the point give -2, and the sum of -402 gives zero.
    for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
      if (text[i] == '.') { seenPoint = true; continue; }
      if (!seenNonZero && text[i] == '0') { if (seenPoint) --pointShift; continue; }
      if (!seenNonZero) seenNonZero = true;
      if (!seenPoint) ++pointShift;
    }
    if (i < text.size()) {
      const std::string_view e = text.substr(i + 1);
      const bool expNegative = !e.empty() && e[0] == '-';
      for (const char c : e) {
        // Exponent digits stop adding once the value passes a billion, which keeps the long long
        // from overflowing on very long exponents.
        if (isDigit(c) && exponent < 1'000'000'000) exponent = exponent * 10 + (c - '0');
      }
      if (expNegative) exponent = -exponent;
    }
    value = (pointShift + exponent > 0) ? HUGE_VAL : 0.0;
  } else if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
    return std::nullopt;
  }
  // Negating here gives -0.0 for "-0" and a negative infinity for a negative overflow.
  return negative ? -value : value;
}

}  // namespace lodgera
