#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace lodgera {

enum class InflateStatus {
  complete,       // the final block was read
  stopped,        // malformed or cut-off input: `output` holds what was decoded before it
  damagedTable,   // a Huffman code that is over-subscribed, incomplete or too long
  outputLimit,    // the output would have grown beyond the limit; `output` is partial
};

struct InflateResult {
  std::string output;
  InflateStatus status = InflateStatus::complete;
};

// Decodes a raw DEFLATE stream (no zlib or gzip wrapper). Never produces more than
// `maxOutput` bytes and never reads outside `input`; `sizeHint` (untrusted, e.g. a
// declared size) only pre-sizes the output and is capped by what the input can yield.
InflateResult inflateRaw(std::string_view input, std::size_t maxOutput, std::size_t sizeHint = 0);

}  // namespace lodgera
