#include "exchange/inflater.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

namespace lodgera {
namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 11;
constexpr int kMaxLitLen = 288;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                     33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                     1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A canonical Huffman code: counts per length and symbols in code order (for codes longer
// than the fast table), plus a table indexed by the next kFastBits input bits.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kMaxLitLen> symbol{};
  // (length << 9) | symbol; length 0 means "longer than kFastBits or no such code".
  std::array<std::uint16_t, 1u << kFastBits> fast{};
  // The same codes decoded for the fast loop (see Entry); 0 sends it to the slow decoding.
  std::array<std::uint32_t, 1u << kFastBits> entries{};
};

// A fast-table entry: code length in bits 0-7, extra bits in 8-11, what the code means in
// 12-13 and its value (literal byte, or base of a length or distance) in 16-31.
namespace Entry {
constexpr std::uint32_t literal = 1, baseAndExtra = 2, endOfBlock = 3;
constexpr std::uint32_t make(std::uint32_t length, std::uint32_t extra, std::uint32_t kind, std::uint32_t value) {
  return length | (extra << 8) | (kind << 12) | (value << 16);
}
constexpr std::uint32_t length(std::uint32_t e) { return e & 0xFF; }
constexpr std::uint32_t extra(std::uint32_t e) { return (e >> 8) & 0xF; }
constexpr std::uint32_t kind(std::uint32_t e) { return (e >> 12) & 0x3; }
constexpr std::uint32_t value(std::uint32_t e) { return e >> 16; }
}  // namespace Entry

enum class Kind { codeLengths, literals, distances };

// What the fast loop needs to know of a symbol; 0 (slow decoding) for the code-length code
// and for symbols a stream may not use, which the slow decoding refuses.
std::uint32_t richEntry(Kind kind, std::uint16_t symbol, std::uint32_t length);

// Builds the code for `n` lengths. Over-subscribed codes are refused, and so are
// incomplete ones, except that literal and distance codes may be incomplete when their
// longest code is one bit (a single used symbol). A code without any symbol is accepted;
// every attempt to decode with it fails.
bool buildHuffman(Huffman& h, const std::uint8_t* lengths, int n, Kind kind) {
  h.count.fill(0);
  h.fast.fill(0);
  h.entries.fill(0);
  for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
  int max = kMaxBits;
  while (max > 0 && h.count[max] == 0) --max;
  if (max == 0) return true;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  if (left > 0 && (kind == Kind::codeLengths || max != 1)) return false;

  std::array<std::uint16_t, kMaxBits + 2> offsets{};
  for (int len = 1; len <= kMaxBits; ++len) offsets[len + 1] = offsets[len] + h.count[len];
  for (int s = 0; s < n; ++s) {
    if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  // Fill the fast table with every code of up to kFastBits bits, bit-reversed because
  // DEFLATE sends Huffman codes most significant bit first.
  int code = 0, index = 0;
  for (int len = 1; len <= kFastBits; ++len) {
    for (int k = 0; k < h.count[len]; ++k, ++code, ++index) {
      int reversed = 0;
      for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1) << (len - 1 - b);
      const auto entry = static_cast<std::uint16_t>((len << 9) | h.symbol[index]);
      const std::uint32_t rich = richEntry(kind, h.symbol[index], static_cast<std::uint32_t>(len));
      for (int fill = reversed; fill < (1 << kFastBits); fill += 1 << len) {
        h.fast[fill] = entry;
        h.entries[fill] = rich;
      }
    }
    code <<= 1;
  }
  return true;
}

std::uint32_t richEntry(Kind kind, std::uint16_t symbol, std::uint32_t length) {
  if (kind == Kind::literals) {
    if (symbol < 256) return Entry::make(length, 0, Entry::literal, symbol);
    if (symbol == 256) return Entry::make(length, 0, Entry::endOfBlock, 0);
    if (symbol - 257 < 29)
      return Entry::make(length, kLengthExtra[symbol - 257], Entry::baseAndExtra, kLengthBase[symbol - 257]);
  } else if (kind == Kind::distances && symbol < 30) {
    return Entry::make(length, kDistExtra[symbol], Entry::baseAndExtra, kDistBase[symbol]);
  }
  return 0;
}

const Huffman& fixedLiterals() {
  static const Huffman table = [] {
    std::array<std::uint8_t, kMaxLitLen> lengths{};
    for (int s = 0; s < 144; ++s) lengths[s] = 8;
    for (int s = 144; s < 256; ++s) lengths[s] = 9;
    for (int s = 256; s < 280; ++s) lengths[s] = 7;
    for (int s = 280; s < 288; ++s) lengths[s] = 8;
    Huffman h;
    buildHuffman(h, lengths.data(), kMaxLitLen, Kind::literals);
    return h;
  }();
  return table;
}

const Huffman& fixedDistances() {
  static const Huffman table = [] {
    std::array<std::uint8_t, 32> lengths{};
    lengths.fill(5);
    Huffman h;
    buildHuffman(h, lengths.data(), 32, Kind::distances);
    return h;
  }();
  return table;
}

class Decoder {
 public:
  // Decodes into one buffer grown as needed, handed out whole at the end.
  Decoder(std::string_view input, std::size_t maxOutput, std::size_t sizeHint)
      : in_(reinterpret_cast<const std::uint8_t*>(input.data())), size_(input.size()), max_(maxOutput) {
    // Deflate cannot expand one input byte to more than 1032 output bytes.
    const std::size_t reachable = input.size() > max_ / 1032 ? max_ : input.size() * 1032 + 1024;
    allocate(std::min({std::max<std::size_t>(sizeHint, 4096), reachable, max_}));
  }

  // Decodes into a buffer of the window, one piece and the fast loop's room, handing each
  // piece to `sink` and keeping only the window when the buffer is full.
  Decoder(std::string_view input, std::size_t maxOutput, std::size_t piece, const InflateSink& sink)
      : in_(reinterpret_cast<const std::uint8_t*>(input.data())),
        size_(input.size()),
        max_(maxOutput),
        sink_(&sink),
        piece_(std::clamp<std::size_t>(piece, 1, kMaxPiece)) {
    allocate(kWindow + piece_ + kSlack);
  }

  InflateResult run() {
    InflateResult result;
    result.status = decodeBlocks();
    result.output = ByteBuffer(std::move(out_), length_, capacity_);
    return result;
  }

  InflateStatus stream() {
    const InflateStatus status = decodeBlocks();
    handOver();
    return status;
  }

 private:
  // Distances reach at most this far back, so a streaming decoder keeps this much.
  static constexpr std::size_t kWindow = 32768;
  static constexpr std::size_t kMaxPiece = 64u << 20;
  // Room the fast loop keeps free after the output: the longest match and one word of overrun
  // from copying eight bytes at a time (or two literals).
  static constexpr std::size_t kSlack = 258 + 8;

  void allocate(std::size_t capacity) {
    out_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }

  // Hands the bytes not yet handed over to the sink, in pieces.
  void handOver() {
    while (handed_ < length_) {
      const std::size_t n = std::min(length_ - handed_, piece_);
      (*sink_)(std::string_view(out_.get() + handed_, n));
      handed_ += n;
    }
  }

  // Hands over what is decoded and keeps only the window.
  void makeRoom() {
    handOver();
    if (length_ <= kWindow) return;
    const std::size_t dropped = length_ - kWindow;
    std::memmove(out_.get(), out_.get() + dropped, kWindow);
    base_ += dropped;
    length_ = kWindow;
    handed_ = kWindow;
  }

  // Thrown inside the decoder only: the status the decoding ends with.
  struct Stop {
    InflateStatus status;
  };

  void refill() {
    while (bitCount_ <= 56 && pos_ < size_) {
      bits_ |= static_cast<std::uint64_t>(in_[pos_++]) << bitCount_;
      bitCount_ += 8;
    }
  }

  std::uint32_t take(int n) {
    if (bitCount_ < n) {
      refill();
      if (bitCount_ < n) throw Stop{InflateStatus::stopped};
    }
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    bitCount_ -= n;
    return value;
  }

  int decode(const Huffman& h) {
    if (bitCount_ < kMaxBits) refill();
    const std::uint16_t entry = h.fast[bits_ & ((1u << kFastBits) - 1)];
    if (entry != 0) {
      const int len = entry >> 9;
      if (len > bitCount_) throw Stop{InflateStatus::stopped};
      bits_ >>= len;
      bitCount_ -= len;
      return entry & 0x1FF;
    }
    // Longer codes (or none): walk the canonical code one bit at a time.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      if (len > bitCount_) throw Stop{InflateStatus::stopped};
      code |= static_cast<int>((bits_ >> (len - 1)) & 1);
      const int count = h.count[len];
      if (code - count < first) {
        bits_ >>= len;
        bitCount_ -= len;
        return h.symbol[index + (code - first)];
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    throw Stop{InflateStatus::stopped};
  }

  void reserve(std::size_t extra) {
    if (base_ + length_ + extra > max_) throw Stop{InflateStatus::outputLimit};
    if (length_ + extra <= capacity_) return;
    if (sink_) {
      makeRoom();
      return;  // extra is at most kSlack, which the buffer always has beyond the window
    }
    const std::size_t grown = std::min(std::max(capacity_ * 2, length_ + extra), max_);
    std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(grown);
    std::memcpy(larger.get(), out_.get(), length_);
    out_ = std::move(larger);
    capacity_ = grown;
  }

  void storedBlock() {
    // The length fields start at the next byte boundary.
    const int drop = bitCount_ % 8;
    bits_ >>= drop;
    bitCount_ -= drop;
    const std::uint32_t len = take(16);
    const std::uint32_t nlen = take(16);
    if (len != (~nlen & 0xFFFF)) throw Stop{InflateStatus::stopped};
    std::uint32_t remaining = len;
    while (remaining > 0 && bitCount_ >= 8) {
      reserve(1);
      out_[length_++] = static_cast<char>(take(8));
      --remaining;
    }
    // The buffer is empty here (byte-aligned and drained); bits a fast refill read ahead belong
    // to the bytes copied now, so they are dropped.
    if (remaining > 0) bits_ = 0;
    const std::size_t available = std::min<std::size_t>(remaining, size_ - pos_);
    // In steps a streaming buffer always has room for.
    for (std::size_t copied = 0; copied < available;) {
      const std::size_t step = std::min<std::size_t>(available - copied, kSlack);
      reserve(step);
      std::memcpy(out_.get() + length_, in_ + pos_, step);
      length_ += step;
      pos_ += step;
      copied += step;
    }
    if (available < remaining) throw Stop{InflateStatus::stopped};
  }

  void dynamicTables() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                            11, 4,  12, 3, 13, 2, 14, 1, 15};
    const int nlen = static_cast<int>(take(5)) + 257;
    const int ndist = static_cast<int>(take(5)) + 1;
    const int ncode = static_cast<int>(take(4)) + 4;
    if (nlen > 286 || ndist > 30) throw Stop{InflateStatus::stopped};
    std::array<std::uint8_t, 19> codeLengths{};
    for (int i = 0; i < ncode; ++i) codeLengths[kOrder[i]] = static_cast<std::uint8_t>(take(3));
    if (!buildHuffman(lengthCode_, codeLengths.data(), 19, Kind::codeLengths)) {
      throw Stop{InflateStatus::damagedTable};
    }
    std::array<std::uint8_t, 286 + 30> lengths{};
    int index = 0;
    while (index < nlen + ndist) {
      const int symbol = decode(lengthCode_);
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      int repeat = 0;
      if (symbol == 16) {
        if (index == 0) throw Stop{InflateStatus::stopped};
        value = lengths[index - 1];
        repeat = 3 + static_cast<int>(take(2));
      } else if (symbol == 17) {
        repeat = 3 + static_cast<int>(take(3));
      } else {
        repeat = 11 + static_cast<int>(take(7));
      }
      if (index + repeat > nlen + ndist) throw Stop{InflateStatus::stopped};
      while (repeat-- > 0) lengths[index++] = value;
    }
    // Without an end-of-block code the block could never end.
    if (lengths[256] == 0) throw Stop{InflateStatus::stopped};
    if (!buildHuffman(literals_, lengths.data(), nlen, Kind::literals)) throw Stop{InflateStatus::damagedTable};
    if (!buildHuffman(distances_, lengths.data() + nlen, ndist, Kind::distances)) {
      throw Stop{InflateStatus::damagedTable};
    }
  }

  static constexpr std::uint64_t kFastMask = (1u << kFastBits) - 1;

  std::uint32_t takeBits(std::uint32_t n) {
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1));
    bits_ >>= n;
    bitCount_ -= static_cast<int>(n);
    return value;
  }

  // Decodes while at least eight input bytes and kSlack bytes of output room are left; true
  // when the block's end was read. The state is held in locals, as every byte written through
  // a char pointer could otherwise change the members for all the compiler knows. The output
  // is not grown for the room: one sized to its declared length would double at its last
  // bytes, so the checked path grows it when a symbol really needs it.
  bool fastLoop(const Huffman& literals, const Huffman& distances) {
    if constexpr (std::endian::native != std::endian::little) return false;
    // The output may grow up to the buffer's end and the limit, whichever comes first.
    const std::size_t end = std::min(capacity_, max_ - base_);
    if (size_ < 8 || end < kSlack) return false;
    const std::uint8_t* const in = in_;
    const std::size_t lastRefill = size_ - 8;
    char* const out = out_.get();
    const std::size_t lastStep = end - kSlack;
    std::uint64_t bits = bits_;
    int count = bitCount_;
    std::size_t pos = pos_;
    std::size_t length = length_;
    auto store = [&] {
      bits_ = bits;
      bitCount_ = count;
      pos_ = pos;
      length_ = length;
    };
    auto load = [&] {
      bits = bits_;
      count = bitCount_;
      pos = pos_;
      length = length_;
    };
    auto take = [&](std::uint32_t n) {
      const auto value = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
      bits >>= n;
      count -= static_cast<int>(n);
      return value;
    };
    while (pos <= lastRefill && length <= lastStep) {
      // At least 56 bits from the next eight bytes; bits above the count may already hold
      // the next byte's low bits, which a later refill puts in the same place again.
      if (count < 56) {
        std::uint64_t word;
        std::memcpy(&word, in + pos, 8);
        bits |= word << count;
        pos += static_cast<std::size_t>(63 - count) >> 3;
        count |= 56;
      }
      std::uint32_t e = literals.entries[bits & kFastMask];
      if (Entry::kind(e) == Entry::literal) {
        // A second literal fits in the bits left (56 - 11) and in the room kept.
        take(Entry::length(e));
        out[length++] = static_cast<char>(Entry::value(e));
        e = literals.entries[bits & kFastMask];
        if (Entry::kind(e) != Entry::literal) continue;
        take(Entry::length(e));
        out[length++] = static_cast<char>(Entry::value(e));
        continue;
      }
      std::size_t len;
      if (Entry::kind(e) == Entry::baseAndExtra) {
        take(Entry::length(e));
        len = Entry::value(e) + take(Entry::extra(e));
      } else if (Entry::kind(e) == Entry::endOfBlock) {
        take(Entry::length(e));
        store();
        return true;
      } else {
        // A code longer than the table, or a symbol the checked decoding refuses.
        store();
        const int symbol = decode(literals);
        if (symbol < 256) {
          out_[length_++] = static_cast<char>(symbol);
          load();
          continue;
        }
        if (symbol == 256) return true;
        const int lengthIndex = symbol - 257;
        if (lengthIndex >= 29) throw Stop{InflateStatus::stopped};
        len = kLengthBase[lengthIndex] + takeBits(kLengthExtra[lengthIndex]);
        load();
      }
      std::size_t dist;
      const std::uint32_t d = distances.entries[bits & kFastMask];
      if (Entry::kind(d) == Entry::baseAndExtra) {
        take(Entry::length(d));
        dist = Entry::value(d) + take(Entry::extra(d));
      } else {
        store();
        const int distSymbol = decode(distances);
        if (distSymbol >= 30) throw Stop{InflateStatus::stopped};
        dist = kDistBase[distSymbol] + takeBits(kDistExtra[distSymbol]);
        load();
      }
      if (dist > length) {
        store();
        throw Stop{InflateStatus::stopped};
      }
      char* to = out + length;
      const char* from = to - dist;
      if (dist >= 8) {
        // Each word read was written before it is read, so words copy an overlapping match
        // right; the overrun stays inside the room kept. Most matches are short: their first
        // two words are copied without a loop.
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        for (std::size_t k = 16; k < len; k += 8) std::memcpy(to + k, from + k, 8);
      } else if (dist == 1) {
        std::memset(to, *from, len);
      } else {
        for (std::size_t k = 0; k < len; ++k) to[k] = from[k];
      }
      length += len;
    }
    store();
    return false;
  }

  void huffmanBlock(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      if (sink_ && capacity_ - length_ < kSlack) makeRoom();
      if (fastLoop(literals, distances)) return;
      // Near the end of the input or of the output limit: one symbol with every check.
      const int symbol = decode(literals);
      if (symbol < 256) {
        reserve(1);
        out_[length_++] = static_cast<char>(symbol);
        continue;
      }
      if (symbol == 256) return;
      const int lengthIndex = symbol - 257;
      if (lengthIndex >= 29) throw Stop{InflateStatus::stopped};
      const std::size_t len = kLengthBase[lengthIndex] + take(kLengthExtra[lengthIndex]);
      const int distSymbol = decode(distances);
      if (distSymbol >= 30) throw Stop{InflateStatus::stopped};
      const std::size_t dist = kDistBase[distSymbol] + take(kDistExtra[distSymbol]);
      if (dist > length_) throw Stop{InflateStatus::stopped};
      reserve(len);
      char* out = out_.get();
      const std::size_t from = length_ - dist;
      if (dist >= len) {
        std::memcpy(out + length_, out + from, len);
      } else {
        for (std::size_t k = 0; k < len; ++k) out[length_ + k] = out[from + k];
      }
      length_ += len;
    }
  }

  InflateStatus decodeBlocks() {
    try {
      for (;;) {
        const std::uint32_t last = take(1);
        const std::uint32_t type = take(2);
        if (type == 0) {
          storedBlock();
        } else if (type == 1) {
          huffmanBlock(fixedLiterals(), fixedDistances());
        } else if (type == 2) {
          dynamicTables();
          huffmanBlock(literals_, distances_);
        } else {
          return InflateStatus::stopped;
        }
        if (last) return InflateStatus::complete;
      }
    } catch (const Stop& stop) {
      return stop.status;
    }
  }

  const std::uint8_t* in_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::uint64_t bits_ = 0;
  int bitCount_ = 0;
  std::size_t max_;
  const InflateSink* sink_ = nullptr;
  std::size_t piece_ = 0;
  std::unique_ptr<char[]> out_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;  // bytes in out_
  std::size_t base_ = 0;    // bytes dropped from the front of out_ (streaming only)
  std::size_t handed_ = 0;  // bytes of out_ handed to the sink
  Huffman lengthCode_, literals_, distances_;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const ByteBuffer& bytes) { return out << bytes.view(); }

InflateResult inflateRaw(std::string_view input, std::size_t maxOutput, std::size_t sizeHint) {
  return Decoder(input, maxOutput, sizeHint).run();
}

InflateStatus inflateRawTo(std::string_view input, std::size_t maxOutput, std::size_t piece, const InflateSink& sink) {
  return Decoder(input, maxOutput, piece, sink).stream();
}

}  // namespace lodgera
