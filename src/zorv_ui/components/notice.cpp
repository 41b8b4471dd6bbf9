/*
 * Moves one operation through working, busy, succeeded and failed, mirroring each step on a toast
 * when a Toaster exists. Each transition updates the toast first and the state second, because the
 * old state decides whether the current toast is reused. A single timer slot serves both the busy
 * delay and the clearing of a success, so a new phase replaces the timer of the last.
 */
#include "zorv_ui/components/notice.h"

#include <chrono>
#include <utility>

#include "frame/app.h"

namespace zorv_ui::components::notice {

namespace {

using namespace std::chrono_literals;
using toast::Toaster;

constexpr frame::Duration kBusyAfter = 300ms;
constexpr frame::Duration kClearAfter = 4s;

}  // namespace

// Must run before the caller overwrites state_: only a notice that is still running hands its
// toast on for replacement.
void Notice::show_toast(ToastKind kind, const frame::SharedString& text, Cx& cx) {
  auto toaster = Toaster::find(cx);
  if (!toaster) return;
  bool running = is_running();
  if (!running) action_.reset();
  std::optional<ToastId> replace = running ? toast_ : std::nullopt;
  toast_ = toaster->update(cx, [&](Toaster& t, Toaster::Cx& tcx) { return t.show(replace, kind, text, tcx); });
}

void Notice::start(frame::SharedString text, Cx& cx) {
  show_toast(ToastKind::Progress, text, cx);
  // A restart keeps the kind and the pending timer, so a busy run stays busy and the 300 ms count
  // from the first start.
  if (is_running()) {
    state_->text = std::move(text);
  } else {
    state_ = NoticeState{NoticeState::Working, std::move(text)};
    timer_ = cx.spawn([](frame::WeakEntity<Notice> weak, frame::AsyncApp async) -> frame::Task<void> {
      co_await async.timer(kBusyAfter);
      (void)weak.update(async.app(), [](Notice& n, Cx& c) {
        if (!n.is_running()) return;
        n.state_->kind = NoticeState::Busy;
        c.notify();
      });
    });
  }
  cx.notify();
}

void Notice::succeed(frame::SharedString text, Cx& cx) {
  show_toast(ToastKind::Success, text, cx);
  state_ = NoticeState{NoticeState::Succeeded, std::move(text)};
  timer_ = cx.spawn([](frame::WeakEntity<Notice> weak, frame::AsyncApp async) -> frame::Task<void> {
    co_await async.timer(kClearAfter);
    (void)weak.update(async.app(), [](Notice& n, Cx& c) { n.clear(c); });
  });
  cx.notify();
}

void Notice::fail(frame::SharedString text, Cx& cx) {
  show_toast(ToastKind::Failure, text, cx);
  state_ = NoticeState{NoticeState::Failed, std::move(text)};
  timer_ = {};
  cx.notify();
}

void Notice::fail_with_action(frame::SharedString text, ToastAction action, Cx& cx) {
  if (auto toaster = Toaster::find(cx)) {
    // Compared before state_ changes below; a repeat with the same text reuses the toast instead
    // of stacking another.
    bool same_failure = state_ && state_->kind == NoticeState::Failed && state_->text == text;
    std::optional<ToastId> replace = (is_running() || same_failure) ? toast_ : std::nullopt;
    toast_ = toaster->update(cx, [&](Toaster& t, Toaster::Cx& tcx) {
      return t.show_with_action(replace, text, std::move(action), tcx);
    });
  }
  // The action of a failure lives on its toast only.
  action_.reset();
  state_ = NoticeState{NoticeState::Failed, std::move(text)};
  timer_ = {};
  cx.notify();
}

void Notice::set_action(std::optional<ToastAction> action, Cx& cx) {
  action_ = action;
  // A finished or idle notice only stores the action.
  if (!is_running() || !toast_) return;
  auto toaster = Toaster::find(cx);
  if (!toaster) return;
  toaster->update(cx, [&](Toaster& t, Toaster::Cx& tcx) { t.set_action(*toast_, std::move(action), tcx); });
}

void Notice::clear(Cx& cx) {
  if (is_running()) {
    // Forgets the id as it dismisses, so toast() no longer names a removed toast.
    std::optional<ToastId> id = std::exchange(toast_, std::nullopt);
    if (id) {
      if (auto toaster = Toaster::find(cx))
        toaster->update(cx, [&](Toaster& t, Toaster::Cx& tcx) { t.dismiss(*id, tcx); });
    }
  }
  state_.reset();
  timer_ = {};
  cx.notify();
}

}  // namespace zorv_ui::components::notice
