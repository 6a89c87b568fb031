/*
 * Wraps OpenSSL for the sync code: random bytes, SHA-1 and SHA-256 digests, HMAC-SHA256,
 * PBKDF2-HMAC-SHA256 and AES-256-GCM. PBKDF2 comes as one call or as a computation advanced in
 * steps, and GCM appends its 16-byte tag to the ciphertext. Library failures throw through fail,
 * while a GCM message that does not authenticate gives nothing. Keyed classes keep their OpenSSL
 * contexts behind a private struct: the algorithm is fetched and keyed once, then only
 * re-initialised for each message.
 */
#include "sync/crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace lodgera {
namespace {

// A worker thread that used the library frees its per-thread state only as it ends, and a
// thread pool's wait returns before its finished threads have run those destructors. The
// library's own clean-up at process exit would then race with them and free the same memory
// twice; the process is ending anyway, so that clean-up is switched off before any other use.
[[maybe_unused]] const bool kLibraryStarted = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// Sizes in bytes. A 32-byte key selects AES-256, and 12 bytes is GCM's usual nonce length.
constexpr std::size_t kSha256Size = 32;
constexpr std::size_t kGcmNonceSize = 12;
constexpr std::size_t kGcmTagSize = 16;
constexpr std::size_t kAesKeySize = 32;

// OpenSSL treats a null key pointer as "no key given", which differs from an empty key.
const unsigned char* keyPointer(ByteView key) {
  static const unsigned char empty = 0;
  // Any non-null address works here because the length passed with it is zero.
  return key.empty() ? &empty : key.data();
}

int intSize(std::size_t size) {
  // The OpenSSL calls here take int lengths, so a larger size throws instead of being truncated.
  if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("crypto input too large");
  return static_cast<int>(size);
}

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("crypto: ") + what); }

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

CipherCtx newCipherCtx() {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) fail("EVP_CIPHER_CTX_new");
  return ctx;
}

struct MdFree {
  void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};

// Fetched once: naming the digest on every call makes the library look it up again each
// time, which costs more than hashing a record's text.
const EVP_MD* sha1Method() {
  static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA1", nullptr));
  if (!md) fail("EVP_MD_fetch SHA1");
  return md.get();
}

const EVP_MD* sha256Method() {
  static const std::unique_ptr<EVP_MD, MdFree> md(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  if (!md) fail("EVP_MD_fetch SHA256");
  return md.get();
}

Bytes digest(const EVP_MD* md, ByteView data) {
  // Sized from the digest, then trimmed to the length EVP_Digest reports.
  Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) fail("EVP_Digest");
  out.resize(size);
  return out;
}

}  // namespace

Bytes randomBytes(std::size_t count) {
  Bytes out(count);
  // A count of zero gives an empty result without calling RAND_bytes.
  if (count > 0 && RAND_bytes(out.data(), intSize(count)) != 1) fail("RAND_bytes");
  return out;
}

Bytes hmacSha256(ByteView key, ByteView data) {
  // Each call fetches and keys a new context. To sign many messages under one key, keep one
  // HmacSha256 object instead.
  const std::array<std::uint8_t, kSha256Size> mac = HmacSha256(key).mac(data);
  return Bytes(mac.begin(), mac.end());
}

struct HmacSha256::Context {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* ctx = nullptr;
  ~Context() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
};

HmacSha256::HmacSha256(ByteView key) : c_(std::make_unique<Context>()) {
  // A writable buffer, because OSSL_PARAM_construct_utf8_string takes a non-const char*. The
  // params only point at it and are used within this constructor.
  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                               OSSL_PARAM_construct_end()};
  c_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  // If the fetch failed, ctx stays null and the check below throws. c_ is already built, so its
  // destructor frees whatever was made.
  c_->ctx = c_->mac ? EVP_MAC_CTX_new(c_->mac) : nullptr;
  if (!c_->ctx || EVP_MAC_init(c_->ctx, keyPointer(key), key.size(), params) != 1) fail("EVP_MAC_init");
}

HmacSha256::~HmacSha256() = default;

std::array<std::uint8_t, 32> HmacSha256::mac(ByteView data) {
  std::array<std::uint8_t, kSha256Size> out{};
  std::size_t size = 0;
  // Initialising without a key starts a new message under the key already taken in.
  if (EVP_MAC_init(c_->ctx, nullptr, 0, nullptr) != 1 || EVP_MAC_update(c_->ctx, data.data(), data.size()) != 1 ||
      EVP_MAC_final(c_->ctx, out.data(), &size, out.size()) != 1 || size != kSha256Size) {
    fail("HMAC");
  }
  return out;
}

Bytes sha256(ByteView data) { return digest(sha256Method(), data); }

std::string sha1Hex(std::string_view data) { return hexText(digest(sha1Method(), bytesOf(data))); }

std::string hexText(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool constantTimeEqual(ByteView a, ByteView b) {
  // Lengths are compared plainly, and only the contents in constant time. Two empty views are
  // equal without calling CRYPTO_memcmp.
  return a.size() == b.size() && (a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0);
}

Bytes pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length) {
  // Zero iterations or zero output length are refused before reaching OpenSSL.
  if (iterations == 0 || length == 0) throw std::invalid_argument("pbkdf2: no iterations or no output");
  Bytes out(length);
  // intSize also makes an iteration count above INT_MAX throw.
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(keyPointer(password)), intSize(password.size()), salt.data(),
                        intSize(salt.size()), intSize(iterations), EVP_sha256(), intSize(length), out.data()) != 1) {
    fail("PKCS5_PBKDF2_HMAC");
  }
  return out;
}

// The password's HMAC context, re-initialised for every round without hashing the key again.
struct Pbkdf2Sha256::Mac {
  EVP_MAC* mac = nullptr;
  EVP_MAC_CTX* ctx = nullptr;
  ~Mac() {
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
  }
  // Computes HMAC(password, first ‖ second) into out. out may be the buffer behind first: at 32
  // bytes the resize keeps its storage, and first is fully fed before final writes.
  void run(ByteView first, ByteView second, Bytes& out) {
    std::size_t size = 0;
    out.resize(kSha256Size);
    if (EVP_MAC_init(ctx, nullptr, 0, nullptr) != 1 || EVP_MAC_update(ctx, first.data(), first.size()) != 1 ||
        (!second.empty() && EVP_MAC_update(ctx, second.data(), second.size()) != 1) ||
        EVP_MAC_final(ctx, out.data(), &size, out.size()) != 1 || size != kSha256Size) {
      fail("EVP_MAC round");
    }
  }
};

Pbkdf2Sha256::Pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length)
    : mac_(std::make_unique<Mac>()), salt_(salt.begin(), salt.end()), iterations_(iterations), length_(length) {
  if (iterations == 0 || length == 0) throw std::invalid_argument("pbkdf2: no iterations or no output");
  // Each output block needs its own chain of iterations. For example, length 40 with 1000
  // iterations gives 2 blocks and total_ = 2000 rounds.
  const std::uint64_t blocks = (length + kSha256Size - 1) / kSha256Size;
  total_ = blocks * iterations;
  char digestName[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                               OSSL_PARAM_construct_end()};
  mac_->mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  mac_->ctx = mac_->mac ? EVP_MAC_CTX_new(mac_->mac) : nullptr;
  if (!mac_->ctx || EVP_MAC_init(mac_->ctx, keyPointer(password), password.size(), params) != 1) fail("EVP_MAC_init");
  // Reserved in full, so out_ never reallocates as blocks are appended and leaves no uncleared
  // copy behind.
  out_.reserve(blocks * kSha256Size);
}

Pbkdf2Sha256::~Pbkdf2Sha256() {
  // Clears the intermediate values and the derived key before their storage is freed.
  OPENSSL_cleanse(u_.data(), u_.size());
  OPENSSL_cleanse(t_.data(), t_.size());
  OPENSSL_cleanse(out_.data(), out_.size());
}

bool Pbkdf2Sha256::advance(std::uint64_t rounds) {
  // A request of zero rounds still does one, so every call makes progress.
  if (rounds == 0) rounds = 1;
  for (; rounds > 0 && !finished(); --rounds) {
    if (blockRound_ == 0) {
      // U1 = HMAC(P, S ‖ INT(i)) with the block number i counted from 1, big-endian.
      const auto block = static_cast<std::uint32_t>(done_ / iterations_ + 1);
      const std::uint8_t index[4] = {static_cast<std::uint8_t>(block >> 24), static_cast<std::uint8_t>(block >> 16),
                                     static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
      mac_->run(salt_, index, u_);
      t_ = u_;
    } else {
      // U_j = HMAC(P, U_{j-1}), computed in place, then folded into T by XOR.
      mac_->run(u_, {}, u_);
      for (std::size_t i = 0; i < kSha256Size; ++i) t_[i] ^= u_[i];
    }
    ++done_;
    if (++blockRound_ == iterations_) {
      blockRound_ = 0;
      // The last block is cut to the bytes still missing. For example, length 40 takes 32 bytes,
      // then 8.
      const std::size_t take = std::min(kSha256Size, length_ - out_.size());
      out_.insert(out_.end(), t_.begin(), t_.begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  return finished();
}

const Bytes& Pbkdf2Sha256::result() const {
  // Reading early throws instead of returning part of a key.
  if (!finished()) throw std::logic_error("pbkdf2: result read before the last round");
  return out_;
}

// One context per direction, each with the key schedule made once; every message re-initialises
// only its nonce, which also clears what the previous message (or a failed tag check) left.
struct Aes256Gcm::Contexts {
  Bytes key;
  CipherCtx sealing;
  CipherCtx opening;
  // The copied key is cleared when the object is destroyed.
  ~Contexts() { OPENSSL_cleanse(key.data(), key.size()); }
};

Aes256Gcm::Aes256Gcm(ByteView key) : c_(std::make_unique<Contexts>()) {
  if (key.size() != kAesKeySize) throw std::invalid_argument("aes-gcm: key or nonce size");
  c_->key.assign(key.begin(), key.end());
}

Aes256Gcm::~Aes256Gcm() = default;

void Aes256Gcm::seal(ByteView nonce, ByteView plaintext, Bytes& out) {
  if (nonce.size() != kGcmNonceSize) throw std::invalid_argument("aes-gcm: key or nonce size");
  // Each context is made on first use. The cipher and nonce length are set before the key, so
  // later messages supply only a nonce.
  if (!c_->sealing) {
    c_->sealing = newCipherCtx();
    if (EVP_EncryptInit_ex(c_->sealing.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c_->sealing.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
        EVP_EncryptInit_ex(c_->sealing.get(), nullptr, nullptr, c_->key.data(), nullptr) != 1) {
      // A partly set-up context is dropped, so the next call starts over.
      c_->sealing.reset();
      fail("AES-256-GCM seal");
    }
  }
  EVP_CIPHER_CTX* ctx = c_->sealing.get();
  const std::size_t start = out.size();
  // Appends ciphertext and tag after whatever out already holds. For example, 10 plaintext bytes
  // added to an empty out make 26 bytes.
  out.resize(start + plaintext.size() + kGcmTagSize);
  std::uint8_t* at = out.data() + start;
  int written = 0;
  int last = 0;
  if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      EVP_EncryptUpdate(ctx, at, &written, plaintext.data(), intSize(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx, at + written, &last) != 1 || static_cast<std::size_t>(written + last) != plaintext.size() ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagSize), at + plaintext.size()) != 1) {
    // On failure out returns to its earlier length, dropping the partial output.
    out.resize(start);
    fail("AES-256-GCM seal");
  }
}

std::optional<Bytes> Aes256Gcm::open(ByteView nonce, ByteView sealed) {
  if (nonce.size() != kGcmNonceSize) throw std::invalid_argument("aes-gcm: key or nonce size");
  // Too short to hold a tag: not a message, so nothing is returned instead of an exception.
  if (sealed.size() < kGcmTagSize) return std::nullopt;
  if (!c_->opening) {
    c_->opening = newCipherCtx();
    if (EVP_DecryptInit_ex(c_->opening.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c_->opening.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmNonceSize), nullptr) != 1 ||
        EVP_DecryptInit_ex(c_->opening.get(), nullptr, nullptr, c_->key.data(), nullptr) != 1) {
      c_->opening.reset();
      fail("AES-256-GCM open");
    }
  }
  EVP_CIPHER_CTX* ctx = c_->opening.get();
  // The last 16 bytes are the tag and the rest is ciphertext. For example, 26 sealed bytes give 10
  // bytes of plaintext.
  const std::size_t size = sealed.size() - kGcmTagSize;
  std::array<std::uint8_t, kGcmTagSize> tag{};
  std::copy(sealed.begin() + static_cast<std::ptrdiff_t>(size), sealed.end(), tag.begin());
  Bytes out(size + 1);  // never a zero-sized buffer for OpenSSL to write into
  int written = 0;
  int last = 0;
  // The expected tag must be set before the final step, which is where it is checked.
  if (EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
      EVP_DecryptUpdate(ctx, out.data(), &written, sealed.data(), intSize(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagSize), tag.data()) != 1) {
    fail("AES-256-GCM open");
  }
  // A tag mismatch shows only here; the plaintext read so far must then be thrown away.
  if (EVP_DecryptFinal_ex(ctx, out.data() + written, &last) != 1) {
    OPENSSL_cleanse(out.data(), out.size());
    return std::nullopt;
  }
  // Trims the spare byte of the size + 1 buffer.
  out.resize(static_cast<std::size_t>(written + last));
  return out;
}

Bytes aes256GcmSeal(ByteView key, ByteView nonce, ByteView plaintext) {
  // Sizes are checked up front. Each call keys a fresh Aes256Gcm, so many messages under one key
  // are cheaper on one kept object.
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) throw std::invalid_argument("aes-gcm: key or nonce size");
  Bytes out;
  Aes256Gcm(key).seal(nonce, plaintext, out);
  return out;
}

std::optional<Bytes> aes256GcmOpen(ByteView key, ByteView nonce, ByteView sealed) {
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) throw std::invalid_argument("aes-gcm: key or nonce size");
  return Aes256Gcm(key).open(nonce, sealed);
}

}  // namespace lodgera
