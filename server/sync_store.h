#pragma once
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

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
};

enum class InitOutcome { created, replaced, alreadySetUp };

// The service's SQLite database: accounts (only a hash of each key), and per account and app
// a salt, a verifier and the items. Every call is one transaction; calls from several threads
// are serialised. All SQL errors throw std::runtime_error.
class SyncStore {
 public:
  // Opens or creates the database file in WAL mode.
  explicit SyncStore(const std::filesystem::path& file);
  ~SyncStore();
  SyncStore(const SyncStore&) = delete;
  SyncStore& operator=(const SyncStore&) = delete;

  // Creates an account and returns its key; the key itself is not kept.
  std::string addAccount();

  // The account a key belongs to, or nothing for an unknown key.
  std::optional<std::int64_t> findAccount(std::string_view key);

  // The salt and verifier of an account's app, or nothing before the first init.
  std::optional<SpaceState> state(std::int64_t account, std::string_view app);

  // Sets salt and verifier. An app that already has them keeps them unless `reset`, which
  // replaces them and drops every item (sequence numbers keep growing).
  InitOutcome init(std::int64_t account, std::string_view app, std::string_view salt, std::string_view verifier,
                   bool reset);

  // Up to `limit` items accepted after `since`, in seq order, and no more than `maxBytes` of
  // tags and blobs, except that the first item always comes, however large; nothing before the
  // first init.
  std::optional<PullPage> pull(std::int64_t account, std::string_view app, std::int64_t since, std::size_t limit,
                               std::size_t maxBytes = SIZE_MAX);

  // Stores each item whose rev is above the stored one (or that is new) under the next seq;
  // nothing before the first init.
  std::optional<PushOutcome> push(std::int64_t account, std::string_view app, const std::vector<StoredItem>& items);

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace lodgera
