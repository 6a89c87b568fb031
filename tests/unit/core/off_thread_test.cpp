#include "session/off_thread.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/user_error.h"
#include "support/run_sync.h"

namespace lodgera {
namespace {

using lodgera::testing::runSync;

// The writer queue and the sync state rely on this: on a pool of one thread the works run in
// the order they were started, even when the first is the slowest, so two writes never swap.
TEST(RunOffUiThread, AOneThreadPoolRunsTheWorksInTheOrderStarted) {
  QThreadPool pool;
  pool.setMaxThreadCount(1);
  std::mutex guard;
  std::vector<int> order;
  std::vector<QCoro::Task<>> tasks;
  for (int i = 0; i < 5; ++i) {
    auto work = [&, i] {
      if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const std::lock_guard lock(guard);
      order.push_back(i);
    };
    tasks.push_back(runOffUiThread(&pool, std::move(work)));
  }
  for (auto& task : tasks) runSync(std::move(task));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// The work runs off the awaiting thread; its result, or its exception with its own type (a
// refusal must still read as a refusal to the screen that reports it), comes back on it.
TEST(RunOffUiThread, HandsBackTheResultOrTheExceptionOnTheAwaitingThread) {
  QThreadPool pool;
  QThread* const awaiting = QThread::currentThread();
  auto where = [] { return QThread::currentThread(); };
  auto check = [&]() -> QCoro::Task<bool> {
    QThread* ran = co_await runOffUiThread(&pool, where);
    co_return ran != awaiting && QThread::currentThread() == awaiting;
  };
  EXPECT_TRUE(runSync(check()));

  auto refused = []() -> int { throw UserError("The file is larger than 15 MB."); };
  EXPECT_THROW(runSync(runOffUiThread(&pool, refused)), UserError);
  auto failed = [] { throw std::system_error(std::make_error_code(std::errc::no_space_on_device)); };
  EXPECT_THROW(runSync(runOffUiThread(failed)), std::system_error);  // on Qt's shared pool
}

}  // namespace
}  // namespace lodgera
