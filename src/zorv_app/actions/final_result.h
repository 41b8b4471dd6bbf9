#pragma once

// Awaiting a submitted operation's result inside a view's task.

#include <optional>

#include "frame/executor.h"
#include "zorv_git/operation/runner/runner.h"

namespace zorv_app::actions {

struct FinalResult : frame::Leaf<FinalResult> {
  zorv_git::operation::OperationHandle* handle;
  std::optional<zorv_git::operation::OperationHandle::Result> result;
  explicit FinalResult(zorv_git::operation::OperationHandle& h) : handle(&h) {}
  bool poll(const zorv_base::Waker& waker) {
    result = handle->poll_outcome(waker);
    return result.has_value();
  }
  zorv_git::operation::OperationHandle::Result await_resume() { return std::move(*result); }
};

// The operation's result once it has finished; NoResult when its outcome closed without one.
inline FinalResult final_result(zorv_git::operation::OperationHandle& handle) { return FinalResult(handle); }

}  // namespace zorv_app::actions
