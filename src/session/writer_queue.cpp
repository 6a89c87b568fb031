/*
 * Sends every file-store call through a private pool with a single thread, so calls run one at a
 * time in the order queued. Each awaiting coroutine resumes with the call's result or its
 * exception.
 */
#include "session/writer_queue.h"

#include "core/database_io.h"
#include "session/off_thread.h"

namespace lodgera {

WriterQueue::WriterQueue(std::shared_ptr<FileStore> store) : store_(std::move(store)) {
  // One thread keeps the calls in order. An expiry of -1 keeps that thread alive while idle
  // instead of letting it end.
  pool_.setMaxThreadCount(1);
  pool_.setExpiryTimeout(-1);
}

// Waits until queued work has finished before the pool and the store pointer are destroyed.
WriterQueue::~WriterQueue() { pool_.waitForDone(); }

void WriterQueue::drain() { pool_.waitForDone(); }

// Every call is a named work handed to the queue's one thread: g++ 12 destroys a lambda made
// inside a co_await expression twice.
QCoro::Task<> WriterQueue::write(std::string name, std::string text) {
  auto work = [store = store_, name = std::move(name), text = std::move(text)] { store->writeText(name, text); };
  co_await runOffUiThread(&pool_, std::move(work));
}

QCoro::Task<> WriterQueue::writeTogether(std::vector<std::pair<std::string, std::string>> documents) {
  auto work = [store = store_, documents = std::move(documents)] { store->writeTogether(documents); };
  co_await runOffUiThread(&pool_, std::move(work));
}

QCoro::Task<std::optional<std::string>> WriterQueue::read(std::string name) {
  auto work = [store = store_, name = std::move(name)] { return store->readText(name); };
  co_return co_await runOffUiThread(&pool_, std::move(work));
}

QCoro::Task<std::shared_ptr<RecordDatabase>> WriterQueue::load(const AppDefinition& definition, const Clock& clock) {
  // Pointers, not copies: the definition and the clock must outlive the awaited load.
  auto work = [store = store_, def = &definition, clk = &clock] {
    return std::make_shared<RecordDatabase>(loadDatabase(*store, *def, *clk));
  };
  co_return co_await runOffUiThread(&pool_, std::move(work));
}

}  // namespace lodgera
