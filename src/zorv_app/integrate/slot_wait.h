#pragma once

// Awaits the one result of a view job from a UI task.

#include <optional>

#include "frame/executor.h"
#include "zorv_git/operation/view_jobs/view_job.h"

namespace zorv_app::integrate {

template <class T>
struct SlotWait : frame::Leaf<SlotWait<T>> {
  zorv_git::operation::ResultSlotPtr<T> slot;
  std::optional<T> value;

  explicit SlotWait(zorv_git::operation::ResultSlotPtr<T> s) : slot(std::move(s)) {}
  bool poll(const zorv_base::Waker& waker) {
    auto polled = slot->poll(waker);
    if (!polled) return false;
    value = std::move(*polled);
    return true;
  }
  // The job's value; nothing when it ended without one.
  std::optional<T> await_resume() { return std::move(value); }
};

template <class T>
SlotWait<T> wait_slot(zorv_git::operation::ResultSlotPtr<T> slot) {
  return SlotWait<T>(std::move(slot));
}

}  // namespace zorv_app::integrate
