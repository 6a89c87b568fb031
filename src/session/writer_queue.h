#pragma once
#include <QThreadPool>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <string>
#include <utility>
#include <vector>

#include "core/definition.h"
#include "core/file_store.h"
#include "core/record_database.h"

namespace lodgera {

// Runs every file-store call on one worker thread, in the order they were queued, so two
// writes of the same document never overlap and the UI thread never waits on the disk.
class WriterQueue {
 public:
  explicit WriterQueue(std::shared_ptr<FileStore> store);
  ~WriterQueue();

  FileStore& store() { return *store_; }
  // Errors of the write (name rule, too large, disk) are rethrown to the awaiting caller.
  QCoro::Task<> write(std::string name, std::string text);
  // FileStore::writeTogether on the worker: all of the documents or none of them.
  QCoro::Task<> writeTogether(std::vector<std::pair<std::string, std::string>> documents);
  // Never fails: an unreadable document is nothing.
  QCoro::Task<std::optional<std::string>> read(std::string name);
  // Reads and decodes every document into a fresh database off the UI thread (loadDatabase);
  // a group write that cannot be finished is rethrown.
  QCoro::Task<std::shared_ptr<RecordDatabase>> load(const AppDefinition& definition, const Clock& clock);
  // Blocks until every queued call has finished (shutdown and tests).
  void drain();

 private:
  std::shared_ptr<FileStore> store_;
  QThreadPool pool_;
};

}  // namespace lodgera
