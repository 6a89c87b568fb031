#pragma once
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace lodgera {

enum class InflateStatus {
  complete,       // the final block was read
  stopped,        // malformed or cut-off input: `output` holds what was decoded before it
  damagedTable,   // a Huffman code that is over-subscribed, incomplete or too long
  outputLimit,    // the output would have grown beyond the limit; `output` is partial
};

// Bytes in storage that is never cleared before it is written: the decoder writes every
// byte it hands out, and clearing a part of tens of megabytes first would cost a third of
// decoding it.
class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(std::unique_ptr<char[]> bytes, std::size_t size, std::size_t capacity)
      : bytes_(std::move(bytes)), size_(size), capacity_(capacity) {}

  const char* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes the storage holds, used or not.
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {bytes_.get(), size_}; }

  friend bool operator==(const ByteBuffer& a, std::string_view b) { return a.view() == b; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

std::ostream& operator<<(std::ostream& out, const ByteBuffer& bytes);

struct InflateResult {
  ByteBuffer output;
  InflateStatus status = InflateStatus::complete;
};

// Decodes a raw DEFLATE stream (no zlib or gzip wrapper). Never produces more than
// `maxOutput` bytes and never reads outside `input`; `sizeHint` (untrusted, e.g. a
// declared size) only pre-sizes the output and is capped by what the input can yield.
InflateResult inflateRaw(std::string_view input, std::size_t maxOutput, std::size_t sizeHint = 0);

// Receives decoded bytes in order; the view is valid only during the call. May throw: the
// decoding stops and the exception reaches the caller of inflateRawTo.
using InflateSink = std::function<void(std::string_view)>;

// Decodes as inflateRaw, but hands the output to `sink` in pieces of at most about `piece`
// bytes (at least 1) as it goes, keeping only the 32 KiB a later match may copy from besides
// the piece. Whatever the status, every byte decoded before it was handed over; for
// outputLimit, no piece takes the output beyond `maxOutput`.
InflateStatus inflateRawTo(std::string_view input, std::size_t maxOutput, std::size_t piece, const InflateSink& sink);

}  // namespace lodgera
