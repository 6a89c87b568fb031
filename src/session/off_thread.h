#pragma once
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>
#include <type_traits>
#include <utility>
#include <variant>

namespace lodgera {

// Runs `work` on a thread of `pool` and hands its result back on the awaiting (UI) thread,
// or rethrows its exception there with its own type (QtConcurrent alone would hand back
// anything but a QException as a QUnhandledException). `work` must not touch the record
// database; `pool` must outlive the task. A pool of one thread runs the works it is given
// in the order they were started. The result is copied once on the way back: wrap large
// results in a shared pointer.
template <class Work>
auto runOffUiThread(QThreadPool* pool, Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  using Result = std::invoke_result_t<Work&>;
  using Outcome =
      std::conditional_t<std::is_void_v<Result>, std::exception_ptr, std::variant<std::exception_ptr, Result>>;
  auto future = QtConcurrent::run(pool, [work = std::move(work)]() mutable -> Outcome {
    try {
      if constexpr (std::is_void_v<Result>) {
        work();
        return nullptr;
      } else {
        return Outcome(std::in_place_index<1>, work());
      }
    } catch (...) {
      return std::current_exception();
    }
  });
  Outcome outcome = co_await future;
  if constexpr (std::is_void_v<Result>) {
    if (outcome) std::rethrow_exception(outcome);
  } else {
    if (outcome.index() == 0) std::rethrow_exception(std::get<0>(outcome));
    co_return std::move(std::get<1>(outcome));
  }
}

// The same on Qt's shared pool, for work that needs no order with other work.
template <class Work>
auto runOffUiThread(Work work) -> QCoro::Task<std::invoke_result_t<Work&>> {
  return runOffUiThread(QThreadPool::globalInstance(), std::move(work));
}

}  // namespace lodgera
