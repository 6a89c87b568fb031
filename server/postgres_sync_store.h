#pragma once
#include <memory>
#include <string>

#include "sync_store.h"

namespace lodgera {

// The store in a PostgreSQL database, for a service that serves many hotels (and may run as
// several processes against one database). The schema is created or brought up to date when the
// store opens. Requests share a small pool of connections. Every write to an account first locks
// that account's row, so pushes and inits of one account follow each other: sequence numbers
// grow without gaps in commit order, two first devices cannot both set a password, and a pull,
// which reads one snapshot, never sees a later item without the earlier ones. Values from
// outside travel only as bound parameters; tags, blobs and every other text a device sends are
// kept as bytes, since PostgreSQL text cannot hold a NUL.
class PostgresSyncStore final : public SyncStore {
 public:
  // Connects to `uri` (a libpq connection URI; its password is better kept in a password file)
  // and opens at most `connections` connections at once.
  PostgresSyncStore(const std::string& uri, std::size_t connections = 8);
  ~PostgresSyncStore() override;
  PostgresSyncStore(const PostgresSyncStore&) = delete;
  PostgresSyncStore& operator=(const PostgresSyncStore&) = delete;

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
  class Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace lodgera
