#include "zorv_base/helpers.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "zorv_base/panic.h"
#include "zorv_base/thread.h"

namespace zorv_base {

struct HelperRun::State {
  std::function<void()> body;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failed;

  void run() {
    try {
      body();
    } catch (...) {
      failed = std::current_exception();
    }
    body = nullptr;
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
  }

  void wait() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [this] { return done; });
  }
};

namespace {

// The parked helpers and the runs waiting for one. Never destroyed: its threads are parked for
// the life of the process and never end, so none is torn down beside the exit handlers.
struct Pool {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::shared_ptr<HelperRun::State>> queue;
  size_t idle = 0;

  void serve() {
    set_thread_name("zorv-helper");
    SignalStack signal_stack;
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle;
      wake.wait(lock, [this] { return !queue.empty(); });
      --idle;
      std::shared_ptr<HelperRun::State> run = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      run->run();
      run.reset();
      lock.lock();
    }
  }

  // Under the lock.
  void start_thread() { std::thread([this] { serve(); }).detach(); }
};

Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

void start_helpers(unsigned count) {
  Pool& p = pool();
  std::lock_guard lock(p.mutex);
  for (unsigned i = 0; i < count; ++i) {
    try {
      p.start_thread();
    } catch (const std::system_error&) {
      return;
    }
  }
}

HelperRun HelperRun::start(std::function<void()> body) {
  auto state = std::make_shared<State>();
  state->body = std::move(body);
  Pool& p = pool();
  {
    std::lock_guard lock(p.mutex);
    p.queue.push_back(state);
    // Idle helpers that are not yet claimed by an earlier run each take one.
    if (p.idle < p.queue.size()) {
      try {
        p.start_thread();
      } catch (const std::system_error&) {
        p.queue.pop_back();
        throw;
      }
    }
  }
  p.wake.notify_one();
  HelperRun run;
  run.state_ = std::move(state);
  return run;
}

HelperRun& HelperRun::operator=(HelperRun&& other) noexcept {
  if (this != &other) {
    if (state_) state_->wait();
    state_ = std::move(other.state_);
  }
  return *this;
}

HelperRun::~HelperRun() {
  if (state_) state_->wait();
}

void HelperRun::join() {
  if (!state_) return;
  std::shared_ptr<State> state = std::move(state_);
  state->wait();
  if (state->failed) std::rethrow_exception(state->failed);
}

}  // namespace zorv_base
