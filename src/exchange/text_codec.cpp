/*
 * Turns imported bytes into UTF-8. Latin-1 maps each byte to a code point. UTF-16LE pairs
 * surrogates. decodeTextFile picks between them by byte-order mark, and by whether the bytes
 * already form valid UTF-8. The two-argument form writes into the caller's storage only when it
 * has to convert.
 */
#include "exchange/text_codec.h"

#include <cstdint>

#include "text/utf8.h"

namespace lodgera {

std::string latin1ToUtf8(std::string_view bytes) {
  std::string out;
  // Bytes from 0x80 upward take two UTF-8 bytes, so a quarter extra is reserved as a guess.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) appendUtf8(out, static_cast<unsigned char>(c));
  return out;
}

std::string utf16leToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t units = bytes.size() / 2;
  auto unitAt = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const std::uint32_t u = unitAt(i);
    // A high surrogate followed by a low one makes a single code point: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const std::uint32_t next = unitAt(i + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      // These are the UTF-8 bytes of U+FFFD, written for a lone surrogate of either kind.
      out += "\xEF\xBF\xBD";
    } else {
      appendUtf8(out, u);
    }
  }
  return out;
}

std::string_view decodeTextFile(std::string_view bytes, std::string& storage) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return storage = utf16leToUtf8(bytes.substr(2));
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (isValidUtf8(bytes)) return bytes;
  return storage = latin1ToUtf8(bytes);
}

std::string decodeTextFile(std::string_view bytes) {
  std::string storage;
  const std::string_view text = decodeTextFile(bytes, storage);
  // Matching data pointers show that the view lies in storage, which can then be moved instead of
  // copied.
  return text.data() == storage.data() ? std::move(storage) : std::string(text);
}

}  // namespace lodgera
