#pragma once

// For tests: records every value a result cell publishes, with the time it arrived, by being
// woken on the publishing thread itself (a reader that polls later would see only the last).

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zorv_base/result_cell.h"
#include "zorv_base/waker.h"

namespace zorv_git::testing {

template <class T>
class Recorder : public std::enable_shared_from_this<Recorder<T>> {
 public:
  struct Entry {
    std::shared_ptr<const T> value;
    std::chrono::steady_clock::time_point at;
  };

  // Starts recording the values published after this call; `on_value` is called on the
  // publishing thread with each.
  static std::shared_ptr<Recorder> watch(zorv_base::ResultReader<T> reader,
                                         std::function<void(const T&)> on_value = nullptr) {
    auto r = std::shared_ptr<Recorder>(new Recorder(std::move(reader)));
    r->poll();  // takes the current value as seen and registers for the next
    std::lock_guard guard(r->lock_);
    r->entries_.clear();
    r->on_value_ = std::move(on_value);
    return r;
  }

  std::vector<Entry> entries() const {
    std::lock_guard guard(lock_);
    return entries_;
  }

  // The values recorded since the last take.
  std::vector<std::shared_ptr<const T>> take() {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<const T>> out;
    for (Entry& e : entries_) out.push_back(std::move(e.value));
    entries_.clear();
    return out;
  }

 private:
  // The cell keeps its waker until the next publish: it must not keep the recorder alive.
  struct Relay : zorv_base::WakeTarget {
    std::weak_ptr<Recorder> recorder;
    void wake() override {
      if (auto r = recorder.lock()) r->poll();
    }
  };

  explicit Recorder(zorv_base::ResultReader<T> reader) : reader_(std::move(reader)) {}

  void poll() {
    std::lock_guard guard(lock_);
    for (;;) {
      if (!relay_) {
        relay_ = std::make_shared<Relay>();
        relay_->recorder = this->weak_from_this();
      }
      auto p = reader_.poll_newer(zorv_base::Waker(relay_));
      if (!p.is_value()) return;
      entries_.push_back({p.value, std::chrono::steady_clock::now()});
      if (on_value_) on_value_(*p.value);
    }
  }

  mutable std::mutex lock_;
  zorv_base::ResultReader<T> reader_;
  std::vector<Entry> entries_;
  std::shared_ptr<Relay> relay_;
  std::function<void(const T&)> on_value_;
};

}  // namespace zorv_git::testing
