#pragma once
// A strict, allocation-light scanner for the plain XML that spreadsheet programs write:
// elements with ASCII names, attributes in double or single quotes, text with the five
// predefined entities and character references, an optional leading declaration of
// version 1.0 in UTF-8. It gives a handler the same events the expat parser would
// (XmlPartParser), and gives up (throws XmlFastFallback) on anything else it meets:
// comments, processing instructions, CDATA, DTDs, malformed UTF-8, whitespace that the
// parser would normalise in attribute values, deep nesting, tokens longer than a megabyte,
// a handler's refusal, or any text that may not be well-formed. Whoever catches the
// fallback reads the part again with expat, so that no verdict ever depends on this scanner:
// it either reads a part exactly as expat would, or not at all.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/import_error.h"
#include "exchange/xml_stream.h"
#include "text/utf8.h"

namespace lodgera {

// The scanner met something it does not read itself; nothing it delivered counts.
struct XmlFastFallback {};

namespace detail {

// What a byte may be in text and attribute values.
enum XmlByte : std::uint8_t {
  kPlain = 0,
  kAmpersand,    // a reference starts
  kReturn,       // normalised by the parser
  kGreater,      // not allowed after "]]" in text
  kControl,      // not a character of XML 1.0, or white space normalised in attribute values
  kHigh,         // part of a multi-byte character, to be checked
  kLess,         // never allowed in text or attribute values
  kQuote,        // ends a value quoted with it
  kApostrophe,
};

struct XmlByteTables {
  std::array<std::uint8_t, 256> text{};
  std::array<std::uint8_t, 256> attribute{};  // as text, but tab and line feed are normalised
  std::array<std::uint8_t, 256> plainText{};  // 1 for the bytes text may take as they are
  std::array<std::uint8_t, 256> plainValue{};  // 1 for the bytes an attribute value may take as they are, quotes aside
  std::array<std::uint8_t, 256> nameStart{};
  std::array<std::uint8_t, 256> name{};
  constexpr XmlByteTables() {
    for (int c = 0; c < 0x20; ++c) text[c] = kControl;
    text['\t'] = kPlain;
    text['\n'] = kPlain;
    text['\r'] = kReturn;
    text['&'] = kAmpersand;
    text['>'] = kGreater;
    text['<'] = kLess;
    text['"'] = kQuote;
    text['\''] = kApostrophe;
    for (int c = 0x80; c < 0x100; ++c) text[c] = kHigh;
    attribute = text;
    attribute['\t'] = kControl;
    attribute['\n'] = kControl;
    for (int c = 0; c < 0x100; ++c) {
      plainText[c] = text[c] == kPlain || text[c] == kQuote || text[c] == kApostrophe;
      plainValue[c] = attribute[c] == kPlain || attribute[c] == kGreater;
    }
    for (int c = 'a'; c <= 'z'; ++c) nameStart[c] = name[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) nameStart[c] = name[c] = 1;
    nameStart['_'] = name['_'] = 1;
    nameStart[':'] = name[':'] = 1;
    for (int c = '0'; c <= '9'; ++c) name[c] = 1;
    name['.'] = name['-'] = 1;
  }
};
inline constexpr XmlByteTables kXmlBytes{};

inline bool isXmlSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Whether a code point may appear in an XML 1.0 document.
inline bool isXmlChar(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The length of the well-formed UTF-8 character of XML at `p` (a byte of 0x80 or above), or 0.
inline std::size_t xmlUtf8Length(const char* p, const char* end) {
  const auto b0 = static_cast<unsigned char>(*p);
  const auto avail = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i) { return i < avail && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  std::uint32_t cp = 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    cp = ((b0 & 0x0Fu) << 12) | ((static_cast<unsigned char>(p[1]) & 0x3Fu) << 6) |
         (static_cast<unsigned char>(p[2]) & 0x3Fu);
    return cp >= 0x800 && isXmlChar(cp) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    cp = ((b0 & 0x07u) << 18) | ((static_cast<unsigned char>(p[1]) & 0x3Fu) << 12) |
         ((static_cast<unsigned char>(p[2]) & 0x3Fu) << 6) | (static_cast<unsigned char>(p[3]) & 0x3Fu);
    return cp >= 0x10000 && cp <= 0x10FFFF ? 4 : 0;
  }
  return 0;
}

// Decodes the reference starting at `p` ('&') within [p, end) into `out`; returns the byte
// after its ';', or nullptr for anything but a predefined entity or a character reference
// to a character of XML.
inline const char* decodeXmlReference(const char* p, const char* end, std::string& out) {
  const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<std::size_t>(std::min<std::ptrdiff_t>(end - p, 12))));
  if (!semi) return nullptr;
  const std::string_view name(p + 1, static_cast<std::size_t>(semi - p - 1));
  if (name == "lt") out.push_back('<');
  else if (name == "gt") out.push_back('>');
  else if (name == "amp") out.push_back('&');
  else if (name == "quot") out.push_back('"');
  else if (name == "apos") out.push_back('\'');
  else if (name.size() >= 2 && name[0] == '#') {
    std::uint32_t cp = 0;
    const bool hex = name[1] == 'x';
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7) return nullptr;
    for (const char c : digits) {
      std::uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else return nullptr;
      cp = cp * (hex ? 16 : 10) + d;
    }
    if (!isXmlChar(cp)) return nullptr;
    appendUtf8(out, static_cast<char32_t>(cp));
  } else {
    return nullptr;
  }
  return semi + 1;
}

}  // namespace detail

template <class Handler>
class XmlFastScanner {
 public:
  explicit XmlFastScanner(Handler& handler) : handler_(handler) {}

  // The next bytes of the part. Throws XmlFastFallback, or what the handler throws other
  // than ImportError.
  void feed(std::string_view piece) {
    // An unfinished token is completed from the piece's first bytes, taken in doubling
    // steps; once the scan is past it, the piece is read in place rather than copied.
    while (!carry_.empty() && !piece.empty()) {
      const std::size_t old = carry_.size();
      const std::size_t step = std::min(piece.size(), std::max<std::size_t>(old, 256));
      carry_.append(piece.substr(0, step));
      const std::size_t used = scanGuarded(carry_.data(), carry_.data() + carry_.size(), false);
      if (used >= old) {
        piece.remove_prefix(step - (carry_.size() - used));
        carry_.clear();
      } else {
        carry_.erase(0, used);
        piece.remove_prefix(step);
      }
    }
    if (!piece.empty()) {
      const std::size_t used = scanGuarded(piece.data(), piece.data() + piece.size(), false);
      carry_.assign(piece.substr(used));
    }
    // A token this long is no cell's: the parser reads it without scanning it again and again.
    if (carry_.size() > kMaxCarry) throw XmlFastFallback{};
  }

  // After the last piece: returns when the whole part was read as a well-formed document.
  void finish() {
    const std::size_t used = scanGuarded(carry_.data(), carry_.data() + carry_.size(), true);
    if (used != carry_.size() || !rootClosed_) throw XmlFastFallback{};
  }

 private:
  static constexpr std::size_t kMaxDepth = 64;
  static constexpr std::size_t kMaxNameBytes = 256;
  static constexpr std::size_t kMaxAttributes = 32;
  static constexpr std::size_t kMaxCarry = 1u << 20;

  // A refusal of the handler is the parser's to report, after its own verdict on the part.
  std::size_t scanGuarded(const char* begin, const char* end, bool last) {
    try {
      return scan(begin, end, last);
    } catch (const ImportError&) {
      throw XmlFastFallback{};
    }
  }

  [[noreturn]] static void giveUp() { throw XmlFastFallback{}; }

  // Reads every whole token of [begin, end); returns the bytes read. With `last`, the text
  // at the end is whole too.
  std::size_t scan(const char* begin, const char* end, bool last) {
    const char* p = begin;
    while (p < end) {
      if (*p != '<') {
        const char* lt = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
        if (!lt) {
          if (!last) break;
          lt = end;
        }
        text(p, lt);
        p = lt;
        continue;
      }
      const char* next = nullptr;
      if (end - p < 2) break;
      if (p[1] == '/') next = endTag(p, end);
      else if (p[1] == '?') next = declaration(p, begin, end);
      else if (p[1] == '!') giveUp();
      else next = startTag(p, end);
      if (!next) break;
      p = next;
    }
    consumed_ += static_cast<std::size_t>(p - begin);
    return static_cast<std::size_t>(p - begin);
  }

  void text(const char* p, const char* end) {
    if (depth_ == 0) {
      // Outside the root element only white space may appear, and it makes no event.
      for (; p < end; ++p)
        if (!detail::isXmlSpace(*p)) giveUp();
      return;
    }
    const char* plainEnd = p;
    while (plainEnd < end && detail::kXmlBytes.plainText[static_cast<unsigned char>(*plainEnd)]) ++plainEnd;
    if (plainEnd == end) {
      handler_.text(std::string_view(p, static_cast<std::size_t>(end - p)));
      return;
    }
    // Something to check or to replace: the text is copied from here.
    scratch_.assign(p, plainEnd);
    for (const char* q = plainEnd; q < end;) {
      const unsigned char c = static_cast<unsigned char>(*q);
      switch (detail::kXmlBytes.text[c]) {
        case detail::kPlain:
        case detail::kQuote:
        case detail::kApostrophe:
          scratch_.push_back(static_cast<char>(c));
          ++q;
          break;
        case detail::kAmpersand:
          q = detail::decodeXmlReference(q, end, scratch_);
          if (!q) giveUp();
          break;
        case detail::kReturn:
          // A line end is one "\n", whichever way it was written.
          scratch_.push_back('\n');
          q += (q + 1 < end && q[1] == '\n') ? 2 : 1;
          break;
        case detail::kGreater:
          if (q - p >= 2 && q[-1] == ']' && q[-2] == ']') giveUp();
          scratch_.push_back('>');
          ++q;
          break;
        case detail::kHigh: {
          const std::size_t n = detail::xmlUtf8Length(q, end);
          if (n == 0) giveUp();
          scratch_.append(q, n);
          q += n;
          break;
        }
        default:
          giveUp();
      }
    }
    handler_.text(scratch_);
  }

  // A name at `p`: its end, or nullptr when the buffer ends first.
  static const char* name(const char* p, const char* end) {
    if (p >= end) return nullptr;
    if (!detail::kXmlBytes.nameStart[static_cast<unsigned char>(*p)]) giveUp();
    ++p;
    while (p < end && detail::kXmlBytes.name[static_cast<unsigned char>(*p)]) ++p;
    if (p < end && static_cast<unsigned char>(*p) >= 0x80) giveUp();
    return p < end ? p : nullptr;
  }

  static const char* skipSpace(const char* p, const char* end) {
    while (p < end && detail::isXmlSpace(*p)) ++p;
    return p;
  }

  // An attribute value from just after its opening quote: its end (the closing quote), or
  // nullptr when the buffer ends first. References are replaced into `decoded` when any.
  static const char* attributeValue(const char* p, const char* end, char quote, std::string& decoded,
                                    bool& hasReference) {
    const char* start = p;
    hasReference = false;
    for (; p < end;) {
      // Most values are a few plain bytes up to the closing quote.
      while (p < end && detail::kXmlBytes.plainValue[static_cast<unsigned char>(*p)]) ++p;
      if (p == end) break;
      const unsigned char c = static_cast<unsigned char>(*p);
      switch (detail::kXmlBytes.attribute[c]) {
        case detail::kPlain:
        case detail::kGreater:
          ++p;
          break;
        case detail::kQuote:
        case detail::kApostrophe:
          if (static_cast<char>(c) == quote) {
            if (hasReference) decodeValue(start, p, decoded);
            return p;
          }
          ++p;
          break;
        case detail::kAmpersand:
          hasReference = true;
          ++p;
          break;
        case detail::kHigh: {
          const std::size_t n = detail::xmlUtf8Length(p, end);
          if (n == 0) {
            if (end - p < 4) return nullptr;  // may be a character cut by the buffer's end
            giveUp();
          }
          p += n;
          break;
        }
        default:
          giveUp();
      }
    }
    return nullptr;
  }

  static void decodeValue(const char* p, const char* end, std::string& out) {
    out.clear();
    while (p < end) {
      if (*p == '&') {
        p = detail::decodeXmlReference(p, end, out);
        if (!p) giveUp();
      } else {
        out.push_back(*p++);
      }
    }
  }

  // A start tag at `p`: the byte after it, or nullptr when the buffer ends first.
  const char* startTag(const char* p, const char* end) {
    if (rootClosed_) giveUp();
    const char* nameEnd = name(p + 1, end);
    if (!nameEnd) return nullptr;
    const std::string_view tagName(p + 1, static_cast<std::size_t>(nameEnd - p - 1));
    std::size_t count = 0;
    const char* q = nameEnd;
    bool empty = false;
    for (;;) {
      const char* s = skipSpace(q, end);
      if (s >= end) return nullptr;
      if (*s == '>') {
        q = s + 1;
        break;
      }
      if (*s == '/') {
        if (s + 1 >= end) return nullptr;
        if (s[1] != '>') giveUp();
        empty = true;
        q = s + 2;
        break;
      }
      if (s == q || count == kMaxAttributes) giveUp();
      const char* attributeEnd = name(s, end);
      if (!attributeEnd) return nullptr;
      const char* eq = skipSpace(attributeEnd, end);
      if (eq >= end) return nullptr;
      if (*eq != '=') giveUp();
      const char* open = skipSpace(eq + 1, end);
      if (open >= end) return nullptr;
      if (*open != '"' && *open != '\'') giveUp();
      bool hasReference = false;
      const char* close = attributeValue(open + 1, end, *open, decoded_[count], hasReference);
      if (!close) return nullptr;
      const std::string_view attributeName(s, static_cast<std::size_t>(attributeEnd - s));
      for (std::size_t i = 0; i < count; ++i)
        if (attributes_[i].name == attributeName) giveUp();
      attributes_[count].name = attributeName;
      attributes_[count].value = hasReference ? std::string_view(decoded_[count])
                                              : std::string_view(open + 1, static_cast<std::size_t>(close - open - 1));
      ++count;
      q = close + 1;
    }
    if (depth_ == kMaxDepth || tagName.size() > kMaxNameBytes) giveUp();
    const std::size_t top = depth_ == 0 ? 0 : nameEnds_[depth_ - 1];
    std::memcpy(names_.data() + top, tagName.data(), tagName.size());
    nameEnds_[depth_++] = top + tagName.size();
    handler_.startElement(tagName, XmlAttributes(attributes_.data(), count));
    if (empty) closeElement();
    return q;
  }

  const char* endTag(const char* p, const char* end) {
    const char* nameEnd = name(p + 2, end);
    if (!nameEnd) return nullptr;
    const char* gt = skipSpace(nameEnd, end);
    if (gt >= end) return nullptr;
    if (*gt != '>' || depth_ == 0) giveUp();
    const std::size_t top = depth_ == 1 ? 0 : nameEnds_[depth_ - 2];
    const std::string_view open(names_.data() + top, nameEnds_[depth_ - 1] - top);
    if (open.size() != static_cast<std::size_t>(nameEnd - p - 2)) giveUp();
    for (std::size_t i = 0; i < open.size(); ++i)
      if (open[i] != p[2 + i]) giveUp();
    closeElement();
    return gt + 1;
  }

  void closeElement() {
    --depth_;
    handler_.endElement();
    if (depth_ == 0) rootClosed_ = true;
  }

  // The XML declaration, read only as the part's very first bytes, of version 1.0 in UTF-8.
  const char* declaration(const char* p, const char* begin, const char* end) {
    if (consumed_ + static_cast<std::size_t>(p - begin) != 0) giveUp();
    const std::string_view rest(p, static_cast<std::size_t>(end - p));
    const std::size_t close = rest.find("?>");
    if (close == std::string_view::npos) {
      if (rest.size() > 512) giveUp();
      return nullptr;
    }
    std::string_view d = rest.substr(0, close);
    auto takeSpace = [&] {
      std::size_t n = 0;
      while (n < d.size() && detail::isXmlSpace(d[n])) ++n;
      d.remove_prefix(n);
      return n > 0;
    };
    // ` name = "value"` with either quote; the value, or nothing when the pseudo-attribute is not next.
    auto take = [&](std::string_view key) -> std::optional<std::string_view> {
      std::string_view saved = d;
      if (!takeSpace() || !d.starts_with(key)) {
        d = saved;
        return std::nullopt;
      }
      d.remove_prefix(key.size());
      takeSpace();
      if (d.empty() || d.front() != '=') giveUp();
      d.remove_prefix(1);
      takeSpace();
      if (d.empty() || (d.front() != '"' && d.front() != '\'')) giveUp();
      const std::size_t end = d.find(d.front(), 1);
      if (end == std::string_view::npos) giveUp();
      const std::string_view value = d.substr(1, end - 1);
      d.remove_prefix(end + 1);
      return value;
    };
    if (!d.starts_with("<?xml")) giveUp();
    d.remove_prefix(5);
    if (take("version") != std::optional<std::string_view>("1.0")) giveUp();
    if (const auto encoding = take("encoding")) {
      if (encoding->size() != 5) giveUp();
      for (std::size_t i = 0; i < 5; ++i) {
        const char c = (*encoding)[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != "UTF-8"[i]) giveUp();
      }
    }
    if (const auto standalone = take("standalone")) {
      if (*standalone != "yes" && *standalone != "no") giveUp();
    }
    takeSpace();
    if (!d.empty()) giveUp();
    return p + close + 2;
  }

  Handler& handler_;
  std::string carry_;             // an unfinished token, kept for the next piece
  std::size_t consumed_ = 0;      // bytes read before the current buffer
  std::array<char, kMaxDepth * kMaxNameBytes> names_{};  // the open elements' names, joined
  std::array<std::size_t, kMaxDepth> nameEnds_{};        // where each one's name ends in names_
  std::size_t depth_ = 0;                                // elements open
  bool rootClosed_ = false;
  std::string scratch_;           // a text with references replaced
  std::array<XmlAttribute, kMaxAttributes> attributes_{};
  std::array<std::string, kMaxAttributes> decoded_{};
};

}  // namespace lodgera
