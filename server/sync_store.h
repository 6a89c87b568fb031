#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lodgera {

// One item as the service keeps it: an opaque tag and sealed blob with its revision and the
// sequence number it was accepted under.
struct StoredItem {
  std::string tag;
  std::int64_t rev = 0;
  bool deleted = false;
  std::string blob;
  std::int64_t seq = 0;
};

struct SpaceState {
  std::string salt;
  std::string verifier;
};

struct PullPage {
  std::string verifier;
  std::vector<StoredItem> items;
  std::int64_t seq = 0;  // read up to here: the last item's seq, or the newest seq when nothing more waits
  bool more = false;
};

struct PushOutcome {
  std::vector<std::string> accepted;
  std::int64_t seq = 0;  // the newest seq after this push
  // Nothing was stored: the push would have taken the account past its item or byte limit.
  bool overLimit = false;
};

enum class InitOutcome { created, replaced, alreadySetUp };

// How much one account may keep and ask. Unset values follow the service's defaults, so that a
// change of the defaults reaches every account that was never given its own.
struct AccountLimits {
  std::optional<std::int64_t> items;
  std::optional<std::int64_t> bytes;  // of item tags and blobs
  std::optional<std::int64_t> requestsPerMinute;

  static constexpr std::int64_t kDefaultItems = 5'000'000;
  static constexpr std::int64_t kDefaultBytes = 4ll << 30;
  static constexpr std::int64_t kDefaultRequestsPerMinute = 6000;
  std::int64_t itemsOrDefault() const { return items.value_or(kDefaultItems); }
  std::int64_t bytesOrDefault() const { return bytes.value_or(kDefaultBytes); }
  std::int64_t requestsPerMinuteOrDefault() const { return requestsPerMinute.value_or(kDefaultRequestsPerMinute); }
};

// An account a key opened.
struct AccountAccess {
  std::int64_t id = 0;
  AccountLimits limits;
};

// An account as the admin commands list it; never its key.
struct AccountInfo {
  std::int64_t id = 0;
  std::string name;
  std::int64_t createdMs = 0;
  bool revoked = false;
  AccountLimits limits;
  std::int64_t items = 0;
  std::int64_t bytes = 0;
};

// A new account key and the account it opens.
struct IssuedKey {
  std::int64_t account = 0;
  std::string key;
};

// Where the service keeps accounts (only a hash of each key) and, per account and app, a salt,
// a verifier and the items. Every call is one transaction and may come from any thread. Errors of
// the database throw std::runtime_error.
class SyncStore {
 public:
  virtual ~SyncStore() = default;

  // Creates an account and returns its key; the key itself is not kept.
  virtual IssuedKey addAccount(std::string_view name = {}, const AccountLimits& limits = {}) = 0;

  // Every account, oldest first.
  virtual std::vector<AccountInfo> listAccounts() = 0;

  // Gives the account a new key (which also lifts a revocation); the old key stops working at
  // once. Nothing for an unknown account.
  virtual std::optional<std::string> rotateKey(std::int64_t account) = 0;

  // The account's key stops working; its data is kept, and rotateKey opens it again. False for
  // an unknown account.
  virtual bool revokeAccount(std::int64_t account) = 0;

  // Replaces the account's limits (unset ones follow the defaults). False for an unknown account.
  virtual bool setLimits(std::int64_t account, const AccountLimits& limits) = 0;

  // The account a key opens, or nothing for an unknown or revoked key.
  virtual std::optional<AccountAccess> findAccount(std::string_view key) = 0;

  // The salt and verifier of an account's app, or nothing before the first init.
  virtual std::optional<SpaceState> state(std::int64_t account, std::string_view app) = 0;

  // Sets salt and verifier. An app that already has them keeps them unless `reset`, which
  // replaces them and drops every item (sequence numbers keep growing).
  virtual InitOutcome init(std::int64_t account, std::string_view app, std::string_view salt,
                           std::string_view verifier, bool reset) = 0;

  // Up to `limit` items accepted after `since`, in seq order, and no more than `maxBytes` of
  // tags and blobs, except that the first item always comes, however large; nothing before the
  // first init.
  virtual std::optional<PullPage> pull(std::int64_t account, std::string_view app, std::int64_t since,
                                       std::size_t limit, std::size_t maxBytes = SIZE_MAX) = 0;

  // Stores each item whose rev is above the stored one (or that is new) under the next seq;
  // nothing before the first init. A push that would take the account's items or bytes above
  // its limit stores nothing (overLimit); one that does not grow past a limit always goes
  // through, so a device can still delete when an account was set below what it holds.
  virtual std::optional<PushOutcome> push(std::int64_t account, std::string_view app,
                                          const std::vector<StoredItem>& items) = 0;

  // True when the store answers a trivial query.
  virtual bool healthy() = 0;
};

// Opens the store `location` names: a postgresql:// (or postgres://) URI, or else the SQLite
// database file. `connections` is the most the PostgreSQL store opens at once.
std::unique_ptr<SyncStore> openSyncStore(const std::string& location, std::size_t connections = 8);

}  // namespace lodgera
