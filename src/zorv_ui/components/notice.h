#pragma once

// The status of one kind of operation that a view runs (a fetch, a commit, a staging step).
// Each run is one toast that turns from progress into success or failure in place; beside it
// the notice keeps where the run stands, and notifies its observers on every change of that.
// Without a Toaster the states change all the same and nothing is shown.

#include <cstdint>
#include <optional>

#include "frame/executor.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"
#include "zorv_ui/components/toast.h"

namespace zorv_ui::components::notice {

using toast::ToastAction;
using toast::ToastId;
using toast::ToastKind;

struct NoticeState {
  enum Kind : uint8_t {
    Working = 0,    // started less than 300 ms ago
    Busy = 1,       // has lasted 300 ms and not ended
    Succeeded = 2,  // the clear timer (4 s) is pending
    Failed = 3,     // stays until the next operation
  };
  Kind kind;
  frame::SharedString text;

  friend bool operator==(const NoticeState&, const NoticeState&) = default;
};

class Notice {
 public:
  using Cx = frame::Context<Notice>;

  void start(frame::SharedString text, Cx& cx);
  void succeed(frame::SharedString text, Cx& cx);
  void fail(frame::SharedString text, Cx& cx);
  // A failure whose toast carries `action`; the same failure again updates that toast.
  void fail_with_action(frame::SharedString text, ToastAction action, Cx& cx);
  // The button of the running notice's toast (none removes it); a new run starts without one.
  void set_action(std::optional<ToastAction> action, Cx& cx);
  // Ends the run without a message: a running notice's toast goes, a finished one's stays.
  void clear(Cx& cx);

  const std::optional<NoticeState>& state() const { return state_; }
  bool is_running() const {
    return state_ && (state_->kind == NoticeState::Working || state_->kind == NoticeState::Busy);
  }
  std::optional<ToastId> toast() const { return toast_; }
  const std::optional<ToastAction>& action() const { return action_; }

 private:
  void show_toast(ToastKind kind, const frame::SharedString& text, Cx& cx);

  std::optional<ToastId> toast_;
  std::optional<NoticeState> state_;
  frame::Task<void> timer_;  // the busy or the clear timer
  std::optional<ToastAction> action_;
};

}  // namespace zorv_ui::components::notice
