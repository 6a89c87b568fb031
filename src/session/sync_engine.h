#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>

#include "core/definition.h"
#include "core/record_database.h"

namespace lodgera {

// What a sync run may read and change: the controller's live database and definition.
struct SyncTarget {
  RecordDatabase& database;
  const AppDefinition& definition;
  // Writes the documents the run has changed. The engine awaits it before it records how far
  // it has read, so its state never vouches for items the disk does not hold yet; without it
  // the controller persists after the run. May be empty.
  std::function<QCoro::Task<>()> saveApplied;
};

// Where the business's account lives at the sync service: kept on the device so every run
// and the next turn-on can use it.
struct SyncAccount {
  std::string serviceAddress;
  std::string accountKey;
};

// Everything a device needs to turn sync on.
struct SyncSetup {
  std::string password;
  std::string serviceAddress;
  std::string accountKey;
  bool reset = false;
};

struct SyncRunResult {
  // Remote changes applied to the database; the controller persists them when above 0.
  int applied = 0;
  // Pulled items left out because they could not be taken as they came (a damaged envelope,
  // a record that is not a JSON object, text that is not valid UTF-8); none is ever stored.
  int skipped = 0;
};

// The controller drives sync through this seam. A run records its own failures (network,
// service, password) in the engine's state and returns normally; anything else it throws is a
// fault that the controller passes on. Turning on throws SyncError for the user to read.
class SyncEngine {
 public:
  virtual ~SyncEngine() = default;
  // Reads the engine's state document.
  virtual QCoro::Task<> initialise() = 0;
  virtual bool isOn() const = 0;
  virtual QCoro::Task<SyncRunResult> run(SyncTarget target) = 0;
  virtual QCoro::Task<> turnOn(SyncSetup setup) = 0;
  virtual QCoro::Task<> turnOff() = 0;

  // For the sync section: the last failed run's message (empty after a good run), and the end
  // of the last complete run in milliseconds since 1970.
  virtual std::string lastError() const { return {}; }
  virtual std::optional<std::int64_t> lastSyncedMs() const { return std::nullopt; }
  // Whether the item `collection/id` was in step with the service at the end of the last run
  // (held here and known there), so that its absence now means it was deleted here.
  virtual bool hasSynced(const std::string& /*itemKey*/) const { return false; }
  // The service address and account key kept from the last turn-on, to prefill the dialog.
  virtual QCoro::Task<SyncAccount> keptAccount() { co_return SyncAccount{}; }
};

// Sync that is never on: used until a device is set up for sync.
class NullSyncEngine final : public SyncEngine {
 public:
  QCoro::Task<> initialise() override;
  bool isOn() const override { return false; }
  QCoro::Task<SyncRunResult> run(SyncTarget target) override;
  QCoro::Task<> turnOn(SyncSetup setup) override;
  QCoro::Task<> turnOff() override;
};

}  // namespace lodgera
