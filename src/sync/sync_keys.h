#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sync/bytes.h"

namespace lodgera {

class Pbkdf2Sha256;

using SyncKey = std::array<std::uint8_t, 32>;

// The two keys every device of an account derives from the sync password and the account's
// salt: `content` seals envelopes (AES-256-GCM), `tag` names items (HMAC-SHA-256).
struct SyncKeys {
  SyncKey content{};
  SyncKey tag{};
  bool operator==(const SyncKeys&) const = default;
};

inline constexpr std::uint32_t kSyncKeyIterations = 60'000;
inline constexpr std::size_t kSyncSaltSize = 16;
inline constexpr std::size_t kSyncPasswordMinLength = 8;

// Secure-store names of the two keys; each holds `syncKeyText` of its key.
inline constexpr std::string_view kSyncContentKeyStoreKey = "vm.synck.v1";
inline constexpr std::string_view kSyncTagKeyStoreKey = "vm.syncm.v1";

// Throws SyncError "Use at least 8 characters." when `password` (UTF-8) has fewer than
// 8 UTF-16 code units. Nothing else is checked and nothing is trimmed.
void checkSyncPassword(std::string_view password);

// A fresh 16-byte account salt from the secure generator.
Bytes newSyncSalt();

// PBKDF2-HMAC-SHA-256 of the UTF-8 password, 60,000 iterations, 64 bytes split into the
// content key (0..31) and the tag key (32..63). Applies `checkSyncPassword` first. Blocks for
// tens of milliseconds and touches no shared state, so callers may run it on a worker thread.
SyncKeys deriveSyncKeys(std::string_view password, ByteView salt);

// The same derivation in slices, for a caller that stays on its event loop and yields between
// slices (for example every 2,000 rounds). Applies `checkSyncPassword` on construction.
class SyncKeyDerivation {
 public:
  SyncKeyDerivation(std::string_view password, ByteView salt);
  ~SyncKeyDerivation();
  SyncKeyDerivation(const SyncKeyDerivation&) = delete;
  SyncKeyDerivation& operator=(const SyncKeyDerivation&) = delete;

  // Runs at most `rounds` more HMAC rounds; true once the keys are ready.
  bool advance(std::uint64_t rounds);
  // Share of the work done, from 0 to 1.
  double progress() const;
  // The keys; throws std::logic_error before `advance` has returned true.
  SyncKeys keys() const;

 private:
  std::unique_ptr<Pbkdf2Sha256> kdf_;
};

// Standard Base64 of nonce ‖ ciphertext ‖ tag for the UTF-8 `text`, with a fresh random
// 12-byte nonce on every call, so sealing the same text twice gives different envelopes.
std::string sealText(const SyncKeys& keys, std::string_view text);

// The text sealed in `envelope`; nothing (never an exception) when it is not Base64, shorter
// than 28 bytes, fails authentication under these keys, or does not hold valid UTF-8.
std::optional<std::string> openText(const SyncKeys& keys, std::string_view envelope);

// Lowercase hex HMAC-SHA-256 (64 characters) of the item key under the tag key: the only
// name of an item the service ever sees.
std::string itemTag(const SyncKeys& keys, std::string_view itemKey);

// `sealText`, `openText` and `itemTag` for many items under one pair of keys: the cipher and
// HMAC contexts are made once, and nonces are drawn from the secure generator a block at a
// time. The envelopes and tags are the same as those functions give. One object serves one
// thread at a time.
class SyncSealer {
 public:
  explicit SyncSealer(const SyncKeys& keys);
  ~SyncSealer();
  SyncSealer(const SyncSealer&) = delete;
  SyncSealer& operator=(const SyncSealer&) = delete;

  std::string seal(std::string_view text);
  std::optional<std::string> open(std::string_view envelope);
  std::string tag(std::string_view itemKey);

 private:
  struct Parts;
  std::unique_ptr<Parts> p_;
};

// The check text sealed with these keys; sent to the service when an account is created.
std::string makeVerifier(const SyncKeys& keys);

// True when `verifier` opens under these keys to exactly the check text.
bool checkVerifier(const SyncKeys& keys, std::string_view verifier);

// Standard Base64 of one key, as kept in the secure store.
std::string syncKeyText(const SyncKey& key);

// The keys from their two stored texts (also the "k" and "m" members an older sync-state
// document may hold); nothing unless both are Base64 of exactly 32 bytes.
std::optional<SyncKeys> syncKeysFromText(std::string_view content, std::string_view tag);

}  // namespace lodgera
