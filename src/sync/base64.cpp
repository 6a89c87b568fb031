/*
 * Encodes and decodes Base64 in the standard and URL-safe alphabets. One encoder and one strict
 * decoder serve both; they differ only in the alphabet and in whether padding is required.
 * Decoding looks each character up in a 256-entry table built once per alphabet on first use.
 */
#include "sync/base64.h"

#include <array>

namespace lodgera {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string encode(ByteView bytes, std::string_view alphabet, bool withPadding) {
  std::string out;
  // Four characters for each started group of three bytes. For example, 5 bytes reserve (5+2)/3*4
  // = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += alphabet[(group >> 6) & 63];
    out += alphabet[group & 63];
  }
  // One or two bytes remain. They become two or three characters, padded to four when asked. For
  // example, "M" alone gives "TQ" and then "==".
  const std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  std::uint32_t group = bytes[i] << 16;
  if (rest == 2) group |= bytes[i + 1] << 8;
  out += alphabet[(group >> 18) & 63];
  out += alphabet[(group >> 12) & 63];
  if (rest == 2) out += alphabet[(group >> 6) & 63];
  if (withPadding) out.append(3 - rest, '=');
  return out;
}

using DigitValues = std::array<int, 256>;  // -1 for a character outside the alphabet

DigitValues digitValues(std::string_view alphabet) {
  DigitValues value{};
  value.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return value;
}

// `paddingRequired`: standard Base64 always pads; the URL-safe form may leave it out.
std::optional<Bytes> decode(std::string_view text, const DigitValues& value, bool paddingRequired) {
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // Padding is accepted only on a text made of whole groups of four.
  if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
  if (paddingRequired && text.size() % 4 != 0) return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - padding);
  // One digit alone cannot carry a whole byte; three "=" never occur.
  if (digits.size() % 4 == 1) return std::nullopt;

  Bytes out;
  // For example, 6 digits carry 36 bits: 4 whole bytes with 4 bits left over.
  out.reserve(digits.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (const char c : digits) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Only the eight bits just above the `bits` still pending are taken. Older bits higher in
      // acc, even ones shifted past 32, never reach a byte.
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Left-over bits must be zero, or two texts would decode to the same bytes.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string base64Encode(ByteView bytes) { return encode(bytes, kStandard, true); }

std::optional<Bytes> base64Decode(std::string_view text) {
  // Built on the first call and reused afterwards.
  static const DigitValues values = digitValues(kStandard);
  return decode(text, values, true);
}

std::string base64UrlEncode(ByteView bytes, bool withPadding) { return encode(bytes, kUrlSafe, withPadding); }

std::optional<Bytes> base64UrlDecode(std::string_view text) {
  static const DigitValues values = digitValues(kUrlSafe);
  return decode(text, values, false);
}

}  // namespace lodgera
