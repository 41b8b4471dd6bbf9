#pragma once

// View jobs: a one-shot closure that runs one repository-layer function on a repository
// worker and hands its result to the view through a result slot, which the view's task
// polls. A slot finishes exactly once, with or without a value: also when the job never ran
// (no worker was left to take it) or was torn down part-way.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "zorv_base/waker.h"
#include "zorv_git/workers.h"

namespace zorv_git::operation {

template <class T>
class ResultSlot {
 public:
  // Worker side: keeps the result (replacing one already there).
  void store(T value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
  }

  // Worker side: the job has ended. The waiter is woken outside the lock.
  void finish() {
    zorv_base::Waker waiter;
    {
      std::lock_guard guard(lock_);
      if (finished_) return;
      finished_ = true;
      waiter = std::move(waiter_);
    }
    ended_.notify_all();
    std::move(waiter).wake();
  }

  // View side, one poll of a task: nothing yet (the waker is kept for the end), or the ended
  // job's result, taken out of the slot (empty when the job stored none).
  std::optional<std::optional<T>> poll(const zorv_base::Waker& waker) {
    std::lock_guard guard(lock_);
    if (!finished_) {
      waiter_ = waker;
      return std::nullopt;
    }
    return std::exchange(value_, std::nullopt);
  }

  // Blocks until the job ended; its result, taken out of the slot.
  std::optional<T> wait() {
    std::unique_lock guard(lock_);
    ended_.wait(guard, [&] { return finished_; });
    return std::exchange(value_, std::nullopt);
  }

  bool finished() const {
    std::lock_guard guard(lock_);
    return finished_;
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable ended_;
  std::optional<T> value_;
  bool finished_ = false;
  zorv_base::Waker waiter_;
};

template <class T>
using ResultSlotPtr = std::shared_ptr<ResultSlot<T>>;

namespace detail {
// Finishes the slot when the job ends, however it ends.
template <class T>
struct SlotFinisher {
  ResultSlotPtr<T> slot;
  explicit SlotFinisher(ResultSlotPtr<T> s) : slot(std::move(s)) {}
  SlotFinisher(SlotFinisher&&) noexcept = default;
  SlotFinisher(const SlotFinisher&) = delete;
  ~SlotFinisher() {
    if (slot) slot->finish();
  }
};
}  // namespace detail

// Sends `job` (a callable returning the result) to the pool and returns the view's slot.
template <class F>
auto start_view_job(const RepoWorkers& workers, F job) -> ResultSlotPtr<std::invoke_result_t<F&>> {
  using T = std::invoke_result_t<F&>;
  auto slot = std::make_shared<ResultSlot<T>>();
  Task task = [finisher = detail::SlotFinisher<T>(slot), job = std::move(job)]() mutable {
    detail::SlotFinisher<T> end = std::move(finisher);
    end.slot->store(job());
  };
  workers.send(task);  // a task that cannot be sent is dropped here, finishing the slot
  return slot;
}

}  // namespace zorv_git::operation
