#pragma once

// Tasks and executors.
//
// A Task<T> is a C++ coroutine. Spawned on an executor it runs until it waits on something (a
// timer, a result cell, a one-shot slot, another task); whatever it waits on wakes it through
// a zorv_base::Waker, from any thread, and the executor resumes it on its own thread.
// Dropping the Task handle cancels the task: its coroutine frame is destroyed at the next
// point where it is not running. A detached task runs to its end without a handle.
//
// A coroutine that is called but not spawned is lazy: awaiting it from another task runs it
// inline, as part of that task.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zorv_base/panic.h"
#include "zorv_base/waker.h"

namespace frame {

using Instant = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

// Where time comes from: the monotonic clock, or a clock that tests move by hand.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
};

class TaskCore;

// The queue of an executor, which runs woken tasks on its thread. Tasks keep their queue
// alive, so that a task that ends on another thread after its executor is gone finds it.
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  // Called from any thread.
  virtual void schedule(std::shared_ptr<TaskCore> task) = 0;
  // A task ended or was cancelled (called on the executor's thread or the canceller's).
  virtual void forget(TaskCore* task) = 0;
};

// The schedulable unit of one spawned task (its outermost coroutine and everything it awaits
// inline). Shared between the Task handle, the executor and every waker of the task.
class TaskCore final : public zorv_base::WakeTarget, public std::enable_shared_from_this<TaskCore> {
 public:
  using PollFn = bool (*)(void* leaf, const zorv_base::Waker& waker);

  explicit TaskCore(std::shared_ptr<Scheduler> scheduler) : scheduler_(std::move(scheduler)) {}
  ~TaskCore() override;

  // WakeTarget: schedules the task unless it is already queued, done or cancelled.
  void wake() override;
  zorv_base::Waker waker() { return zorv_base::Waker(shared_from_this()); }

  // Runs the task on the executor's thread until it waits again or ends.
  void run();

  // Called by the handle when it is dropped (cancel) or detached (run on without an owner).
  void release_owner(bool cancel);

  bool is_done() {
    std::lock_guard guard(lock_);
    return state_ == State::Done;
  }

  // Wakes `waker` when the task ends (replacing an earlier one); false when it ended already.
  bool set_continuation(const zorv_base::Waker& waker);

  // Set by a waiting coroutine: what to poll before resuming, and which frame to resume.
  void suspend_on(std::coroutine_handle<> at, PollFn poll, void* leaf) {
    resume_at_ = at;
    leaf_poll_ = poll;
    leaf_ = leaf;
  }
  void set_root(std::coroutine_handle<> root) { root_ = root; }
  void mark_finished() { finished_ = true; }
  void start();  // first scheduling
  // The executor is going away: the task ends without running again.
  void cancel_now();

 private:
  enum class State : uint8_t { Idle, Queued, Running, Done };
  void destroy_frame();

  std::mutex lock_;
  std::shared_ptr<Scheduler> scheduler_;
  std::coroutine_handle<> root_;
  std::coroutine_handle<> resume_at_;
  PollFn leaf_poll_ = nullptr;
  void* leaf_ = nullptr;
  State state_ = State::Idle;
  bool notified_ = false;
  bool cancelled_ = false;
  bool owned_ = true;
  bool finished_ = false;  // the outermost coroutine has run to its end
  zorv_base::Waker continuation_;
};

namespace detail {

struct PromiseBase {
  TaskCore* core = nullptr;
  std::coroutine_handle<> continuation;  // the awaiting frame of an inline sub-task

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      PromiseBase& p = h.promise();
      if (p.continuation) return p.continuation;
      if (p.core) p.core->mark_finished();
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { zorv_base::panic("a task ended with an exception"); }
};

template <class T>
struct Promise;

}  // namespace detail

// Base of every awaitable that waits on something outside the task: `poll` is asked whether
// the awaited thing is ready and, when not, arranges for `waker` to be woken when it may be.
template <class Derived>
struct Leaf {
  bool await_ready() { return false; }
  template <class P>
  bool await_suspend(std::coroutine_handle<P> h) {
    TaskCore* core = h.promise().core;
    if (!core) zorv_base::panic("a task awaited outside of an executor");
    Derived& self = static_cast<Derived&>(*this);
    if (self.poll(core->waker())) return false;
    core->suspend_on(h, &Leaf::poll_thunk, &self);
    return true;
  }
  static bool poll_thunk(void* leaf, const zorv_base::Waker& waker) { return static_cast<Derived*>(leaf)->poll(waker); }
};

template <class T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  Task(Task&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), core_(std::move(o.core_)) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      drop();
      handle_ = std::exchange(o.handle_, nullptr);
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Task() { drop(); }

  explicit operator bool() const { return handle_ != nullptr; }
  bool is_ready() const { return core_ && core_->is_done(); }

  // Lets the task run to its end without this handle.
  void detach() && {
    if (!handle_) return;
    if (!core_) zorv_base::panic("only a spawned task can be detached");
    std::exchange(core_, nullptr)->release_owner(false);
    handle_ = nullptr;
  }

  // Binds a lazy task to a scheduler and queues it. Used by the executors.
  void spawn_on(std::shared_ptr<Scheduler> scheduler) {
    auto core = std::make_shared<TaskCore>(std::move(scheduler));
    core->set_root(handle_);
    handle_.promise().core = core.get();
    core_ = core;
    core->start();
  }

  // Awaiting: a lazy task runs inline; a spawned one is waited for.
  struct Awaiter : Leaf<Awaiter> {
    Task* task;
    bool await_ready() { return task->core_ && task->core_->is_done(); }
    template <class P>
    auto await_suspend(std::coroutine_handle<P> h) {
      if (!task->core_) {
        promise_type& p = task->handle_.promise();
        p.core = h.promise().core;
        p.continuation = h;
        return std::coroutine_handle<>(task->handle_);
      }
      if (Leaf<Awaiter>::await_suspend(h)) return std::coroutine_handle<>(std::noop_coroutine());
      return std::coroutine_handle<>(h);
    }
    bool poll(const zorv_base::Waker& waker) { return !task->core_->set_continuation(waker); }
    T await_resume() { return task->take(); }
  };
  Awaiter operator co_await() & { return Awaiter{{}, this}; }
  Awaiter operator co_await() && { return Awaiter{{}, this}; }

  // The result of a task that has ended.
  T take();

 private:
  void drop() {
    if (!handle_) return;
    if (core_) {
      std::exchange(core_, nullptr)->release_owner(true);
    } else {
      handle_.destroy();
    }
    handle_ = nullptr;
  }

  Handle handle_ = nullptr;
  std::shared_ptr<TaskCore> core_;
};

namespace detail {

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() { return Task<T>(std::coroutine_handle<Promise>::from_promise(*this)); }
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() { return Task<void>(std::coroutine_handle<Promise>::from_promise(*this)); }
  void return_void() {}
};

template <class F, class... Args>
using TaskOf = std::invoke_result_t<F&, Args&...>;

template <class T>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>> {
  using type = T;
};

// Keeps `f` (and the arguments) alive in its own frame while the task that f makes runs.
template <class R, class F, class... Args>
Task<R> owning(F f, Args... args) {
  if constexpr (std::is_void_v<R>) {
    co_await std::invoke(f, args...);
  } else {
    co_return co_await std::invoke(f, args...);
  }
}

}  // namespace detail

template <class T>
T Task<T>::take() {
  if constexpr (std::is_void_v<T>) {
    return;
  } else {
    auto& v = handle_.promise().value;
    if (!v) zorv_base::panic("a task's result was taken twice or before it ended");
    T out = std::move(*v);
    v.reset();
    return out;
  }
}

// A timer of the foreground executor, awaited once.
class Timer;

// The UI thread's executor. Tasks woken from other threads are queued under a lock and the
// run loop is woken through `wake_loop`.
class ForegroundExecutor {
 public:
  ForegroundExecutor(const Clock& clock, std::function<void()> wake_loop);
  ForegroundExecutor(const ForegroundExecutor&) = delete;
  ForegroundExecutor& operator=(const ForegroundExecutor&) = delete;
  ~ForegroundExecutor();

  // Spawns the task that `f(args...)` makes; f and the arguments live as long as the task.
  template <class F, class... Args>
  auto spawn(F f, Args... args) {
    using R = typename detail::TaskValue<detail::TaskOf<F, Args...>>::type;
    Task<R> task = detail::owning<R>(std::move(f), std::move(args)...);
    task.spawn_on(queue_);
    return task;
  }

  Timer timer(Duration duration);
  const Clock& clock() const { return clock_; }

  // Runs queued tasks until none is left. Returns whether any ran.
  bool run_ready();
  // Wakes the tasks whose timers are due. Returns whether any was.
  bool fire_due_timers();
  std::optional<Instant> next_deadline();
  // Cancels every task (the application is ending).
  void cancel_all();

  struct TimerState {
    zorv_base::Waker waker;
    bool cancelled = false;
  };
  void add_timer(Instant deadline, std::shared_ptr<TimerState> state);

 private:
  struct Queue final : Scheduler {
    std::function<void()> wake_loop;
    std::thread::id thread;
    mutable std::mutex lock;
    // Set when the executor goes: a task woken from another thread after that is not queued.
    // Queued, it would hold the queue that holds it, and both would leak.
    bool closed = false;
    std::deque<std::shared_ptr<TaskCore>> ready;
    std::unordered_map<TaskCore*, std::weak_ptr<TaskCore>> live;
    void schedule(std::shared_ptr<TaskCore> task) override;
    void forget(TaskCore* task) override;
  };
  struct TimerEntry {
    Instant deadline;
    uint64_t seq;
    std::shared_ptr<TimerState> state;
    bool operator>(const TimerEntry& o) const { return deadline != o.deadline ? deadline > o.deadline : seq > o.seq; }
  };

  const Clock& clock_;
  std::shared_ptr<Queue> queue_;
  std::priority_queue<TimerEntry, std::vector<TimerEntry>, std::greater<>> timers_;
  uint64_t timer_seq_ = 0;
};

class Timer : public Leaf<Timer> {
 public:
  Timer(ForegroundExecutor& executor, Instant deadline) : executor_(&executor), deadline_(deadline) {}
  Timer(Timer&& o) noexcept : executor_(o.executor_), deadline_(o.deadline_), state_(std::move(o.state_)) {}
  Timer(const Timer&) = delete;
  ~Timer() {
    if (state_) {
      state_->cancelled = true;
      state_->waker = {};
    }
  }
  bool poll(const zorv_base::Waker& waker) {
    if (executor_->clock().now() >= deadline_) return true;
    if (!state_) {
      state_ = std::make_shared<ForegroundExecutor::TimerState>();
      executor_->add_timer(deadline_, state_);
    }
    state_->waker = waker;
    return false;
  }
  void await_resume() {}

 private:
  ForegroundExecutor* executor_;
  Instant deadline_;
  std::shared_ptr<ForegroundExecutor::TimerState> state_;
};

// A small pool of named worker threads for plain closures.
class BackgroundExecutor {
 public:
  explicit BackgroundExecutor(size_t threads);
  BackgroundExecutor(const BackgroundExecutor&) = delete;
  BackgroundExecutor& operator=(const BackgroundExecutor&) = delete;
  ~BackgroundExecutor();

  // Runs `f()` on a worker thread; awaiting the task gives its result. Dropping the task
  // before it started means it never starts.
  template <class F>
  auto spawn(F f) -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto task = [](F body) -> Task<R> {
      if constexpr (std::is_void_v<R>) {
        body();
        co_return;
      } else {
        co_return body();
      }
    }(std::move(f));
    task.spawn_on(shared_);
    return task;
  }

  size_t thread_count() const { return threads_; }

 private:
  struct Shared final : Scheduler {
    std::mutex lock;
    std::condition_variable ready;
    std::deque<std::shared_ptr<TaskCore>> queue;
    bool stopping = false;
    void schedule(std::shared_ptr<TaskCore> task) override;
    void forget(TaskCore*) override {}
  };
  std::shared_ptr<Shared> shared_;
  size_t threads_;
};

// Awaits a newer value of anything with poll_newer(const zorv_base::Waker&) returning a poll
// result with is_pending() (such as a result cell's reader); gives that poll result.
template <class Reader>
struct Newer : Leaf<Newer<Reader>> {
  Reader* reader;
  decltype(std::declval<Reader&>().poll_newer(std::declval<const zorv_base::Waker&>())) result;
  explicit Newer(Reader& r) : reader(&r) {}
  bool poll(const zorv_base::Waker& waker) {
    result = reader->poll_newer(waker);
    return !result.is_pending();
  }
  auto await_resume() { return std::move(result); }
};
template <class Reader>
Newer<Reader> newer(Reader& reader) {
  return Newer<Reader>(reader);
}

// A one-shot slot: one value sent from any thread to one awaiting task. Awaiting the receiver
// gives the value, or nothing when the sender was dropped without sending.
namespace detail {
template <class T>
struct OneshotState {
  std::mutex lock;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;
  zorv_base::Waker waker;
};
}  // namespace detail

template <class T>
class OneshotSender {
 public:
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  // False when the receiver is gone (the value is dropped).
  bool send(T value) {
    zorv_base::Waker w;
    {
      std::lock_guard guard(state_->lock);
      if (state_->receiver_gone) return false;
      state_->value.emplace(std::move(value));
      state_->sender_gone = true;
      w = std::move(state_->waker);
    }
    std::move(w).wake();
    state_.reset();
    return true;
  }
  bool is_closed() const {
    std::lock_guard guard(state_->lock);
    return state_->receiver_gone;
  }

 private:
  void close() {
    if (!state_) return;
    zorv_base::Waker w;
    {
      std::lock_guard guard(state_->lock);
      state_->sender_gone = true;
      w = std::move(state_->waker);
    }
    std::move(w).wake();
    state_.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&&) noexcept = default;
  ~OneshotReceiver() {
    if (!state_) return;
    std::lock_guard guard(state_->lock);
    state_->receiver_gone = true;
    state_->waker = {};
  }

  struct Awaiter : Leaf<Awaiter> {
    detail::OneshotState<T>* state;
    bool poll(const zorv_base::Waker& waker) {
      std::lock_guard guard(state->lock);
      if (state->value || state->sender_gone) return true;
      state->waker = waker;
      return false;
    }
    std::optional<T> await_resume() {
      std::lock_guard guard(state->lock);
      return std::exchange(state->value, std::nullopt);
    }
  };
  Awaiter operator co_await() { return Awaiter{{}, state_.get()}; }

 private:
  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace frame
