#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace lodgera {

// JSON with insertion order: member order is part of every stored document.
using Json = nlohmann::ordered_json;

// The plain text form of a stored scalar: text as it is, whole JSON numbers as digits,
// real numbers in their shortest form that reads back ("1500.0", "0.1", "1e+21", "1e-7"),
// true/false, and empty text for null. Objects and arrays give their compact JSON.
std::string valueText(const Json& value);

// The shortest text of a real that reads back, always marked as real ("2.0", "1e+21").
std::string realText(double value);

// Parses JSON; nothing when the text is not valid JSON (never throws).
std::optional<Json> parseJson(std::string_view text);

}  // namespace lodgera
