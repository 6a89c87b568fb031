#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace lodgera {

// Raw bytes: keys, salts, nonces and sealed envelopes before their Base64 form.
using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// The bytes of a text (UTF-8 stays as it is); the view lives as long as `text`.
inline ByteView bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace lodgera
