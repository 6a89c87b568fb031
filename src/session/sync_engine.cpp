/*
 * The engine that is never on: every call finishes at once doing nothing, except turning on, which
 * throws.
 */
#include "session/sync_engine.h"

#include <stdexcept>

namespace lodgera {

QCoro::Task<> NullSyncEngine::initialise() { co_return; }

QCoro::Task<SyncRunResult> NullSyncEngine::run(SyncTarget) { co_return SyncRunResult{}; }

QCoro::Task<> NullSyncEngine::turnOn(SyncSetup) {
  throw std::logic_error("this build has no sync engine");
  // This co_return makes the function a coroutine, so the throw reaches the caller when the task
  // is awaited.
  co_return;
}

QCoro::Task<> NullSyncEngine::turnOff() { co_return; }

}  // namespace lodgera
