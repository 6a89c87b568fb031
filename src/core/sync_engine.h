#pragma once
#include <qcoro/qcorotask.h>
#include <string>

#include "core/definition.h"
#include "core/record_database.h"

namespace lodgera {

// What a sync run may read and change: the controller's live database and definition.
struct SyncTarget {
  RecordDatabase& database;
  const AppDefinition& definition;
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
};

// The controller drives sync through this seam. An engine records its own failures
// (network, service, password) in its state and returns normally; anything else it throws
// is a fault that the controller passes on.
class SyncEngine {
 public:
  virtual ~SyncEngine() = default;
  // Reads the engine's state document.
  virtual QCoro::Task<> initialise() = 0;
  virtual bool isOn() const = 0;
  virtual QCoro::Task<SyncRunResult> run(SyncTarget target) = 0;
  virtual QCoro::Task<> turnOn(SyncSetup setup) = 0;
  virtual QCoro::Task<> turnOff() = 0;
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
