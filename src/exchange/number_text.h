#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace lodgera {

// The shortest decimal text that reads back as `value`, always marked as a real: whole
// values get ".0" (1500.0), the exponent form is used from 1e21 upward and below 1e-6
// (1e+21, 1e-7), negative zero is "-0.0". Infinities and NaN give the empty text.
std::string realNumberText(double value);

// Reads a decimal real: surrounding white space, an optional sign, digits with an optional
// decimal point (".5" and "5." both read), an optional exponent. Nothing for any other
// text, including "Infinity", "NaN" and hexadecimal forms; a value too large for a double
// reads as an infinity.
std::optional<double> parseDecimalReal(std::string_view text);

}  // namespace lodgera
