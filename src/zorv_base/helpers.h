#pragma once

// Helper threads for the parallel parts of a task (slices of a large table, a thread writing
// pages ahead). They are started once and parked between runs: starting a thread waits while
// another thread of the process loads a library, which at start-up (the GL driver and its
// compiler) holds the loader's lock for tens of milliseconds.

#include <functional>
#include <memory>

namespace zorv_base {

// Starts `count` parked helper threads now, so that the first runs find them; more start
// whenever every helper is busy.
void start_helpers(unsigned count);

// A body running on a helper thread. As with a thread, the body's end is waited for before the
// run is dropped; what the body threw is thrown again by join().
class HelperRun {
 public:
  HelperRun() = default;
  // Hands `body` to an idle helper, starting one when none is idle. Throws std::system_error
  // when no thread can be started.
  static HelperRun start(std::function<void()> body);

  HelperRun(HelperRun&& other) noexcept = default;
  HelperRun& operator=(HelperRun&& other) noexcept;
  HelperRun(const HelperRun&) = delete;
  HelperRun& operator=(const HelperRun&) = delete;
  ~HelperRun();

  bool joinable() const { return state_ != nullptr; }
  void join();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zorv_base
