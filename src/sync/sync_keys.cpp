/*
 * Derives the two account keys from the sync password with PBKDF2, either in one call or in
 * slices, and seals, opens and tags items under them. SyncSealer keeps an AES-256-GCM context, the
 * tag key and a pool of random nonces in its Parts. sealText, openText and itemTag each build a
 * one-use sealer, so they give the same envelope layout and tags as a long-lived one. The verifier
 * is the fixed check text sealed like any item.
 */
#include "sync/sync_keys.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

#include "sync/base64.h"
#include "sync/crypto.h"
#include "sync/sync_error.h"
#include "text/utf8.h"

namespace lodgera {
namespace {

constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kDerivedSize = 64;

// Proves the password on a joining device. Every device of every release must seal and
// expect this exact text: changing it would lock existing accounts out.
constexpr std::string_view kCheckText = "lodgera-sync-check-1";

// How many UTF-16 code units the UTF-8 text takes: one per character, two for characters
// outside the Basic Multilingual Plane (four-byte sequences).
std::size_t utf16Units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // Continuation bytes (10xxxxxx) are skipped, and lead bytes from 0xF0 count two. Example:
    // "aé😀" is 1+2+4 bytes and gives 1+1+2 = 4 units.
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

SyncKeys splitKeys(ByteView derived) {
  SyncKeys keys;
  // The first 32 bytes become the content key and the next 32 the tag key; `derived` must hold at
  // least 64 bytes.
  std::copy_n(derived.begin(), 32, keys.content.begin());
  std::copy_n(derived.begin() + 32, 32, keys.tag.begin());
  return keys;
}

}  // namespace

void checkSyncPassword(std::string_view password) {
  // Example: four emoji make 8 units and pass, although they are only four characters.
  if (utf16Units(password) < kSyncPasswordMinLength) throw SyncError(std::string(kSyncPasswordTooShort));
}

Bytes newSyncSalt() { return randomBytes(kSyncSaltSize); }

SyncKeys deriveSyncKeys(std::string_view password, ByteView salt) {
  checkSyncPassword(password);
  Bytes derived = pbkdf2Sha256(bytesOf(password), salt, kSyncKeyIterations, kDerivedSize);
  const SyncKeys keys = splitKeys(derived);
  // The keys are copied out first; then the 64 derived bytes are wiped before the buffer is freed.
  OPENSSL_cleanse(derived.data(), derived.size());
  return keys;
}

SyncKeyDerivation::SyncKeyDerivation(std::string_view password, ByteView salt) {
  checkSyncPassword(password);
  // The password is checked first, so a short one throws before any work is set up.
  kdf_ = std::make_unique<Pbkdf2Sha256>(bytesOf(password), salt, kSyncKeyIterations, kDerivedSize);
}

SyncKeyDerivation::~SyncKeyDerivation() = default;

bool SyncKeyDerivation::advance(std::uint64_t rounds) { return kdf_->advance(rounds); }

double SyncKeyDerivation::progress() const {
  // The total is 60,000 × ceil(64 / 32) = 120,000 rounds, so 2,000 rounds done gives about 0.0167.
  return static_cast<double>(kdf_->roundsDone()) / static_cast<double>(kdf_->roundsTotal());
}

// Copies the 64 bytes held by kdf_; result() throws until the derivation has finished.
SyncKeys SyncKeyDerivation::keys() const { return splitKeys(kdf_->result()); }

// Nonces for this many items come from one call to the generator.
constexpr std::size_t kNoncesPerDraw = 64;

struct SyncSealer::Parts {
  Aes256Gcm cipher;
  SyncKey tagKey;
  // An object that only seals or opens never keys an HMAC.
  std::optional<HmacSha256> mac;  // made on the first tag
  // The pool of drawn nonces; noncesUsed is a byte offset into it, always a multiple of 12.
  Bytes nonces;
  std::size_t noncesUsed = 0;
  Bytes envelope;  // nonce ‖ ciphertext ‖ tag of the last item, kept for its capacity

  explicit Parts(const SyncKeys& keys) : cipher(keys.content), tagKey(keys.tag) {}
  ~Parts() {
    // The envelope holds the last item's ciphertext, so it is wiped along with the tag key.
    OPENSSL_cleanse(envelope.data(), envelope.size());
    OPENSSL_cleanse(tagKey.data(), tagKey.size());
  }

  ByteView nextNonce() {
    // The first draw is 12 bytes. Once those are used, nonces is no longer empty, so each later
    // draw is 64 × 12 = 768 bytes. Example: sealing three texts draws 12 bytes, then 768.
    if (noncesUsed == nonces.size()) {
      // A sealer that seals one text draws one nonce; one that seals a batch draws ahead.
      nonces = randomBytes(kNonceSize * (nonces.empty() ? 1 : kNoncesPerDraw));
      noncesUsed = 0;
    }
    // The view points into `nonces` and is valid only until the next refill; seal copies it into
    // the envelope first.
    const ByteView nonce = ByteView(nonces).subspan(noncesUsed, kNonceSize);
    noncesUsed += kNonceSize;
    return nonce;
  }
};

SyncSealer::SyncSealer(const SyncKeys& keys) : p_(std::make_unique<Parts>(keys)) {}

SyncSealer::~SyncSealer() = default;

std::string SyncSealer::seal(std::string_view text) {
  const ByteView nonce = p_->nextNonce();
  p_->envelope.assign(nonce.begin(), nonce.end());
  // Aes256Gcm::seal appends, so the nonce stays at the front of the envelope.
  p_->cipher.seal(nonce, bytesOf(text), p_->envelope);
  return base64Encode(p_->envelope);
}

std::optional<std::string> SyncSealer::open(std::string_view envelope) {
  const std::optional<Bytes> bytes = base64Decode(envelope);
  // 28 bytes is a nonce plus a tag around an empty ciphertext.
  if (!bytes || bytes->size() < kNonceSize + kTagSize) return std::nullopt;
  const ByteView all(*bytes);
  std::optional<Bytes> plain = p_->cipher.open(all.first(kNonceSize), all.subspan(kNonceSize));
  // Authentic but non-UTF-8 plaintext is refused as well, so every text returned is valid UTF-8.
  if (!plain || !isValidUtf8(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()))) return std::nullopt;
  return std::string(plain->begin(), plain->end());
}

std::string SyncSealer::tag(std::string_view itemKey) {
  if (!p_->mac) p_->mac.emplace(p_->tagKey);
  // 32 MAC bytes become 64 lowercase hex characters.
  return hexText(p_->mac->mac(bytesOf(itemKey)));
}

// Each call builds a fresh sealer, so each call draws one 12-byte nonce.
std::string sealText(const SyncKeys& keys, std::string_view text) { return SyncSealer(keys).seal(text); }

std::optional<std::string> openText(const SyncKeys& keys, std::string_view envelope) {
  return SyncSealer(keys).open(envelope);
}

std::string itemTag(const SyncKeys& keys, std::string_view itemKey) { return SyncSealer(keys).tag(itemKey); }

// The nonce is random, so each verifier differs, and any of them passes checkVerifier.
std::string makeVerifier(const SyncKeys& keys) { return sealText(keys, kCheckText); }

bool checkVerifier(const SyncKeys& keys, std::string_view verifier) {
  const std::optional<std::string> text = openText(keys, verifier);
  // The comparison is exact: no trimming and no letter-case folding.
  return text && *text == kCheckText;
}

std::string syncKeyText(const SyncKey& key) { return base64Encode(key); }

std::optional<SyncKeys> syncKeysFromText(std::string_view content, std::string_view tag) {
  const std::optional<Bytes> c = base64Decode(content);
  const std::optional<Bytes> t = base64Decode(tag);
  // Each text must decode to exactly 32 bytes; any other length, in either one, gives nothing.
  if (!c || !t || c->size() != 32 || t->size() != 32) return std::nullopt;
  SyncKeys keys;
  std::copy(c->begin(), c->end(), keys.content.begin());
  std::copy(t->begin(), t->end(), keys.tag.begin());
  return keys;
}

}  // namespace lodgera
