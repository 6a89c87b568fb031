#pragma once
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/file_store.h"
#include "session/sync_engine.h"
#include "sync/sync_keys.h"
#include "sync/sync_state.h"

namespace lodgera {

class SecureStore;
class SyncClient;

// Secure-store names of what the device keeps about its account.
inline constexpr std::string_view kSyncAddressStoreKey = "vm.syncaddr.v1";
inline constexpr std::string_view kSyncAccountStoreKey = "vm.syncacct.v1";

// The state document's name in the file store.
inline constexpr std::string_view kSyncStateDocument = "sync-state.json";

// The state document of a large business outgrows the limit of ordinary documents: its shadow
// holds a key and a 40-character hash for every record. It gets a limit of its own.
inline constexpr std::size_t kSyncStateMaxBytes = 256u << 20;

// Keeps the device's records the same as the other devices of its account through the sync
// service, with end-to-end sealed items. State: the "sync-state.json" document; keys, device
// id, service address and account key: the secure store. Lives on the UI thread.
class ServiceSyncEngine final : public SyncEngine {
 public:
  // `stateStore` is used for the state document only and from one worker thread, so give the
  // engine a FileStore of its own for the same application id.
  ServiceSyncEngine(std::string appId, std::shared_ptr<FileStore> stateStore, std::shared_ptr<SecureStore> secrets,
                    std::unique_ptr<SyncClient> client, const Clock& clock = systemClock());
  ~ServiceSyncEngine() override;

  QCoro::Task<> initialise() override;
  bool isOn() const override { return state_.on && keys_.has_value(); }
  QCoro::Task<SyncRunResult> run(SyncTarget target) override;
  QCoro::Task<> turnOn(SyncSetup setup) override;
  QCoro::Task<> turnOff() override;
  std::string lastError() const override { return state_.error.value_or(std::string()); }
  std::optional<std::int64_t> lastSyncedMs() const override { return state_.last; }
  bool hasSynced(const std::string& itemKey) const override { return state_.shadow.contains(itemKey); }
  QCoro::Task<SyncAccount> keptAccount() override;

  // What was last loaded or written (tests and the benchmark look at it).
  const SyncState& state() const { return state_; }

 private:
  struct Run;

  QCoro::Task<> loadState();
  QCoro::Task<> writeState();
  // Back to "off": the state emptied and the keys deleted (the account stays kept).
  QCoro::Task<> resetState();
  QCoro::Task<std::string> deviceId();
  QCoro::Task<std::optional<std::string>> readSecret(std::string_view key);
  QCoro::Task<SyncKeys> derive(std::string password, Bytes salt);
  // Throws when sync was turned off or on since `run` began.
  void checkCurrent(const Run& run) const;
  QCoro::Task<> pull(Run& run);
  QCoro::Task<> push(Run& run);
  std::int64_t nowMs() const { return clock_.nowMicros() / 1000; }

  std::string appId_;
  std::shared_ptr<FileStore> stateStore_;
  std::shared_ptr<SecureStore> secrets_;
  std::unique_ptr<SyncClient> client_;
  const Clock& clock_;
  QThreadPool files_;  // one thread: state reads and writes in order, off the UI thread
  bool loaded_ = false;
  SyncState state_;
  std::optional<SyncKeys> keys_;
  std::int64_t lastRev_ = 0;
  std::uint64_t generation_ = 0;  // grows with every turn-on and reset
};

}  // namespace lodgera
