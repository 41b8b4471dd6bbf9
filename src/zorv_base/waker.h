#pragma once

#include <memory>
#include <utility>

namespace zorv_base {

// What a waker wakes: the executor's record of one asynchronous task.
class WakeTarget {
 public:
  virtual ~WakeTarget() = default;
  // Called from any thread; must be cheap and must not run the task inline.
  virtual void wake() = 0;
};

// A handle that wakes one task. It can be cloned (copied), compared with another (whether
// both would wake the same task), woken (which consumes it) and destroyed.
class Waker {
 public:
  Waker() = default;
  explicit Waker(std::shared_ptr<WakeTarget> target) : target_(std::move(target)) {}

  // Whether this handle and `other` wake the same task.
  bool will_wake(const Waker& other) const { return target_ == other.target_; }
  bool empty() const { return target_ == nullptr; }

  // Wakes the task; the handle is empty afterwards.
  void wake() && {
    if (auto target = std::move(target_)) target->wake();
  }
  void wake_by_ref() const {
    if (target_) target_->wake();
  }

 private:
  std::shared_ptr<WakeTarget> target_;
};

}  // namespace zorv_base
