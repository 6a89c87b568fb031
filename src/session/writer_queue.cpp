#include "session/writer_queue.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "core/database_io.h"

namespace lodgera {

WriterQueue::WriterQueue(std::shared_ptr<FileStore> store) : store_(std::move(store)) {
  pool_.setMaxThreadCount(1);
  pool_.setExpiryTimeout(-1);
}

WriterQueue::~WriterQueue() { pool_.waitForDone(); }

void WriterQueue::drain() { pool_.waitForDone(); }

QCoro::Task<> WriterQueue::write(std::string name, std::string text) {
  auto store = store_;
  auto future = QtConcurrent::run(&pool_, [store, name = std::move(name), text = std::move(text)]() -> std::exception_ptr {
    try {
      store->writeText(name, text);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  std::exception_ptr error = co_await future;
  if (error) std::rethrow_exception(error);
}

QCoro::Task<> WriterQueue::writeTogether(std::vector<std::pair<std::string, std::string>> documents) {
  auto store = store_;
  auto future = QtConcurrent::run(&pool_, [store, documents = std::move(documents)]() -> std::exception_ptr {
    try {
      store->writeTogether(documents);
      return nullptr;
    } catch (...) {
      return std::current_exception();
    }
  });
  std::exception_ptr error = co_await future;
  if (error) std::rethrow_exception(error);
}

QCoro::Task<std::optional<std::string>> WriterQueue::read(std::string name) {
  auto store = store_;
  auto future = QtConcurrent::run(&pool_, [store, name = std::move(name)]() { return store->readText(name); });
  co_return co_await future;
}

QCoro::Task<std::shared_ptr<RecordDatabase>> WriterQueue::load(const AppDefinition& definition, const Clock& clock) {
  auto store = store_;
  const AppDefinition* def = &definition;
  const Clock* clk = &clock;
  struct Loaded {
    std::shared_ptr<RecordDatabase> database;
    std::exception_ptr error;
  };
  auto future = QtConcurrent::run(&pool_, [store, def, clk]() {
    Loaded loaded;
    try {
      loaded.database = std::make_shared<RecordDatabase>(loadDatabase(*store, *def, *clk));
    } catch (...) {
      loaded.error = std::current_exception();
    }
    return loaded;
  });
  Loaded loaded = co_await future;
  if (loaded.error) std::rethrow_exception(loaded.error);
  co_return loaded.database;
}

}  // namespace lodgera
