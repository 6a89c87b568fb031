#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

namespace lodgera {

// Offset of the first byte that does not start a well-formed UTF-8 sequence (no overlong
// forms, no surrogates, nothing above U+10FFFF, nothing cut off); nothing when all are fine.
std::optional<std::size_t> firstBadUtf8(std::string_view bytes);

// The one check of whether text may enter the store: every reader, door and writer uses it.
bool isValidUtf8(std::string_view bytes);

}  // namespace lodgera
