#include "exchange/inflater.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace lodgera {
namespace {

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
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
};

enum class Kind { codeLengths, literals, distances };

// Builds the code for `n` lengths. Over-subscribed codes are refused, and so are
// incomplete ones, except that literal and distance codes may be incomplete when their
// longest code is one bit (a single used symbol). A code without any symbol is accepted;
// every attempt to decode with it fails.
bool buildHuffman(Huffman& h, const std::uint8_t* lengths, int n, Kind kind) {
  h.count.fill(0);
  h.fast.fill(0);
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
      for (int fill = reversed; fill < (1 << kFastBits); fill += 1 << len) h.fast[fill] = entry;
    }
    code <<= 1;
  }
  return true;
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
  Decoder(std::string_view input, std::size_t maxOutput, std::size_t sizeHint)
      : in_(reinterpret_cast<const std::uint8_t*>(input.data())), size_(input.size()), max_(maxOutput) {
    // Deflate cannot expand one input byte to more than 1032 output bytes.
    const std::size_t reachable = input.size() > max_ / 1032 ? max_ : input.size() * 1032 + 1024;
    out_.resize(std::min({std::max<std::size_t>(sizeHint, 4096), reachable, max_}));
  }

  InflateResult run() {
    InflateResult result;
    result.status = decodeBlocks();
    out_.resize(length_);
    result.output = std::move(out_);
    return result;
  }

 private:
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
    if (length_ + extra > max_) throw Stop{InflateStatus::outputLimit};
    if (length_ + extra <= out_.size()) return;
    std::size_t grown = std::max(out_.size() * 2, length_ + extra);
    out_.resize(std::min(grown, max_));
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
    const std::size_t available = std::min<std::size_t>(remaining, size_ - pos_);
    reserve(available);
    std::memcpy(out_.data() + length_, in_ + pos_, available);
    length_ += available;
    pos_ += available;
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

  void huffmanBlock(const Huffman& literals, const Huffman& distances) {
    for (;;) {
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
      char* out = out_.data();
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
  std::string out_;
  std::size_t length_ = 0;
  Huffman lengthCode_, literals_, distances_;
};

}  // namespace

InflateResult inflateRaw(std::string_view input, std::size_t maxOutput, std::size_t sizeHint) {
  return Decoder(input, maxOutput, sizeHint).run();
}

}  // namespace lodgera
