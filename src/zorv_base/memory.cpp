#include "zorv_base/memory.h"

#include <malloc.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "zorv_base/thread.h"

namespace zorv_base::memory {

namespace {

using Clock = std::chrono::steady_clock;

struct GiveBack {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<Clock::time_point> due;  // the request waiting, when one is
  bool thread_running = false;
  bool stopped = false;  // the process is ending: no more giving back
  uint64_t done = 0;
  std::vector<void (*)()> steps;
};

GiveBack& state() {
  static GiveBack* s = new GiveBack;  // never destroyed: the thread may outlive static teardown
  return *s;
}

// The giving-back thread: waits out the delay after the last request, gives back, and ends
// when no request came meanwhile, or at once when stopped.
void run_give_back() {
  GiveBack& s = state();
  std::unique_lock lock(s.mutex);
  while (s.due && !s.stopped) {
    if (Clock::now() < *s.due) {
      s.changed.wait_until(lock, *s.due);
      continue;
    }
    s.due.reset();
    const std::vector<void (*)()> steps = s.steps;
    lock.unlock();
    for (void (*step)() : steps) step();
    ::malloc_trim(0);
    lock.lock();
    ++s.done;
    s.changed.notify_all();
  }
  s.thread_running = false;
  s.changed.notify_all();
}

}  // namespace

void tune_allocator() {
  ::mallopt(M_ARENA_MAX, kArenas);
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kOwnMappingBytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kTopKeptBytes));
}

void give_back_soon(std::chrono::milliseconds delay) {
  GiveBack& s = state();
  std::lock_guard lock(s.mutex);
  if (s.stopped) return;
  const Clock::time_point due = Clock::now() + delay;
  if (!s.due || *s.due < due) s.due = due;
  s.changed.notify_all();
  if (s.thread_running) return;
  s.thread_running = spawn_detached("zorv-give-back", run_give_back);
  // Without a thread the memory stays with the allocator: nothing is lost but the giving back.
  if (!s.thread_running) s.due.reset();
}

void add_give_back_step(void (*step)()) {
  GiveBack& s = state();
  std::lock_guard lock(s.mutex);
  s.steps.push_back(step);
}

void stop_giving_back() {
  GiveBack& s = state();
  std::lock_guard lock(s.mutex);
  s.stopped = true;
  s.due.reset();
  s.changed.notify_all();
}

void detail::restart_for_test() {
  GiveBack& s = state();
  std::lock_guard lock(s.mutex);
  s.stopped = false;
}

bool wait_given_back(std::chrono::milliseconds limit) {
  GiveBack& s = state();
  std::unique_lock lock(s.mutex);
  return s.changed.wait_for(lock, limit, [&] { return !s.thread_running; });
}

uint64_t given_back_count() {
  GiveBack& s = state();
  std::lock_guard lock(s.mutex);
  return s.done;
}

}  // namespace zorv_base::memory
