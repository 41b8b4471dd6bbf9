#pragma once

// A ResultCell is how a background producer hands results to readers: one current immutable
// value behind a shared pointer, replaced whole on every publish, with a version number.
// Readers poll with a waker and see only the latest value; a reader that falls behind skips
// what it missed. Destroying the writing handle closes the cell.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "zorv_base/waker.h"

namespace zorv_base {

template <class T>
class ResultReader;

namespace detail {

template <class T>
struct CellState {
  struct Waiter {
    uint64_t key;
    Waker waker;
  };

  std::mutex lock;
  std::vector<Waiter> waiters;
  std::shared_ptr<const T> value;
  uint64_t version = 1;
  uint64_t next_key = 1;
  bool closed = false;
  std::condition_variable changed;

  // Entered with `guard` holding `lock`; wakes everybody after releasing it.
  void notify(std::unique_lock<std::mutex>& guard) {
    std::vector<Waiter> woken = std::move(waiters);
    waiters.clear();
    guard.unlock();
    changed.notify_all();
    for (Waiter& w : woken) std::move(w.waker).wake();
  }
};

}  // namespace detail

// What a poll answers.
template <class T>
struct Poll {
  enum class State : uint8_t { Value, Closed, Pending };
  State state = State::Pending;
  std::shared_ptr<const T> value;  // set for Value

  bool is_value() const { return state == State::Value; }
  bool is_closed() const { return state == State::Closed; }
  bool is_pending() const { return state == State::Pending; }
};

// The writing handle: one per cell, kept by the producer. Move-only; destroying it closes
// the cell.
template <class T>
class ResultCell {
 public:
  // The writing handle and a first reader, whose first poll yields `initial`.
  static std::pair<ResultCell, ResultReader<T>> create(T initial) {
    return create(std::make_shared<const T>(std::move(initial)));
  }
  static std::pair<ResultCell, ResultReader<T>> create(std::shared_ptr<const T> initial) {
    auto state = std::make_shared<detail::CellState<T>>();
    state->value = std::move(initial);
    ResultCell cell(state);
    return {std::move(cell), ResultReader<T>(std::move(state))};
  }

  ResultCell() = default;
  ResultCell(ResultCell&& other) noexcept = default;
  ResultCell& operator=(ResultCell&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ResultCell(const ResultCell&) = delete;
  ResultCell& operator=(const ResultCell&) = delete;
  ~ResultCell() { close(); }

  explicit operator bool() const { return state_ != nullptr; }

  void publish(T value) { publish(std::make_shared<const T>(std::move(value))); }

  void publish(std::shared_ptr<const T> value) {
    std::unique_lock guard(state_->lock);
    std::swap(state_->value, value);
    ++state_->version;
    state_->notify(guard);
    // `value` now holds the old value; it is released here, outside the lock.
  }

  std::shared_ptr<const T> latest() const {
    std::lock_guard guard(state_->lock);
    return state_->value;
  }

  uint64_t version() const {
    std::lock_guard guard(state_->lock);
    return state_->version;
  }

  // Another reader of this cell, whose first poll yields the current value.
  ResultReader<T> reader() const { return ResultReader<T>(state_); }

 private:
  explicit ResultCell(std::shared_ptr<detail::CellState<T>> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    std::unique_lock guard(state_->lock);
    state_->closed = true;
    state_->notify(guard);
    state_.reset();
  }

  std::shared_ptr<detail::CellState<T>> state_;
};

template <class T>
class ResultReader {
 public:
  ResultReader() = default;
  // A copy is a new reader at the same place: it has seen what this one has seen.
  ResultReader(const ResultReader& other) : cell_(other.cell_), last_seen_(other.last_seen_) {}
  ResultReader& operator=(const ResultReader& other) {
    if (this != &other) {
      unregister();
      cell_ = other.cell_;
      last_seen_ = other.last_seen_;
      key_ = 0;
    }
    return *this;
  }
  ResultReader(ResultReader&& other) noexcept
      : cell_(std::move(other.cell_)), last_seen_(other.last_seen_), key_(std::exchange(other.key_, 0)) {}
  ResultReader& operator=(ResultReader&& other) noexcept {
    if (this != &other) {
      unregister();
      cell_ = std::move(other.cell_);
      last_seen_ = other.last_seen_;
      key_ = std::exchange(other.key_, 0);
    }
    return *this;
  }
  ~ResultReader() { unregister(); }

  explicit operator bool() const { return cell_ != nullptr; }

  // A newer value than the last one handed to this reader, closed, or pending (after arranging
  // for `waker` to be woken at the next change).
  Poll<T> poll_newer(const Waker& waker) {
    std::lock_guard guard(cell_->lock);
    if (cell_->version != last_seen_) {
      last_seen_ = cell_->version;
      return Poll<T>{Poll<T>::State::Value, cell_->value};
    }
    if (cell_->closed) return Poll<T>{Poll<T>::State::Closed, nullptr};
    if (key_ == 0) key_ = cell_->next_key++;
    for (auto& w : cell_->waiters) {
      if (w.key != key_) continue;
      if (!w.waker.will_wake(waker)) {
        Waker old = std::exchange(w.waker, waker);
        (void)old;
      }
      return Poll<T>{};
    }
    cell_->waiters.push_back({key_, waker});
    return Poll<T>{};
  }

  // Blocks until there is a value this reader has not seen, the cell closes, or `timeout`
  // passes; answers like poll_newer (Pending on timeout). For threads that are not tasks.
  Poll<T> wait_newer(std::chrono::steady_clock::duration timeout = std::chrono::hours(24 * 365)) {
    std::unique_lock guard(cell_->lock);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    cell_->changed.wait_until(guard, deadline, [&] { return cell_->version != last_seen_ || cell_->closed; });
    if (cell_->version != last_seen_) {
      last_seen_ = cell_->version;
      return Poll<T>{Poll<T>::State::Value, cell_->value};
    }
    if (cell_->closed) return Poll<T>{Poll<T>::State::Closed, nullptr};
    return Poll<T>{};
  }

  std::shared_ptr<const T> latest() const {
    std::lock_guard guard(cell_->lock);
    return cell_->value;
  }

  uint64_t last_seen() const { return last_seen_; }
  uint64_t key() const { return key_; }
  // Waiter entries registered in the cell (for tests).
  size_t waiter_count() const {
    std::lock_guard guard(cell_->lock);
    return cell_->waiters.size();
  }

 private:
  template <class>
  friend class ResultCell;
  explicit ResultReader(std::shared_ptr<detail::CellState<T>> cell) : cell_(std::move(cell)) {}

  void unregister() {
    if (!cell_ || key_ == 0) return;
    std::vector<typename detail::CellState<T>::Waiter> removed;
    {
      std::lock_guard guard(cell_->lock);
      auto& ws = cell_->waiters;
      for (auto it = ws.begin(); it != ws.end();) {
        if (it->key == key_) {
          removed.push_back(std::move(*it));
          it = ws.erase(it);
        } else {
          ++it;
        }
      }
    }
    key_ = 0;
  }

  std::shared_ptr<detail::CellState<T>> cell_;
  uint64_t last_seen_ = 0;
  uint64_t key_ = 0;
};

}  // namespace zorv_base
