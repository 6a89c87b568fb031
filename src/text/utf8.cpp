/*
 * Validates, decodes, encodes and repairs UTF-8 using a single decoder, decodeUtf8, on which
 * firstBadUtf8, isValidUtf8 and utf8Replacing all rely, so all of them agree on what counts as
 * malformed.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace lodgera {

Utf8Char decodeUtf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};
  // The second byte's range depends on the first: that is what keeps overlong forms,
  // surrogates and code points above U+10FFFF out.
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  // C0, C1 and F5 to FF fall through to the invalid case. E0 requires a second byte from A0
  // upward, so the overlong E0 80 80 fails; ED stops at 9F, which keeps out surrogates; F4 stops
  // at 8F, which keeps out anything above U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end takes only the bytes present: "\xE2\x82" at the end gives
    // length 2.
    if (pos + k >= text.size()) return {0, k, false};
    const unsigned char b = byte(pos + k);
    // The bad byte is not counted in length, so the next read starts at it.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, k, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

std::optional<std::size_t> firstBadUtf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Text is mostly ASCII: skip eight plain bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t block;
      std::memcpy(&block, s + i, 8);
      // The mask tests the top bit of all eight bytes; any set bit means a non-ASCII byte in the
      // block, and the check falls back to one byte at a time.
      if (block & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    if (s[i] < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(bytes, i);
    if (!c.valid) return i;
    i += c.length;
  }
  return std::nullopt;
}

bool isValidUtf8(std::string_view bytes) { return !firstBadUtf8(bytes); }

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: 0xC0 | (0xE9 >> 6) and 0x80 | (0xE9 & 0x3F).
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8Replacing(std::string_view bytes) {
  if (isValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  // A lone bad byte grows to three bytes, so this size is a guess, not a bound.
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = decodeUtf8(bytes, pos);
    if (c.valid) out.append(bytes.substr(pos, c.length));
    else out += "\xEF\xBF\xBD";
    pos += c.length;
  }
  return out;
}

}  // namespace lodgera
