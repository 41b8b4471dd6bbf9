/*
 * Runs coroutine tasks on one foreground thread or on a pool of background workers. Each task
 * moves between idle, queued, running and done under its own lock; a wake puts an idle task back
 * on its scheduler, which later calls run() to poll what the task waits on and resume it.
 * Foreground tasks run when run_ready() is called, and due timers only wake their tasks, so firing
 * timers comes before running them. On shutdown the remaining tasks are cancelled and their
 * coroutine frames destroyed.
 */
#include "frame/executor.h"

#include <string>

#include "zorv_base/thread.h"

namespace frame {

TaskCore::~TaskCore() {
  if (root_) root_.destroy();
}

void TaskCore::start() {
  {
    std::lock_guard guard(lock_);
    state_ = State::Queued;
  }
  scheduler_->schedule(shared_from_this());
}

// Only an idle task is queued, so a task is never in the queue twice through wakes. Wakes during a
// run collapse into one flag: three of them cause one more poll. The lock is released before
// scheduling because a stopping background scheduler calls cancel_now() directly, which takes the
// same lock.
void TaskCore::wake() {
  std::unique_lock guard(lock_);
  if (state_ == State::Idle) {
    state_ = State::Queued;
    guard.unlock();
    scheduler_->schedule(shared_from_this());
  } else if (state_ == State::Running) {
    notified_ = true;
  }
}

// False means the task has already finished and will wake nobody, so the caller must not wait. A
// later waker replaces the earlier one.
bool TaskCore::set_continuation(const zorv_base::Waker& waker) {
  std::lock_guard guard(lock_);
  if (state_ == State::Done) return false;
  continuation_ = waker;
  return true;
}

void TaskCore::destroy_frame() {
  leaf_poll_ = nullptr;
  leaf_ = nullptr;
  resume_at_ = nullptr;
  // root_ is cleared before the frame is destroyed, so a second call, or the destructor, finds
  // nothing left to destroy.
  if (auto root = std::exchange(root_, nullptr)) root.destroy();
}

void TaskCore::run() {
  // Destroying the frame or forgetting the task may drop other references; this one keeps the
  // object alive until run() returns.
  std::shared_ptr<TaskCore> keep = shared_from_this();
  std::unique_lock guard(lock_);
  if (state_ == State::Done) return;
  if (cancelled_) {
    state_ = State::Done;
    guard.unlock();
    destroy_frame();
    scheduler_->forget(this);
    return;
  }
  state_ = State::Running;
  notified_ = false;
  guard.unlock();
  for (;;) {
    // On the first run there is no leaf to poll, so the coroutine starts at its root. Later runs
    // resume it only once the leaf reports ready.
    bool ready = leaf_poll_ == nullptr || leaf_poll_(leaf_, waker());
    if (ready) {
      std::coroutine_handle<> at = resume_at_ ? resume_at_ : root_;
      // Cleared before resuming, so that a leaf found afterwards must come from a new suspension.
      leaf_poll_ = nullptr;
      leaf_ = nullptr;
      resume_at_ = nullptr;
      at.resume();
      if (!finished_ && leaf_poll_ == nullptr) {
        zorv_base::panic("a task waited on something that cannot wake it");
      }
    }
    guard.lock();
    if (finished_ || cancelled_) {
      state_ = State::Done;
      // A finished task that still has an owner keeps its frame until release_owner(); otherwise
      // it is destroyed here.
      bool destroy = cancelled_ || !owned_;
      zorv_base::Waker done = std::move(continuation_);
      guard.unlock();
      if (destroy) destroy_frame();
      std::move(done).wake();
      scheduler_->forget(this);
      return;
    }
    if (notified_) {
      notified_ = false;
      guard.unlock();
      continue;
    }
    // Set under the same lock that checked notified_: a concurrent wake is either seen above or
    // finds the task idle and queues it. No wake falls in between.
    state_ = State::Idle;
    return;
  }
}

void TaskCore::release_owner(bool cancel) {
  std::unique_lock guard(lock_);
  owned_ = false;
  switch (state_) {
    case State::Done:
      guard.unlock();
      destroy_frame();
      return;
    case State::Idle:
      if (!cancel) return;
      cancelled_ = true;
      state_ = State::Done;
      guard.unlock();
      destroy_frame();
      scheduler_->forget(this);
      return;
    case State::Queued:
    // The frame may be in use or about to be, so only flags change here; run() sees them and
    // destroys it.
    case State::Running:
      if (cancel) cancelled_ = true;
      return;
  }
}

void TaskCore::cancel_now() {
  std::unique_lock guard(lock_);
  cancelled_ = true;
  // A running task cannot lose its frame from outside; run() sees the flag when the coroutine next
  // suspends.
  if (state_ == State::Running || state_ == State::Done) return;
  state_ = State::Done;
  zorv_base::Waker done = std::move(continuation_);
  guard.unlock();
  destroy_frame();
}

ForegroundExecutor::ForegroundExecutor(const Clock& clock, std::function<void()> wake_loop)
    : clock_(clock), queue_(std::make_shared<Queue>()) {
  queue_->wake_loop = std::move(wake_loop);
  queue_->thread = std::this_thread::get_id();
}

ForegroundExecutor::~ForegroundExecutor() {
  cancel_all();
  // A wake on another thread may have queued a task after the last sweep (it was ended by
  // then, but the queue still holds it); those go once the queue is closed.
  std::deque<std::shared_ptr<TaskCore>> ready;
  // Declared outside the locked block so that the last task references are dropped after
  // unlocking; destroying a task may call back into the queue.
  std::unordered_map<TaskCore*, std::weak_ptr<TaskCore>> live;
  {
    std::lock_guard guard(queue_->lock);
    queue_->closed = true;
    queue_->wake_loop = nullptr;
    ready.swap(queue_->ready);
    live.swap(queue_->live);
  }
}

Timer ForegroundExecutor::timer(Duration duration) { return Timer(*this, clock_.now() + duration); }

void ForegroundExecutor::Queue::schedule(std::shared_ptr<TaskCore> task) {
  bool other_thread = std::this_thread::get_id() != thread;
  std::function<void()> wake;
  {
    std::lock_guard guard(lock);
    if (closed) return;
    // The raw pointer must be taken before the task is moved into the queue. A task already listed
    // keeps its entry.
    live.try_emplace(task.get(), task);
    ready.push_back(std::move(task));
    if (other_thread) wake = wake_loop;
  }
  // Called without the lock, and only for wakes from other threads.
  if (wake) wake();
}

void ForegroundExecutor::Queue::forget(TaskCore* task) {
  std::lock_guard guard(lock);
  live.erase(task);
}

bool ForegroundExecutor::run_ready() {
  bool ran = false;
  for (;;) {
    std::shared_ptr<TaskCore> next;
    {
      std::lock_guard guard(queue_->lock);
      if (queue_->ready.empty()) break;
      next = std::move(queue_->ready.front());
      queue_->ready.pop_front();
    }
    // Runs unlocked, so the task can schedule others; those are run too before this returns.
    next->run();
    ran = true;
  }
  return ran;
}

void ForegroundExecutor::add_timer(Instant deadline, std::shared_ptr<TimerState> state) {
  timers_.push(TimerEntry{deadline, timer_seq_++, std::move(state)});
}

bool ForegroundExecutor::fire_due_timers() {
  Instant now = clock_.now();
  bool fired = false;
  while (!timers_.empty() && timers_.top().deadline <= now) {
    // Copied before pop(), which destroys the entry that top() refers to.
    std::shared_ptr<TimerState> state = timers_.top().state;
    timers_.pop();
    if (state->cancelled) continue;
    std::move(state->waker).wake();
    fired = true;
  }
  return fired;
}

// Cancelled timers are removed from the top first, so the caller is not given a deadline that
// would fire nothing.
std::optional<Instant> ForegroundExecutor::next_deadline() {
  while (!timers_.empty() && timers_.top().state->cancelled) timers_.pop();
  if (timers_.empty()) return std::nullopt;
  return timers_.top().deadline;
}

void ForegroundExecutor::cancel_all() {
  // Destroying a frame may drop further tasks; keep going until none is left.
  for (;;) {
    std::vector<std::shared_ptr<TaskCore>> live;
    {
      std::lock_guard guard(queue_->lock);
      for (auto& [ptr, weak] : queue_->live) {
        if (auto strong = weak.lock()) live.push_back(std::move(strong));
      }
      queue_->live.clear();
      queue_->ready.clear();
    }
    if (live.empty()) break;
    for (auto& task : live) task->cancel_now();
  }
  while (!timers_.empty()) timers_.pop();
}

BackgroundExecutor::BackgroundExecutor(size_t threads) : shared_(std::make_shared<Shared>()), threads_(threads) {
  for (size_t i = 0; i < threads; ++i) {
    // Workers are detached and may outlive the executor, so each holds its own reference to the
    // shared state.
    std::shared_ptr<Shared> shared = shared_;
    bool started = zorv_base::spawn_detached("frame-worker-" + std::to_string(i), [shared] {
      for (;;) {
        std::shared_ptr<TaskCore> next;
        bool stopping;
        {
          std::unique_lock guard(shared->lock);
          shared->ready.wait(guard, [&] { return shared->stopping || !shared->queue.empty(); });
          // The wait ends with an empty queue only when stopping, so workers leave after the queue
          // is drained; tasks taken while stopping are cancelled, not run.
          if (shared->queue.empty()) return;
          next = std::move(shared->queue.front());
          shared->queue.pop_front();
          stopping = shared->stopping;
        }
        if (stopping) {
          next->cancel_now();
        } else {
          next->run();
        }
      }
    });
    // Counts only started workers: with 4 requested and 1 failure, threads_ is 3. The loop still
    // makes all 4 attempts.
    if (!started) --threads_;
  }
  if (threads_ == 0) zorv_base::panic("no background worker thread could be started");
}

BackgroundExecutor::~BackgroundExecutor() {
  {
    std::lock_guard guard(shared_->lock);
    shared_->stopping = true;
  }
  shared_->ready.notify_all();
}

void BackgroundExecutor::Shared::schedule(std::shared_ptr<TaskCore> task) {
  {
    std::lock_guard guard(lock);
    if (!stopping) {
      queue.push_back(std::move(task));
      ready.notify_one();
      return;
    }
  }
  // Cancelled outside the lock, as destroying the frame may schedule further tasks here.
  task->cancel_now();
}

}  // namespace frame
