#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "sync/bytes.h"

namespace lodgera {

// Standard Base64 (RFC 4648 alphabet, "=" padding).
std::string base64Encode(ByteView bytes);

// Decodes standard Base64; nothing for any text that `base64Encode` could not have written:
// a character outside the alphabet, whitespace, missing or misplaced padding, or unused
// bits that are not zero. One text therefore stands for exactly one byte string.
std::optional<Bytes> base64Decode(std::string_view text);

// URL-safe Base64 ("-" and "_"); padding only when asked for.
std::string base64UrlEncode(ByteView bytes, bool withPadding = false);

// Decodes URL-safe Base64 with or without its padding, otherwise as strict as `base64Decode`.
std::optional<Bytes> base64UrlDecode(std::string_view text);

}  // namespace lodgera
