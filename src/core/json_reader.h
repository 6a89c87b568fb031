#pragma once
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.h"
#include "text/utf8.h"

namespace lodgera {

// A strict JSON reader that builds the document in one pass over the bytes. The stored
// documents are several megabytes; this is several times faster than the generic parser.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool parseDocument(Json& out) {
    skipSpace();
    if (!parseValue(out, 0)) return false;
    skipSpace();
    return p_ == end_;
  }

 protected:
  static constexpr int maxDepth = 256;

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  bool parseValue(Json& out, int depth) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{': return parseObject(out, depth + 1);
      case '[': return parseArray(out, depth + 1);
      case '"': {
        std::string s;
        if (!parseString(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't': out = true; return literal("true", 4);
      case 'f': out = false; return literal("false", 5);
      case 'n': out = nullptr; return literal("null", 4);
      default: return parseNumber(out);
    }
  }

  bool parseObject(Json& out, int depth) {
    if (depth > maxDepth) return false;
    ++p_;
    out = Json::object();
    // Records have a dozen members or so; growing the member list one by one costs more
    // than the parsing itself.
    out.get_ref<Json::object_t&>().reserve(16);
    skipSpace();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      skipSpace();
      std::string key;
      if (p_ >= end_ || *p_ != '"' || !parseString(key)) return false;
      skipSpace();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      skipSpace();
      Json value;
      if (!parseValue(value, depth)) return false;
      out[key] = std::move(value);  // a repeated member keeps its place and takes the last value
      skipSpace();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  bool parseArray(Json& out, int depth) {
    if (depth > maxDepth) return false;
    ++p_;
    out = Json::array();
    skipSpace();
    if (p_ < end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    while (true) {
      skipSpace();
      out.push_back(nullptr);
      if (!parseValue(out.back(), depth)) return false;
      skipSpace();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ == ']') {
        ++p_;
        return true;
      }
      return false;
    }
  }

  static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hexValue(p_[i]);
      if (h < 0) return false;
      v = (v << 4) | static_cast<std::uint32_t>(h);
    }
    p_ += 4;
    return true;
  }

  // The first byte from `p` on that ends or interrupts a plain run of text: a quote, a
  // backslash or a control character; `end` when there is none. Eight bytes are tested at a
  // time: the documents are mostly long texts.
  static const char* plainTextEnd(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      const std::uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
      // A byte's high bit is set where it is zero after the xor, or below 0x20; the lowest
      // one marked is always right (a borrow can only mark bytes above a true one).
      const std::uint64_t hit =
          (((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w)) & highs;
      if (hit) return p + (__builtin_ctzll(hit) >> 3);
      p += 8;
    }
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20) ++p;
    return p;
  }

  // A member name: a view of the text itself when it holds no escape, else decoded into
  // `scratch` (the view then points there).
  bool parseName(std::string_view& name, std::string& scratch) {
    const char* start = p_ + 1;
    const char* stop = plainTextEnd(start, end_);
    if (stop < end_ && *stop == '"') {
      name = std::string_view(start, static_cast<std::size_t>(stop - start));
      p_ = stop + 1;
      return true;
    }
    scratch.clear();
    if (!parseString(scratch)) return false;
    name = scratch;
    return true;
  }

  // Byte sequences are taken as they stand (callers check UTF-8 first); escapes are
  // decoded, lone surrogates refused.
  bool parseString(std::string& out) {
    ++p_;
    while (true) {
      const char* start = p_;
      p_ = plainTextEnd(p_, end_);
      out.append(start, p_);
      if (p_ >= end_) return false;
      char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return false;  // a raw control character
      if (++p_ >= end_) return false;
      switch (*p_++) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            std::uint32_t low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          appendUtf8(out, cp);
          break;
        }
        default: return false;
      }
    }
  }

  bool parseNumber(Json& out) {
    const char* start = p_;
    bool negative = false;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= end_) return false;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    bool isReal = false;
    if (p_ < end_ && *p_ == '.') {
      isReal = true;
      ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      isReal = true;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* digits = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      if (p_ == digits) return false;
    }
    if (!isReal) {
      if (negative) {
        std::int64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v;
        auto r = std::from_chars(start, p_, v);
        if (r.ec == std::errc() && r.ptr == p_) {
          if (v <= static_cast<std::uint64_t>(INT64_MAX)) out = static_cast<std::int64_t>(v);
          else out = v;
          return true;
        }
      }
      // Too large for a whole number: keep it as a real, as the generic reader does.
    }
    double d;
    auto r = std::from_chars(start, p_, d);
    if (r.ptr != p_) return false;
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow is refused; underflow reads as zero.
      bool tiny = false;
      for (const char* q = start; q < p_; ++q)
        if (*q == 'e' || *q == 'E') tiny = q + 1 < p_ && q[1] == '-';
      if (!tiny) return false;
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc()) {
      return false;
    }
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
};


}  // namespace lodgera
