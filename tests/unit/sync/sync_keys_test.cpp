/*
 * Checks the key rules of sync: the password length rule, key derivation against known answers and
 * in slices, sealing and opening envelopes, item tags, verifiers and the text form of keys. Most
 * tests use `fixedKeys` instead of a derivation, so each one runs fast and gets the same key bytes
 * every time; only the derivation tests pay its cost. The tampering tests change an envelope
 * character by character and bit by bit, and expect every changed envelope to be refused.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync/sync_error.h"
#include "sync/sync_keys.h"
#include "test_bytes.h"

namespace lodgera {
namespace {

using test::bytes;
using test::fromHex;

// Keys without the derivation's cost: content bytes seed..seed+31, tag bytes seed+32...
SyncKeys fixedKeys(std::uint8_t seed) {
  SyncKeys keys;
  // `iota` counts up from the seed. The tag key's start wraps past 255 for seeds above 223, and no
  // test here uses such a seed.
  std::iota(keys.content.begin(), keys.content.end(), seed);
  std::iota(keys.tag.begin(), keys.tag.end(), static_cast<std::uint8_t>(seed + 32));
  return keys;
}

// A fixed salt, so the known answers below repeat.
const Bytes kSalt = fromHex("000102030405060708090a0b0c0d0e0f");

// Length is counted in UTF-16 code units, not bytes or code points. For example, é is two bytes
// but one unit, and U+1F511 is four bytes but two units.
TEST(SyncPassword, CountsUtf16UnitsAndRefusesFewerThanEight) {
  struct Case {
    std::string password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"1234567", false},
      {"12345678", true},
      {"  abcd  ", true},                                      // spaces count as typed
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", false},  // 7 × é: 14 bytes, 7 units
      {"\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91", true},  // 4 × U+1F511: 8 units
      {"\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91" "a", false},               // 3 × U+1F511 + a: 7 units
  };
  for (const Case& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(checkSyncPassword(c.password)) << c.password;
      continue;
    }
    try {
      checkSyncPassword(c.password);
      ADD_FAILURE() << "accepted: " << c.password;
    } catch (const SyncError& e) {
      EXPECT_EQ(std::string(e.what()), kSyncPasswordTooShort);
    }
    // Both derivation entry points apply the same check, so a short password never reaches a
    // derivation.
    EXPECT_THROW(deriveSyncKeys(c.password, kSalt), SyncError) << c.password;
    EXPECT_THROW(SyncKeyDerivation(c.password, kSalt), SyncError) << c.password;
  }
}

// Known answers pin the iteration count, the output length, the split into the two keys and
// that the text is used exactly as typed (spaces and non-ASCII included).
TEST(DeriveSyncKeys, KnownAnswers) {
  struct Case {
    std::string password;
    std::string derived;  // content key ‖ tag key
  };
  const std::vector<Case> cases = {
      {"correct horse battery",
       "b3faaeea5c35e98e8c05027d27280b9ce6a110b5a79c39eefe18c4ca461294fdfc4d082dc4deaced98b5407cf1e8422eac22fc909fb9dff"
       "dd05a520da0ca9992"},
      {" correct horse battery ",
       "d5bda2c3e6f2cf98e35a3ad3f73090b06fb5ec062674ba16c8817e4ba9e3c47a4fcd05f152ab360328ceb96597afab5ad8a36e9a43bfeab"
       "cb8e5d4b84e34d26a"},
      {"\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c-\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87\xf0\x9f\x94\x91",
       "dfd18b351e764b4a3b726cf05da2c873488cb4e815b5c85b0a56ac8dc80ba06189059418381a209f5c7d3d39388a1b62407a97a86ea9e5c"
       "3e7a1302ff241ead7"},
  };
  for (const Case& c : cases) {
    // The content key's hex comes first, then the tag key's, compared as one string.
    const SyncKeys keys = deriveSyncKeys(c.password, kSalt);
    EXPECT_EQ(hexText(keys.content) + hexText(keys.tag), c.derived) << c.password;
  }
}

TEST(SyncKeyDerivation, SlicesOfTwoThousandRoundsGiveTheSameKeys) {
  SyncKeyDerivation derivation("correct horse battery", kSalt);
  // Asking for the keys before the last round throws.
  EXPECT_THROW(derivation.keys(), std::logic_error);
  int slices = 0;
  double last = derivation.progress();
  EXPECT_EQ(last, 0.0);
  // The cap stops a derivation that never reports done from looping forever. Sixty slices of 2000
  // rounds make the 120,000 rounds.
  while (slices < 1000) {
    ++slices;
    const bool done = derivation.advance(2000);
    // Progress must rise with every slice, starting at 0.0 and ending at exactly 1.0.
    EXPECT_GT(derivation.progress(), last);
    last = derivation.progress();
    if (done) break;
  }
  EXPECT_EQ(slices, 60);  // two 32-byte blocks of 60,000 rounds each
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(derivation.keys(), deriveSyncKeys("correct horse battery", kSalt));
}

TEST(SyncKeys, TwoDevicesWithOnePasswordReadEachOther) {
  const Bytes salt = newSyncSalt();
  ASSERT_EQ(salt.size(), kSyncSaltSize);
  const SyncKeys first = deriveSyncKeys("river stone 42", salt);
  // The second device reads the salt from its Base64 text, as it would arrive from the service.
  const SyncKeys second = deriveSyncKeys("river stone 42", *base64Decode(base64Encode(salt)));
  EXPECT_EQ(openText(second, sealText(first, "{\"name\":\"Room 4\"}")), "{\"name\":\"Room 4\"}");
  EXPECT_EQ(itemTag(first, "rooms/abc"), itemTag(second, "rooms/abc"));
  EXPECT_TRUE(checkVerifier(second, makeVerifier(first)));
  // One changed character in the password gives keys that the verifier refuses.
  EXPECT_FALSE(checkVerifier(deriveSyncKeys("river stone 43", salt), makeVerifier(first)));
}

TEST(SealText, FreshNonceEveryTimeAndExactLayout) {
  const SyncKeys keys = fixedKeys(1);
  for (const std::string& text : std::vector<std::string>{"", "x", "Gäste – Zimmer 12 🛏", std::string(1000, 'a')}) {
    const std::string a = sealText(keys, text);
    const std::string b = sealText(keys, text);
    // Two seals of one text differ, so a fresh nonce is drawn each time.
    EXPECT_NE(a, b);
    // An envelope is a 12-byte nonce, the text's bytes and a 16-byte tag, so the empty text seals
    // to 28 bytes.
    EXPECT_EQ(base64Decode(a)->size(), 12 + text.size() + 16);
    EXPECT_EQ(openText(keys, a), text);
    EXPECT_EQ(openText(keys, b), text);
  }
}

// Every character of the envelope text replaced by every other Base64 character, and every
// bit of the decoded bytes flipped: none of these may open.
TEST(OpenText, AnyChangedByteFailsToOpen) {
  const SyncKeys keys = fixedKeys(7);
  const std::string envelope = sealText(keys, "{\"id\":\"x\"}");  // 38 bytes: the text ends in "="
  ASSERT_EQ(envelope.back(), '=');
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  int opened = 0;
  for (std::size_t i = 0; i < envelope.size(); ++i) {
    for (const char d : digits) {
      // Only real changes are tried; the character already in place is skipped.
      if (d == envelope[i]) continue;
      std::string changed = envelope;
      changed[i] = d;
      if (openText(keys, changed)) ++opened;
    }
  }
  EXPECT_EQ(opened, 0);

  const Bytes raw = *base64Decode(envelope);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes changed = raw;
      // Flips one bit at a time across nonce, ciphertext and tag; each such change must be
      // refused.
      changed[i] ^= static_cast<std::uint8_t>(1 << bit);
      EXPECT_EQ(openText(keys, base64Encode(changed)), std::nullopt) << "byte " << i << " bit " << bit;
    }
  }
}

TEST(OpenText, RefusesWhatIsNotAnEnvelopeOfTheseKeys) {
  const SyncKeys keys = fixedKeys(3);
  const std::string envelope = sealText(keys, "hello");
  const Bytes raw = *base64Decode(envelope);
  // Each entry fails for a different reason: empty text, text that is not Base64, and 27 bytes,
  // one short of the 28 a nonce and tag need. Others are a cut or lengthened envelope, foreign
  // keys, and plaintext that opens but is not valid UTF-8.
  const std::vector<std::string> refused = {
      "",
      "not base64!",
      base64Encode(ByteView(raw).first(27)),  // shorter than nonce and tag
      envelope.substr(0, envelope.size() - 4),
      envelope + "AAAA",
      sealText(fixedKeys(4), "hello"),         // other keys
      sealText(keys, "\xff\xfe invalid utf-8"),
      sealText(keys, "\xed\xa0\x80"),          // an encoded surrogate
  };
  for (const std::string& text : refused) EXPECT_EQ(openText(keys, text), std::nullopt) << text;
}

// A sealer for a whole run: past its first block of nonces every envelope still has a nonce of
// its own and opens like any other, and its tags and openings are those of the one-call forms.
TEST(SyncSealer, SealsOpensAndNamesLikeTheOneCallForms) {
  const SyncKeys keys = fixedKeys(11);
  SyncSealer sealer(keys);
  std::set<std::string> nonces;
  for (int i = 0; i < 200; ++i) {
    const std::string text = "{\"n\":" + std::to_string(i) + "}";
    const std::string envelope = sealer.seal(text);
    // The first 12 decoded bytes are the nonce; 200 seals must give 200 different ones.
    nonces.insert(base64Encode(ByteView(*base64Decode(envelope)).first(12)));
    ASSERT_EQ(openText(keys, envelope), text) << i;
    EXPECT_EQ(sealer.open(sealText(keys, text)), text) << i;
  }
  EXPECT_EQ(nonces.size(), 200u);
  EXPECT_EQ(sealer.tag("_settings/all"), itemTag(keys, "_settings/all"));
  // A refused envelope leaves the sealer usable for the next seal and open.
  EXPECT_EQ(sealer.open(sealText(fixedKeys(12), "x")), std::nullopt);
  EXPECT_EQ(sealer.open(sealer.seal("after a refusal")), "after a refusal");
}

TEST(ItemTag, IsLowercaseHexHmacUnderTheTagKey) {
  const SyncKeys keys = fixedKeys(0);  // tag key bytes 32..63
  // A fixed answer for these key bytes: 64 lowercase hex characters that change if the tagging
  // changes.
  EXPECT_EQ(itemTag(keys, "_settings/all"), "c86a094b0bedb1c3d21a59d6b759d1f519527c7e690d5b3e5c38854db6c05314");
  EXPECT_NE(itemTag(keys, "rooms/1"), itemTag(keys, "rooms/2"));
}

TEST(Verifier, OpensOnlyToTheCheckText) {
  const SyncKeys keys = fixedKeys(9);
  EXPECT_TRUE(checkVerifier(keys, makeVerifier(keys)));
  // Each verifier is sealed with a fresh nonce, so two verifiers differ yet both check.
  EXPECT_NE(makeVerifier(keys), makeVerifier(keys));
  EXPECT_FALSE(checkVerifier(fixedKeys(10), makeVerifier(keys)));
  EXPECT_FALSE(checkVerifier(keys, sealText(keys, "something else")));
  // Empty text is refused rather than treated as a match.
  EXPECT_FALSE(checkVerifier(keys, ""));
}

TEST(SyncKeyText, RoundTripsAndRefusesWrongLengths) {
  const SyncKeys keys = fixedKeys(20);
  EXPECT_EQ(syncKeysFromText(syncKeyText(keys.content), syncKeyText(keys.tag)), keys);
  const std::string good = syncKeyText(keys.content);
  // Base64 of 31 key bytes, one short of a full key.
  const std::string short31 = base64Encode(ByteView(keys.tag).first(31));
  EXPECT_EQ(syncKeysFromText(good, short31), std::nullopt);
  // Trailing characters after a full key, or text that is not Base64, give nullopt rather than a
  // partial key.
  EXPECT_EQ(syncKeysFromText(good + "AAAA", good), std::nullopt);
  EXPECT_EQ(syncKeysFromText(good, "%%%"), std::nullopt);
}

}  // namespace
}  // namespace lodgera
