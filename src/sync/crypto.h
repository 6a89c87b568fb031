#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sync/bytes.h"

// Thin, checked wrappers over the platform cryptography. Every function here keeps no state
// between calls and may run on any thread; failures of the library itself (out of memory, a
// missing algorithm) throw std::runtime_error, never a weak or partial result.

namespace lodgera {

// `count` bytes from the operating system's secure random generator.
Bytes randomBytes(std::size_t count);

// HMAC-SHA-256 of `data` under `key` (any length); 32 bytes.
Bytes hmacSha256(ByteView key, ByteView data);

// SHA-256 digest; 32 bytes.
Bytes sha256(ByteView data);

// Lowercase hexadecimal SHA-1 of `data` (40 characters): the shadow hash of a synced JSON text.
std::string sha1Hex(std::string_view data);

// Lowercase hexadecimal form of the bytes.
std::string hexText(ByteView bytes);

// Equality of two byte strings in time that depends only on their lengths.
bool constantTimeEqual(ByteView a, ByteView b);

// PBKDF2 with HMAC-SHA-256 in one call (`iterations` >= 1, `length` >= 1).
Bytes pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length);

// The same PBKDF2, computed in slices so a caller can yield between them and show progress.
// One object derives one key; it holds the password's HMAC state until destroyed.
class Pbkdf2Sha256 {
 public:
  Pbkdf2Sha256(ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length);
  ~Pbkdf2Sha256();
  Pbkdf2Sha256(const Pbkdf2Sha256&) = delete;
  Pbkdf2Sha256& operator=(const Pbkdf2Sha256&) = delete;

  // Runs at most `rounds` more HMAC rounds (at least one when not finished); true once the
  // whole key is computed. The total is iterations × ceil(length / 32) rounds.
  bool advance(std::uint64_t rounds);
  bool finished() const { return done_ == total_; }
  std::uint64_t roundsDone() const { return done_; }
  std::uint64_t roundsTotal() const { return total_; }
  // The derived key; throws std::logic_error before `finished()`.
  const Bytes& result() const;

 private:
  struct Mac;
  std::unique_ptr<Mac> mac_;
  Bytes salt_;
  std::uint32_t iterations_;
  std::size_t length_;
  std::uint64_t done_ = 0;
  std::uint64_t total_;
  std::uint32_t blockRound_ = 0;  // rounds done in the current block
  Bytes u_;                       // last U of the current block
  Bytes t_;                       // running XOR of the current block
  Bytes out_;
};

// HMAC-SHA-256 under one key for many messages: the key is taken in once and each message
// costs only its own hashing. The same result as `hmacSha256`. One object serves one thread
// at a time.
class HmacSha256 {
 public:
  explicit HmacSha256(ByteView key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  // The 32-byte MAC of `data`.
  std::array<std::uint8_t, 32> mac(ByteView data);

 private:
  struct Context;
  std::unique_ptr<Context> c_;
};

// AES-256-GCM under one key for many messages, with the same layout and checks as
// `aes256GcmSeal` and `aes256GcmOpen`: the key schedule is made once, each message only sets
// its nonce. `key` must be 32 bytes and every nonce 12 (std::invalid_argument). One object
// serves one thread at a time.
class Aes256Gcm {
 public:
  explicit Aes256Gcm(ByteView key);
  ~Aes256Gcm();
  Aes256Gcm(const Aes256Gcm&) = delete;
  Aes256Gcm& operator=(const Aes256Gcm&) = delete;

  // Appends ciphertext ‖ tag to `out`, keeping what it held.
  void seal(ByteView nonce, ByteView plaintext, Bytes& out);
  // The plaintext of ciphertext ‖ tag; nothing when it is shorter than a tag or fails
  // authentication.
  std::optional<Bytes> open(ByteView nonce, ByteView sealed);

 private:
  struct Contexts;
  std::unique_ptr<Contexts> c_;
};

// AES-256-GCM with a 12-byte nonce, the full 16-byte tag and no associated data.
// Returns ciphertext ‖ tag. `key` must be 32 bytes and `nonce` 12 (std::invalid_argument).
Bytes aes256GcmSeal(ByteView key, ByteView nonce, ByteView plaintext);

// Opens ciphertext ‖ tag; nothing when it is shorter than a tag or fails authentication.
std::optional<Bytes> aes256GcmOpen(ByteView key, ByteView nonce, ByteView sealed);

}  // namespace lodgera
