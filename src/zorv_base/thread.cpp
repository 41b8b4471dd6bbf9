#include "zorv_base/thread.h"

#include <pthread.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "zorv_base/panic.h"
#include "zorv_base/utf8.h"

namespace zorv_base {

namespace {
// Plain bytes, so that a signal handler can read it.
thread_local char t_given_name[kThreadNameMax + 1] = {};
}  // namespace

std::string_view thread_name_prefix(std::string_view name) { return utf8_prefix(name, kThreadNameMax); }

bool set_thread_name(std::string_view name) {
  std::string cut(thread_name_prefix(name));
  cut.copy(t_given_name, kThreadNameMax);
  t_given_name[cut.size()] = '\0';
  return ::pthread_setname_np(::pthread_self(), cut.c_str()) == 0;
}

const char* given_thread_name() { return t_given_name; }

std::string current_thread_name() {
  char buf[64] = {};
  if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) != 0) return {};
  return buf;
}

namespace {

// The threads spawn_detached started, kept joinable so that the process can wait for the ones
// that are ending before it exits: a thread's teardown running beside the exit handlers (which
// free libraries' per-thread state) has freed memory twice. Never destroyed.
struct Started {
  struct Entry {
    std::thread thread;
    std::string name;
    bool done = false;
  };
  std::mutex mutex;
  std::condition_variable ended;
  std::list<Entry> entries;

  // Takes the threads whose bodies have returned out of the list; the caller joins them.
  std::vector<std::thread> take_done() {
    std::vector<std::thread> done;
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->done) {
        done.push_back(std::move(it->thread));
        it = entries.erase(it);
      } else {
        ++it;
      }
    }
    return done;
  }
};

Started& started() {
  static Started* s = new Started;
  return *s;
}

void join_all(std::vector<std::thread>& threads) {
  for (std::thread& t : threads) t.join();
}

}  // namespace

bool spawn_detached(std::string name, std::function<void()> body) {
  Started& s = started();
  std::vector<std::thread> done;
  bool spawned = false;
  {
    std::lock_guard lock(s.mutex);
    done = s.take_done();
    auto entry = s.entries.emplace(s.entries.end());
    entry->name = name;
    try {
      // The entry stays in the list until it is marked done, which waits for this lock.
      entry->thread = std::thread([&s, entry = &*entry, name = std::move(name), body = std::move(body)]() mutable {
        set_thread_name(name);
        {
          SignalStack signal_stack;
          body();
          body = nullptr;
        }
        {
          std::lock_guard lock(s.mutex);
          entry->done = true;
        }
        s.ended.notify_all();
      });
      spawned = true;
    } catch (const std::system_error&) {
      s.entries.erase(entry);
    }
  }
  join_all(done);
  return spawned;
}

std::vector<std::string> settle_threads(std::chrono::milliseconds limit) {
  Started& s = started();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(s.mutex);
  for (;;) {
    std::vector<std::thread> done = s.take_done();
    if (!done.empty()) {
      lock.unlock();
      join_all(done);
      lock.lock();
      continue;
    }
    if (s.entries.empty()) return {};
    const bool any_done = s.ended.wait_until(lock, deadline, [&] {
      for (const auto& e : s.entries)
        if (e.done) return true;
      return false;
    });
    if (!any_done) {
      std::vector<std::string> running;
      for (const auto& e : s.entries) running.push_back(e.name);
      return running;
    }
  }
}

}  // namespace zorv_base
