// The inflater checked against zlib, which serves here only as the reference decoder.
#include "exchange/inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace lodgera {
namespace {

// A 32 MiB output limit, above any output these tests produce.
constexpr std::size_t kLimit = 32u << 20;

std::string zlibDeflate(const std::string& data, int level, int strategy) {
  z_stream stream{};
  // Negative window bits ask zlib for a raw deflate stream, with no zlib header or checksum, which
  // is what inflateRaw reads.
  EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  // deflateBound gives a size the whole stream is sure to fit in, so the single Z_FINISH call can
  // end the stream.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

struct Reference {
  std::string output;
  bool complete = false;
  bool damagedTable = false;
};

// zlib's view of a raw stream: what it produced before it finished or stopped, and
// whether it stopped on a Huffman table it refused to build.
Reference zlibInflate(const std::string& input, std::size_t capacity) {
  Reference ref;
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  ref.output.resize(capacity);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(ref.output.data());
  stream.avail_out = static_cast<uInt>(capacity);
  // A single Z_FINISH call stops at the stream's end, at an error, or when capacity runs out.
  const int rc = inflate(&stream, Z_FINISH);
  ref.complete = rc == Z_STREAM_END;
  if (rc == Z_DATA_ERROR && stream.msg) {
    const std::string msg = stream.msg;
    // zlib reports table faults only through its message text, so these three messages mark a
    // Huffman table it refused to build.
    ref.damagedTable = msg == "invalid code lengths set" || msg == "invalid literal/lengths set" ||
                       msg == "invalid distances set";
  }
  ref.output.resize(stream.total_out);
  inflateEnd(&stream);
  return ref;
}

void expectSameAsZlib(const std::string& stream, const std::string& label) {
  // zlib gets 8 MiB of room; the inputs compared here come from at most 20,000 data bytes or 600
  // random bytes.
  const Reference ref = zlibInflate(stream, 8u << 20);
  const InflateResult mine = inflateRaw(stream, kLimit);
  // When zlib refused a table, the inflater must report damagedTable too; the outputs are not
  // compared then.
  if (ref.damagedTable) {
    EXPECT_EQ(mine.status, InflateStatus::damagedTable) << label;
    return;
  }
  // Otherwise both must agree on whether the stream completed and produce the same bytes up to
  // where they stopped.
  EXPECT_EQ(mine.status == InflateStatus::complete, ref.complete) << label;
  EXPECT_NE(mine.status, InflateStatus::damagedTable) << label;
  ASSERT_EQ(mine.output.size(), ref.output.size()) << label;
  EXPECT_TRUE(mine.output == ref.output) << label;
}

std::string sampleData(std::mt19937& rng, std::size_t size, int kind) {
  std::string data(size, '\0');
  // kind picks the data shape, so that deflate is pushed into different block types and match
  // patterns.
  switch (kind) {
    case 0:  // random bytes: mostly stored or literal-heavy blocks
      for (char& c : data) c = static_cast<char>(rng());
      break;
    case 1: {  // a small alphabet with repeats: long matches, dynamic tables
      const std::string words[] = {"<row r=\"", "\"><c t=\"s\"><v>", "</v></c>", "Ana ", "Room 12 ", "2024-03-05"};
      data.clear();
      while (data.size() < size) data += words[rng() % 6] + std::to_string(rng() % 1000);
      data.resize(size);
      break;
    }
    default:  // runs of one byte: overlapping copies with distance 1
      // Values from 0 to 2, where the divisor is drawn anew for each byte.
      for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i / (1 + rng() % 300)) % 3);
      break;
  }
  return data;
}

TEST(Inflater, MatchesZlibOnRealStreamsOfManySizes) {
  std::mt19937 rng(1951);
  // The sizes sit around 258, the longest match, and 32768, the window size.
  const std::size_t sizes[] = {0, 1, 2, 3, 100, 258, 259, 4095, 32768, 32769, 65536, 100'000, 1'000'000};
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (const std::size_t size : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      const std::string data = sampleData(rng, size, kind);
      // Level 0 writes stored blocks; the other levels and the five strategies give fixed and
      // dynamic Huffman blocks.
      for (const int level : {0, 1, 6, 9}) {
        for (const int strategy : strategies) {
          const std::string stream = zlibDeflate(data, level, strategy);
          // The data size is passed as the size hint.
          const InflateResult result = inflateRaw(stream, kLimit, data.size());
          const std::string label = "size " + std::to_string(size) + " kind " + std::to_string(kind) + " level " +
                                    std::to_string(level) + " strategy " + std::to_string(strategy);
          ASSERT_EQ(result.status, InflateStatus::complete) << label;
          ASSERT_TRUE(result.output == data) << label;
        }
      }
    }
  }
}

// Compressed and stored blocks in turn, each change of level flushing a block, so a stored
// block starts right after input the decoder may already have read ahead into its bits.
TEST(Inflater, DecodesStreamsMixingStoredAndCompressedBlocks) {
  std::mt19937 rng(2026);
  for (int round = 0; round < 40; ++round) {
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // 1 MiB of output room holds six pieces of at most 5000 bytes, compressed or stored.
    std::string data, out(1u << 20, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    for (int part = 0; part < 6; ++part) {
      // Even parts are compressed at level 6 and odd parts are stored.
      ASSERT_EQ(deflateParams(&stream, part % 2 == 0 ? 6 : 0, Z_DEFAULT_STRATEGY), Z_OK);
      const std::string piece = sampleData(rng, 1 + rng() % 5000, part % 3);
      data += piece;
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      stream.avail_in = static_cast<uInt>(piece.size());
      ASSERT_EQ(deflate(&stream, Z_NO_FLUSH), Z_OK);
    }
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    const InflateResult result = inflateRaw(out, kLimit, data.size());
    ASSERT_EQ(result.status, InflateStatus::complete) << "round " << round;
    ASSERT_TRUE(result.output == data) << "round " << round;
  }
}

TEST(Inflater, MatchesZlibOnDamagedAndCutStreams) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    const std::string data = sampleData(rng, 1 + rng() % 20'000, round % 3);
    std::string stream = zlibDeflate(data, 1 + round % 9, round % 5 == 0 ? Z_FIXED : Z_DEFAULT_STRATEGY);
    if (round % 4 == 0) {
      // Every fourth round cuts the stream to a random length from 0 up to its full size.
      stream.resize(rng() % (stream.size() + 1));
    } else {
      // The other rounds flip one to four single bits at random positions.
      for (int flips = 1 + round % 4; flips > 0; --flips) {
        stream[rng() % stream.size()] ^= static_cast<char>(1u << (rng() % 8));
      }
    }
    expectSameAsZlib(stream, "round " + std::to_string(round));
  }
}

TEST(Inflater, MatchesZlibOnRandomBytes) {
  std::mt19937 rng(42);
  for (int round = 0; round < 3000; ++round) {
    std::string stream(1 + rng() % 600, '\0');
    for (char& c : stream) c = static_cast<char>(rng());
    // Steer a third of the inputs into dynamic blocks so their headers get exercised.
    if (round % 3 == 0) stream[0] = static_cast<char>((stream[0] & ~6) | 4);
    expectSameAsZlib(stream, "round " + std::to_string(round));
  }
}

struct CraftedCase {
  const char* name;
  std::vector<unsigned char> bytes;
  InflateStatus status;
  std::string output;
};

class InflaterCraftedTest : public testing::TestWithParam<CraftedCase> {};

TEST_P(InflaterCraftedTest, Decodes) {
  const CraftedCase& c = GetParam();
  const std::string stream(c.bytes.begin(), c.bytes.end());
  const InflateResult result = inflateRaw(stream, kLimit);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.output, c.output);
  // Each crafted stream is also checked against zlib's reading of it.
  expectSameAsZlib(stream, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflaterCraftedTest,
    testing::Values(
        // Stored block "hi" (final).
        CraftedCase{"StoredBlock", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i'}, InflateStatus::complete, "hi"},
        // LEN and NLEN disagree.
        CraftedCase{"StoredLengthCheckFails", {0x01, 0x02, 0x00, 0xFD, 0xFE, 'h', 'i'}, InflateStatus::stopped, ""},
        // Stored block cut after one byte: the byte is kept.
        CraftedCase{"StoredBlockCut", {0x01, 0x02, 0x00, 0xFD, 0xFF, 'h'}, InflateStatus::stopped, "h"},
        // Block type 3 is invalid.
        CraftedCase{"InvalidBlockType", {0x07}, InflateStatus::stopped, ""},
        // Fixed block: literal 'a', then a match with distance 2 before any second byte.
        CraftedCase{"DistanceBeforeStart", {0x4B, 0x04, 0x42}, InflateStatus::stopped, "a"},
        // Dynamic block, 19 code-length codes all of length 1: over-subscribed.
        CraftedCase{"OverSubscribedCodeLengths",
                    {0x04, 0xE0, 0x93, 0x24, 0x49, 0x92, 0x24, 0x49, 0x92, 0x00},
                    InflateStatus::damagedTable, ""},
        CraftedCase{"Empty", {}, InflateStatus::stopped, ""}),
    [](const testing::TestParamInfo<CraftedCase>& info) { return std::string(info.param.name); });

TEST(Inflater, StopsAtOutputLimit) {
  const std::string zeros(3u << 20, '\0');
  const std::string stream = zlibDeflate(zeros, 9, Z_DEFAULT_STRATEGY);
  // One byte short of the 3 MiB output: decoding stops with outputLimit and never goes past the
  // limit.
  const InflateResult over = inflateRaw(stream, (3u << 20) - 1);
  EXPECT_EQ(over.status, InflateStatus::outputLimit);
  EXPECT_LE(over.output.size(), (3u << 20) - 1);
  // A limit equal to the output size is enough to complete.
  const InflateResult exact = inflateRaw(stream, 3u << 20);
  EXPECT_EQ(exact.status, InflateStatus::complete);
  EXPECT_EQ(exact.output.size(), 3u << 20);
}

TEST(Inflater, HugeSizeHintDoesNotPreallocateBeyondInput) {
  const std::string stream = zlibDeflate("abc", 9, Z_DEFAULT_STRATEGY);
  // A hint of 4,000,000,000 bytes, while the test requires the result's buffer to stay under 1
  // MiB.
  const InflateResult result = inflateRaw(stream, kLimit, 4'000'000'000u);
  EXPECT_EQ(result.output, "abc");
  EXPECT_LT(result.output.capacity(), 1u << 20);
}

// Every piece a streaming decode hands over, joined, and its status.
struct Streamed {
  std::string output;
  InflateStatus status;
  std::size_t largestPiece = 0;
  bool emptyPiece = false;
};

// The receiver appends each piece and also records the largest piece and whether any piece was
// empty.
Streamed inflateInPieces(const std::string& stream, std::size_t limit, std::size_t piece) {
  Streamed streamed;
  streamed.status = inflateRawTo(stream, limit, piece, [&](std::string_view bytes) {
    streamed.output.append(bytes);
    streamed.largestPiece = std::max(streamed.largestPiece, bytes.size());
    streamed.emptyPiece = streamed.emptyPiece || bytes.empty();
  });
  return streamed;
}

// Outputs sized around the first buffer's size (4096 without a hint) and the streaming
// buffer's (the 32 KiB window and one piece), in whole and in pieces of several sizes: the
// pieces join to the whole output, whatever the stream ends with.
TEST(Inflater, StreamedPiecesJoinToTheWholeOutput) {
  std::mt19937 rng(77);
  std::vector<std::string> streams;
  for (const std::size_t size : {4095, 4096, 4097, 32768 + 1000, 32768 + 4096, 300'000}) {
    for (int kind = 0; kind < 3; ++kind) {
      const std::string data = sampleData(rng, size, kind);
      streams.push_back(zlibDeflate(data, 6, Z_DEFAULT_STRATEGY));
      // Level 0 gives stored blocks. The cut copy below is made from this stored stream, and a
      // separate level-9 stream gets one bit flipped in its middle byte.
      streams.push_back(zlibDeflate(data, 0, Z_DEFAULT_STRATEGY));  // stored blocks
      std::string cut = streams.back();
      cut.resize(cut.size() * 2 / 3);
      streams.push_back(cut);
      std::string damaged = zlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
      damaged[damaged.size() / 2] ^= 0x10;
      streams.push_back(damaged);
    }
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const InflateResult whole = inflateRaw(streams[i], kLimit);
    for (const std::size_t piece : {1, 1000, 4096, 65536}) {
      // Each stream is decoded whole and then in pieces. Status and joined bytes must match the
      // whole decode, no piece may exceed the requested size, and none may be empty.
      const Streamed streamed = inflateInPieces(streams[i], kLimit, piece);
      const std::string label = "stream " + std::to_string(i) + " piece " + std::to_string(piece);
      EXPECT_EQ(streamed.status, whole.status) << label;
      ASSERT_TRUE(whole.output == streamed.output) << label;
      EXPECT_LE(streamed.largestPiece, piece) << label;
      EXPECT_FALSE(streamed.emptyPiece) << label;
    }
  }
}

TEST(Inflater, StreamingStopsAtOutputLimit) {
  const std::string zeros(3u << 20, '\0');
  const std::string stream = zlibDeflate(zeros, 9, Z_DEFAULT_STRATEGY);
  // Even when stopped at the limit, the pieces delivered must all be zero bytes, a prefix of the
  // real output.
  const Streamed over = inflateInPieces(stream, (3u << 20) - 1, 65536);
  EXPECT_EQ(over.status, InflateStatus::outputLimit);
  EXPECT_LE(over.output.size(), (3u << 20) - 1);
  EXPECT_EQ(over.output.find_first_not_of('\0'), std::string::npos);
  const Streamed exact = inflateInPieces(stream, 3u << 20, 65536);
  EXPECT_EQ(exact.status, InflateStatus::complete);
  EXPECT_EQ(exact.output.size(), 3u << 20);
}

// An exception from the receiver ends the decoding and reaches the caller.
TEST(Inflater, ReceiverExceptionStopsTheDecoding) {
  std::mt19937 rng(5);
  const std::string stream = zlibDeflate(sampleData(rng, 200'000, 1), 6, Z_DEFAULT_STRATEGY);
  int calls = 0;
  EXPECT_THROW(inflateRawTo(stream, kLimit, 1000,
                            [&](std::string_view) {
                              // Throws on the third piece. The count staying at 3 afterwards shows
                              // no piece is delivered after the exception.
                              if (++calls == 3) throw std::runtime_error("enough");
                            }),
               std::runtime_error);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace lodgera
