#pragma once

// The repository worker pool: threads named "zorv-repo-<index>" that take boxed tasks from one
// shared, unbounded queue and run each to its end. Every copy of RepoWorkers holds a sending
// end; the queue ends when the last copy is gone or when one of them stops it, and sending
// fails once no worker is left.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zorv_git {

using Task = std::move_only_function<void()>;

namespace detail {
struct TaskQueue;
}

class TaskReceiver;

class RepoWorkers {
 public:
  // Starts `threads` detached workers (at least one is tried); a failed spawn is skipped.
  static RepoWorkers start(size_t threads);

  // A queue without threads, for tests: the receiver runs the tasks when asked.
  static std::pair<RepoWorkers, TaskReceiver> channel();

  RepoWorkers(const RepoWorkers& other);
  RepoWorkers& operator=(const RepoWorkers& other);
  RepoWorkers(RepoWorkers&& other) noexcept;
  RepoWorkers& operator=(RepoWorkers&& other) noexcept;
  ~RepoWorkers();

  // Puts a task at the end of the queue. Never blocks. Returns false (and leaves the task
  // with the caller, who destroys it) when no receiver is left.
  bool send(Task& task) const;
  bool send(Task&& task) const { return send(task); }

  // At quit: the queue ends now for every copy, without waiting for the last one to go. The
  // tasks already queued still run (writes of the user's files among them), sending fails from
  // now on, and each worker ends as soon as the queue is empty.
  void stop() const;

  // The number of worker threads that were started.
  uint64_t started() const { return started_; }

 private:
  RepoWorkers(std::shared_ptr<detail::TaskQueue> queue, uint64_t started);
  void release();

  std::shared_ptr<detail::TaskQueue> queue_;
  uint64_t started_ = 0;
};

// A receiving end of the queue. Worker threads share one; tests drive their own.
class TaskReceiver {
 public:
  TaskReceiver(TaskReceiver&& other) noexcept;
  TaskReceiver& operator=(TaskReceiver&& other) noexcept;
  TaskReceiver(const TaskReceiver&) = delete;
  TaskReceiver& operator=(const TaskReceiver&) = delete;
  ~TaskReceiver();

  // Waits for the next task; none once the queue has ended (no sender left).
  std::optional<Task> recv();
  // Runs the next task if one is queued; returns whether it ran one.
  bool run_one();
  // Runs queued tasks until none is left (also those queued by the tasks); returns how many.
  size_t run_until_idle();
  // Tasks waiting in the queue.
  size_t queued() const;

 private:
  friend class RepoWorkers;
  explicit TaskReceiver(std::shared_ptr<detail::TaskQueue> queue);
  void release();

  std::shared_ptr<detail::TaskQueue> queue_;
};

// The body of every worker thread: takes tasks until the queue ends. A task that throws ends
// there, its state let go as the exception leaves it, and the thread takes the next one: what
// one repository's files did to a reader never ends the program.
void worker_loop(const std::shared_ptr<TaskReceiver>& receiver);

// What the exception `thrown` (of a task or a job's run) says of the failure, in the system's
// words: "there was not enough memory for it" for memory that ran out.
std::string failure_text(std::exception_ptr thrown);

// The pool size for `available` processors (nothing when the system cannot tell): 2 to 8.
size_t clamp_worker_count(std::optional<size_t> available);
// The pool size for this machine.
size_t worker_thread_count();

}  // namespace zorv_git
