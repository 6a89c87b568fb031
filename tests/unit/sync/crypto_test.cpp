/*
 * Checks the sync crypto and base64 helpers against published known-answer vectors, and checks
 * that the reusable objects (HmacSha256, Aes256Gcm and the sliced Pbkdf2Sha256) give the same
 * bytes as the one-call functions. Expected values are written as lowercase hex, and outputs are
 * turned into hex with hexText before comparison. The refusal paths are checked as well: a changed
 * tag, nonce or length makes open return nullopt, non-canonical base64 gives nullopt, wrong key or
 * nonce lengths throw, and asking for a PBKDF2 result too early throws.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "test_bytes.h"

namespace lodgera {
namespace {

using test::bytes;
using test::fromHex;

// RFC 4231; case 5 is truncated to 128 bits there, so only that prefix is published.
TEST(HmacSha256, Rfc4231Vectors) {
  // The expected value may be shorter than the full 64 hex digits of a SHA-256 MAC, and the loop
  // compares only that many leading characters.
  struct Case {
    Bytes key;
    Bytes data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {Bytes(20, 0x0b), bytes("Hi There"), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes("Jefe"), bytes("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {Bytes(20, 0xaa), Bytes(50, 0xdd), "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {Bytes(20, 0x0c), bytes("Test With Truncation"), "a3b6167473100ee06e0c796c2955552b"},
      {Bytes(131, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {Bytes(131, 0xaa),
       bytes("This is a test using a larger than block-size key and a larger than block-size data. The key needs to "
             "be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string mac = hexText(hmacSha256(cases[i].key, cases[i].data));
    // For case 5 the expected text has 32 hex digits, so only the first 16 MAC bytes are compared;
    // every other case compares all 64 digits. The index plus one matches the case numbers of the
    // RFC because the cases are listed in that order.
    EXPECT_EQ(mac.substr(0, cases[i].expected.size()), cases[i].expected) << "case " << i + 1;
  }
}

TEST(Digest, AbcVectors) {
  // sha1Hex takes text and returns hex directly, while sha256 returns bytes that still need
  // hexText.
  EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hexText(sha256(bytesOf("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// RFC 7914 section 11, through the one-call form and through the sliced form with slice sizes
// that fall on, across and far beyond the block boundary.
TEST(Pbkdf2Sha256, Rfc7914Vectors) {
  struct Case {
    std::string password;
    std::string salt;
    std::uint32_t iterations;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd"
       "509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d07"
       "8478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    // A 64-byte output is two 32-byte SHA-256 blocks, so the expected text has 128 hex digits.
    EXPECT_EQ(hexText(pbkdf2Sha256(bytesOf(c.password), bytesOf(c.salt), c.iterations, 64)), c.expected) << c.password;
    // advance returns true once the derivation is finished. A slice of 2^40 rounds lets a single
    // call finish all the work.
    for (const std::uint64_t slice : {1ull, 7ull, 2000ull, 1ull << 40}) {
      Pbkdf2Sha256 kdf(bytesOf(c.password), bytesOf(c.salt), c.iterations, 64);
      // The cap of one million calls turns a derivation that never reports finished into a failed
      // ASSERT instead of a hang. With slice 1, the 80000-iteration case needs 160000 rounds,
      // which is well under the cap.
      std::uint64_t calls = 0;
      while (!kdf.advance(slice) && calls < 1'000'000) ++calls;
      ASSERT_TRUE(kdf.finished()) << c.password << " slice " << slice;
      // Each of the two output blocks takes `iterations` rounds, so 80000 iterations gives 160000
      // rounds done.
      EXPECT_EQ(kdf.roundsDone(), 2ull * c.iterations);
      EXPECT_EQ(hexText(kdf.result()), c.expected) << c.password << " slice " << slice;
    }
  }
}

TEST(Pbkdf2Sha256, SlicedFormCutsTheLastBlockLikeTheLibrary) {
  // These lengths fall below, on and just past one 32-byte block. A length of 70 needs three
  // blocks, and the last one is cut to 6 bytes.
  for (const std::size_t length : {1u, 31u, 32u, 33u, 70u}) {
    Pbkdf2Sha256 kdf(bytesOf("passwd"), bytesOf("salt"), 3, length);
    // One round cannot finish even a single 3-iteration block, and result() throws while the
    // derivation is unfinished.
    EXPECT_FALSE(kdf.advance(1));
    EXPECT_THROW(kdf.result(), std::logic_error);
    // At most three blocks of three rounds remain, so 1000 rounds more than covers them.
    kdf.advance(1000);
    EXPECT_EQ(kdf.result(), pbkdf2Sha256(bytesOf("passwd"), bytesOf("salt"), 3, length)) << length;
  }
}

// The AES-256 cases with 96-bit nonces and no associated data from the GCM submission
// (McGrew and Viega, test cases 13 to 15).
TEST(Aes256Gcm, KnownAnswersAndTagFailure) {
  struct Case {
    std::string key;
    std::string nonce;
    std::string plain;
    std::string sealed;  // ciphertext ‖ tag
  };
  // 64 hex digits give a 32-byte key, and 24 hex digits give the 12-byte (96-bit) nonce.
  const std::string zeroKey(64, '0');
  const std::string key15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
  const std::vector<Case> cases = {
      {zeroKey, std::string(24, '0'), "", "530f8afbc74536b9a963b4f1c4cb738b"},
      {zeroKey, std::string(24, '0'), std::string(32, '0'),
       "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
      {key15, "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de6"
       "57ba637b391aafd255",
       "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
       "0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
  };
  for (const Case& c : cases) {
    const Bytes key = fromHex(c.key);
    const Bytes nonce = fromHex(c.nonce);
    // The sealed output is the ciphertext, which is as long as the plaintext, followed by a
    // 16-byte tag. With an empty plaintext, only the tag remains.
    const Bytes sealed = aes256GcmSeal(key, nonce, fromHex(c.plain));
    EXPECT_EQ(hexText(sealed), c.sealed);
    EXPECT_EQ(aes256GcmOpen(key, nonce, sealed), fromHex(c.plain));

    Bytes badTag = sealed;
    // Flipping one bit of the tag must make open return nullopt rather than throw.
    badTag.back() ^= 0x01;
    EXPECT_EQ(aes256GcmOpen(key, nonce, badTag), std::nullopt);
    Bytes otherNonce = nonce;
    otherNonce[0] ^= 0x80;
    EXPECT_EQ(aes256GcmOpen(key, otherNonce, sealed), std::nullopt);
    // Fifteen bytes is shorter than a tag alone, so this is refused even for the empty plaintext.
    EXPECT_EQ(aes256GcmOpen(key, nonce, ByteView(sealed).first(15)), std::nullopt);
  }
}

// One object for many messages must give what a fresh key setup gives for each, also after a
// message that failed its tag check left the context half-way.
TEST(Aes256Gcm, OneKeyForManyMessagesMatchesTheOneCallForm) {
  const Bytes key = fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
  Aes256Gcm gcm(key);
  // The plaintexts are empty, 1 byte, 100 bytes, non-ASCII UTF-8 text, and 17 bytes (one past an
  // AES block).
  const std::vector<std::string> plains = {"", "a", std::string(100, 'b'), "Gäste – Zimmer 12", std::string(17, 'c')};
  for (std::size_t i = 0; i < plains.size(); ++i) {
    // Each message gets its own nonce: 12 bytes that all equal i.
    const Bytes nonce(12, static_cast<std::uint8_t>(i));
    Bytes sealed = bytes("kept");
    gcm.seal(nonce, bytesOf(plains[i]), sealed);
    // seal appends to the output buffer instead of replacing it, so the four bytes already there
    // must survive.
    EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + 4), bytes("kept")) << i;
    const Bytes alone = aes256GcmSeal(key, nonce, bytesOf(plains[i]));
    EXPECT_EQ(Bytes(sealed.begin() + 4, sealed.end()), alone) << i;

    Bytes forged = alone;
    forged.back() ^= 0x20;
    // The forged open runs first, so the genuine open on the next line shows that a failed tag
    // check leaves the object usable.
    EXPECT_EQ(gcm.open(nonce, forged), std::nullopt) << i;
    EXPECT_EQ(gcm.open(nonce, alone), bytes(plains[i])) << i;
  }
  // A 16-byte key, which is the AES-128 size, is refused.
  EXPECT_THROW(Aes256Gcm(ByteView(key).first(16)), std::invalid_argument);
  Bytes out;
  // A nonce other than 12 bytes is refused when sealing.
  EXPECT_THROW(gcm.seal(Bytes(8, 0), bytesOf("x"), out), std::invalid_argument);
}

TEST(HmacSha256, OneKeyForManyMessagesMatchesTheOneCallForm) {
  const Bytes key = bytes("Jefe");
  HmacSha256 mac(key);
  // The repeated message and the empty one in between show that no state carries over from one mac
  // call to the next.
  for (const std::string data : {"what do ya want for nothing?", "", "what do ya want for nothing?", "rooms/1"}) {
    const auto reused = mac.mac(bytesOf(data));
    EXPECT_EQ(Bytes(reused.begin(), reused.end()), hmacSha256(key, bytesOf(data))) << data;
  }
  // After several messages, the reused object still gives RFC 4231 case 2.
  EXPECT_EQ(hexText(mac.mac(bytesOf("what do ya want for nothing?"))),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

// RFC 4648 section 10; these bytes need neither "+" nor "/", so both alphabets agree.
TEST(Base64, Rfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},       {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    std::string unpadded = encoded;
    // For the empty case, find_last_not_of gives npos, which wraps to 0 when one is added, so
    // erase leaves the string empty.
    unpadded.erase(unpadded.find_last_not_of('=') + 1);
    EXPECT_EQ(base64Encode(bytes(plain)), encoded);
    EXPECT_EQ(base64Decode(encoded), bytes(plain)) << encoded;
    EXPECT_EQ(base64UrlEncode(bytes(plain), true), encoded);
    // The URL encoder pads only when asked, while the URL decoder takes both the padded and the
    // unpadded form.
    EXPECT_EQ(base64UrlEncode(bytes(plain)), unpadded);
    EXPECT_EQ(base64UrlDecode(encoded), bytes(plain)) << encoded;
    EXPECT_EQ(base64UrlDecode(unpadded), bytes(plain)) << unpadded;
  }
}

TEST(Base64, AlphabetsDifferOnlyInTheLastTwoDigits) {
  // These bytes split into the 6-bit groups 62, 63, 62, 63, which are exactly the two digits in
  // which the alphabets differ.
  const Bytes high = {0xfb, 0xff, 0xbf};
  EXPECT_EQ(base64Encode(high), "+/+/");
  EXPECT_EQ(base64UrlEncode(high), "-_-_");
  EXPECT_EQ(base64Decode("-_-_"), std::nullopt);
  EXPECT_EQ(base64UrlDecode("+/+/"), std::nullopt);
  EXPECT_EQ(base64UrlDecode("-_-_"), high);
}

// Every text here differs from what the encoder writes for any bytes.
TEST(Base64, RefusesNonCanonicalText) {
  // Besides stray, embedded NUL and whitespace characters, misplaced padding and wrong lengths,
  // the list has codes whose unused low bits are not zero. In "Zm==", m is 38 (100110), and a
  // one-byte tail needs its low four bits clear; in "Zm9=", 9 is 61 (111101), and a two-byte tail
  // needs its low two bits clear.
  for (const std::string& text : std::vector<std::string>{"Zg", "Zg=", "Zg===", "Z===", "Zm9vY", "=Zg=", "Zm==", "Zh==", "Zm9=", "Zm9v\n",
                                 "Zm9v YmFy", "Zg==Zg==", "Zm9v!", std::string("Zm9\0", 4)}) {
    EXPECT_EQ(base64Decode(text), std::nullopt) << text;
  }
  // A lone digit cannot make a byte, "Zh" leaves nonzero bits, "Zm9=A" has data after padding, and
  // '+' belongs to the other alphabet.
  for (const std::string& text : std::vector<std::string>{"Z", "Zg=", "Zm9vY", "Zh", "Zm9=A", "Zm+v"}) {
    EXPECT_EQ(base64UrlDecode(text), std::nullopt) << text;
  }
}

TEST(RandomBytes, GivesTheAskedLengthAndFreshBytes) {
  EXPECT_TRUE(randomBytes(0).empty());
  const Bytes a = randomBytes(32);
  EXPECT_EQ(a.size(), 32u);
  // Two 32-byte draws from a working generator match only with a chance of 2^-256.
  EXPECT_NE(a, randomBytes(32));
}

TEST(ConstantTimeEqual, ComparesLengthAndContent) {
  EXPECT_TRUE(constantTimeEqual(bytes("abc"), bytes("abc")));
  EXPECT_TRUE(constantTimeEqual(Bytes{}, Bytes{}));
  EXPECT_FALSE(constantTimeEqual(bytes("abc"), bytes("abd")));
  // A length difference alone makes the comparison false.
  EXPECT_FALSE(constantTimeEqual(bytes("abc"), bytes("abcd")));
}

}  // namespace
}  // namespace lodgera
