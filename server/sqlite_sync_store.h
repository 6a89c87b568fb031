#pragma once
#include <filesystem>
#include <mutex>

#include "sync_store.h"

struct sqlite3;

namespace lodgera {

// The store in one SQLite file, for a service on one machine. Calls from several threads are
// serialised; an admin command may open the same file while the service runs. Every commit is
// on disk before the call returns (synchronous = FULL), so an acknowledged push survives a power
// cut, which a device would never send again.
class SqliteSyncStore final : public SyncStore {
 public:
  // Opens or creates the database file in WAL mode, bringing an older schema up to date.
  explicit SqliteSyncStore(const std::filesystem::path& file);
  ~SqliteSyncStore() override;
  SqliteSyncStore(const SqliteSyncStore&) = delete;
  SqliteSyncStore& operator=(const SqliteSyncStore&) = delete;

  // The file a data folder holds the database in; the folder is created (0700) when missing.
  static std::filesystem::path fileInDataFolder(const std::filesystem::path& folder);

  IssuedKey addAccount(std::string_view name = {}, const AccountLimits& limits = {}) override;
  std::vector<AccountInfo> listAccounts() override;
  std::optional<std::string> rotateKey(std::int64_t account) override;
  bool revokeAccount(std::int64_t account) override;
  bool setLimits(std::int64_t account, const AccountLimits& limits) override;
  std::optional<AccountAccess> findAccount(std::string_view key) override;
  std::optional<SpaceState> state(std::int64_t account, std::string_view app) override;
  InitOutcome init(std::int64_t account, std::string_view app, std::string_view salt, std::string_view verifier,
                   bool reset) override;
  std::optional<PullPage> pull(std::int64_t account, std::string_view app, std::int64_t since, std::size_t limit,
                               std::size_t maxBytes = SIZE_MAX) override;
  std::optional<PushOutcome> push(std::int64_t account, std::string_view app,
                                  const std::vector<StoredItem>& items) override;
  bool healthy() override;

 private:
  sqlite3* db_ = nullptr;
  std::mutex mutex_;
};

}  // namespace lodgera
