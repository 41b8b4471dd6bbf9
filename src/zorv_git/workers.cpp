/*
 * Passes tasks from sending handles to receiving ones through a shared, mutex-guarded queue, and
 * runs them on detached threads or on the caller's own. The queue counts its live handles at both
 * ends: receivers stop waiting when the senders reach zero, and sends are refused when the
 * receivers do. Tasks run with no queue lock held, so they may send more work themselves. The pool
 * size comes from the processors the process may use.
 */
#include "zorv_git/workers.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "zorv_base/log.h"
#include "zorv_base/thread.h"

namespace zorv_git {

namespace detail {

struct TaskQueue {
  std::mutex mutex;
  std::condition_variable available;
  std::deque<Task> tasks;
  // Counts handles whose queue_ is set; a moved-from handle has a null queue_ and no longer
  // counts.
  size_t senders = 0;
  size_t receivers = 0;
  bool stopped = false;
  // Serialises receivers: one waits for the next task while the others wait for this lock.
  std::mutex receive_lock;
};

}  // namespace detail

RepoWorkers::RepoWorkers(std::shared_ptr<detail::TaskQueue> queue, uint64_t started)
    : queue_(std::move(queue)), started_(started) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->senders;
}

RepoWorkers::RepoWorkers(const RepoWorkers& other) : queue_(other.queue_), started_(other.started_) {
  if (queue_) {
    std::lock_guard lock(queue_->mutex);
    ++queue_->senders;
  }
}

RepoWorkers& RepoWorkers::operator=(const RepoWorkers& other) {
  if (this != &other) {
    // The copy registers as a sender first, then the move releases the old queue and takes over
    // the copy's count.
    RepoWorkers copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The count stays as it is: the other handle's queue_ becomes null, so its release() does nothing.
RepoWorkers::RepoWorkers(RepoWorkers&& other) noexcept
    : queue_(std::move(other.queue_)), started_(other.started_) {}

RepoWorkers& RepoWorkers::operator=(RepoWorkers&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
    started_ = other.started_;
  }
  return *this;
}

RepoWorkers::~RepoWorkers() { release(); }

void RepoWorkers::release() {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    --queue_->senders;
  }
  queue_->available.notify_all();
  queue_.reset();
}

bool RepoWorkers::send(Task& task) const {
  if (!queue_) return false;
  {
    std::lock_guard lock(queue_->mutex);
    // Tested under the same lock as the push, so no task can slip in after the last receiver has
    // emptied the queue.
    if (queue_->receivers == 0 || queue_->stopped) return false;
    queue_->tasks.push_back(std::move(task));
  }
  // Waking one is enough, since receive_lock lets a single receiver wait on the condition at a
  // time.
  queue_->available.notify_one();
  return true;
}

void RepoWorkers::stop() const {
  if (!queue_) return;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->stopped = true;
  }
  queue_->available.notify_all();
}

std::pair<RepoWorkers, TaskReceiver> RepoWorkers::channel() {
  auto queue = std::make_shared<detail::TaskQueue>();
  TaskReceiver receiver(queue);
  return {RepoWorkers(std::move(queue), 0), std::move(receiver)};
}

RepoWorkers RepoWorkers::start(size_t threads) {
  auto queue = std::make_shared<detail::TaskQueue>();
  // The sending end exists before any worker looks at the queue, so none sees it ended.
  RepoWorkers workers(queue, 0);
  // All the threads share this one receiver, so the queue counts one for the whole pool, and it is
  // released when the last thread drops its pointer.
  auto receiver = std::make_shared<TaskReceiver>(TaskReceiver(queue));
  for (size_t i = 0; i < std::max<size_t>(threads, 1); ++i) {
    if (zorv_base::spawn_detached("zorv-repo-" + std::to_string(i), [receiver] { worker_loop(receiver); })) {
      ++workers.started_;
    }
  }
  // Without a started thread the last receiver goes here, and every send fails from now on.
  return workers;
}

TaskReceiver::TaskReceiver(std::shared_ptr<detail::TaskQueue> queue) : queue_(std::move(queue)) {
  std::lock_guard lock(queue_->mutex);
  ++queue_->receivers;
}

TaskReceiver::TaskReceiver(TaskReceiver&& other) noexcept : queue_(std::move(other.queue_)) {}

TaskReceiver& TaskReceiver::operator=(TaskReceiver&& other) noexcept {
  if (this != &other) {
    release();
    queue_ = std::move(other.queue_);
  }
  return *this;
}

TaskReceiver::~TaskReceiver() { release(); }

void TaskReceiver::release() {
  if (!queue_) return;
  std::deque<Task> dropped;
  {
    std::lock_guard lock(queue_->mutex);
    // A queued task may own a RepoWorkers copy and so keep the queue that holds it alive; emptying
    // the queue breaks that cycle.
    if (--queue_->receivers == 0) dropped.swap(queue_->tasks);
  }
  queue_.reset();
  // Unrun tasks are destroyed here, outside the lock: their destructors may send again.
}

std::optional<Task> TaskReceiver::recv() {
  // Taken before the queue's mutex and held through the wait. Senders need just the mutex, which
  // the wait gives up, so they are not blocked meanwhile.
  std::lock_guard one_at_a_time(queue_->receive_lock);
  std::unique_lock lock(queue_->mutex);
  queue_->available.wait(lock, [&] { return !queue_->tasks.empty() || queue_->senders == 0 || queue_->stopped; });
  // Being woken by stop() or by the last sender leaving does not discard work: while tasks remain
  // they are handed out, and the end is reported once none is left.
  if (queue_->tasks.empty()) return std::nullopt;
  Task task = std::move(queue_->tasks.front());
  queue_->tasks.pop_front();
  return task;
}

bool TaskReceiver::run_one() {
  std::optional<Task> task;
  {
    // Goes around receive_lock and never waits for a task, so an empty queue returns false at
    // once.
    std::lock_guard lock(queue_->mutex);
    if (queue_->tasks.empty()) return false;
    task.emplace(std::move(queue_->tasks.front()));
    queue_->tasks.pop_front();
  }
  (*task)();
  return true;
}

size_t TaskReceiver::run_until_idle() {
  size_t n = 0;
  while (run_one()) ++n;
  return n;
}

size_t TaskReceiver::queued() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->tasks.size();
}

void worker_loop(const std::shared_ptr<TaskReceiver>& receiver) {
  while (auto task = receiver->recv()) {
    try {
      (*task)();
    } catch (...) {
      ZORV_ERROR("zorv_git::workers", "a repository task failed",
                 zorv_base::log::field("error", failure_text(std::current_exception())));
    }
  }
}

std::string failure_text(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(std::move(thrown));
  } catch (const std::bad_alloc&) {
    return "there was not enough memory for it";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "it failed for a reason it did not tell";
}

size_t clamp_worker_count(std::optional<size_t> available) {
  size_t n = available.value_or(2);
  // An unknown count becomes 2, a single processor is raised to 2, 6 stays 6, and 16 is cut to 8.
  return std::clamp<size_t>(n, 2, 8);
}

size_t worker_thread_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has. If the call fails, the library's estimate is used, where 0 means unknown.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return clamp_worker_count(static_cast<size_t>(CPU_COUNT(&set)));
  }
  unsigned n = std::thread::hardware_concurrency();
  return clamp_worker_count(n == 0 ? std::nullopt : std::optional<size_t>(n));
}

}  // namespace zorv_git
