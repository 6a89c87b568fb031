#include "transfer/text_case.h"

#include <cstdint>

#include "exchange/text_codec.h"

namespace lodgera {
namespace {

// Upper and lower case alternate in these blocks: the even (or odd) code point of each pair
// is the capital and the next one its small letter.
struct PairedRange {
  char32_t first;
  char32_t last;
};
constexpr PairedRange kPairs[] = {
    {0x0100, 0x012F}, {0x0132, 0x0137}, {0x0139, 0x0148}, {0x014A, 0x0177}, {0x0179, 0x017E},
    {0x01CD, 0x01DC}, {0x01DE, 0x01EF}, {0x01F8, 0x021F}, {0x0222, 0x0233}, {0x0460, 0x0481},
    {0x048A, 0x04BF}, {0x04C1, 0x04CE}, {0x04D0, 0x052F}, {0x1E00, 0x1E95}, {0x1EA0, 0x1EFF},
};

// Capitals whose small letter lies elsewhere.
struct Single {
  char32_t upper;
  char32_t lower;
};
constexpr Single kSingles[] = {
    {0x0178, 0x00FF}, {0x0181, 0x0253}, {0x0186, 0x0254}, {0x0189, 0x0256}, {0x018A, 0x0257},
    {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0198, 0x0199}, {0x01A0, 0x01A1}, {0x01AF, 0x01B0},
    {0x01B3, 0x01B4}, {0x01B5, 0x01B6}, {0x01B7, 0x0292}, {0x01C4, 0x01C6}, {0x01C5, 0x01C6},
    {0x01C7, 0x01C9}, {0x01C8, 0x01C9}, {0x01CA, 0x01CC}, {0x01CB, 0x01CC}, {0x01F1, 0x01F3},
    {0x01F2, 0x01F3}, {0x01F4, 0x01F5}, {0x0386, 0x03AC}, {0x038C, 0x03CC}, {0x038E, 0x03CD},
    {0x038F, 0x03CE}, {0x04C0, 0x04CF}, {0x1E9E, 0x00DF}, {0x2126, 0x03C9}, {0x212A, 0x006B},
    {0x212B, 0x00E5},
};

char32_t lowerCodePoint(char32_t c) {
  if ((c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) || (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) ||
      (c >= 0x0410 && c <= 0x042F) || (c >= 0xFF21 && c <= 0xFF3A))
    return c + 0x20;
  if (c >= 0x0388 && c <= 0x038A) return c + 0x25;
  if (c >= 0x0400 && c <= 0x040F) return c + 0x50;
  if (c >= 0x0531 && c <= 0x0556) return c + 0x30;
  if ((c >= 0x10A0 && c <= 0x10C5) || c == 0x10C7 || c == 0x10CD) return c + 0x1C60;
  for (const PairedRange& r : kPairs) {
    if (c < r.first || c > r.last) continue;
    return (c - r.first) % 2 == 0 ? c + 1 : c;
  }
  for (const Single& s : kSingles)
    if (s.upper == c) return s.lower;
  return c;
}

// The code point of a two- or three-byte sequence at `i` and its length; 0 for anything
// else (ASCII, four-byte sequences, which hold no cased letters handled here, and bad bytes).
std::size_t sequenceAt(std::string_view text, std::size_t i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  const auto continuation = [&](std::size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(i + 1)) {
    c = static_cast<char32_t>(((b0 & 0x1F) << 6) | (byte(i + 1) & 0x3F));
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
    c = static_cast<char32_t>(((b0 & 0x0F) << 12) | ((byte(i + 1) & 0x3F) << 6) | (byte(i + 2) & 0x3F));
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return 3;
  }
  return 0;
}

}  // namespace

std::string lowerText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : static_cast<char>(b));
      ++i;
      continue;
    }
    char32_t c = 0;
    const std::size_t n = sequenceAt(text, i, c);
    if (n == 0) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    if (c == 0x0130) {
      // Capital I with dot above keeps its dot as a combining mark, as in every language but
      // Turkish and Azeri, so that it still compares equal to an "i" typed with the mark.
      out += "i\xCC\x87";
    } else {
      appendUtf8(out, lowerCodePoint(c));
    }
    i += n;
  }
  return out;
}

}  // namespace lodgera
