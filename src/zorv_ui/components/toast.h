#pragma once

// The application's stack of toasts: short messages over the main window with a status mark
// (spinner, check or alert), an optional action button and a close button under the pointer.
// The Toaster owns their timing: a progress toast shows only after 300 ms and stays until it
// turns into a result or is dismissed; a success goes after 4 s, a failure after 8 s (10 s when
// shown with an action, never while it carries an action given otherwise).
//
// Views reach it through a Notice; the main window's root view creates it (Toaster::global)
// and draws it.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "frame/element.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace zorv_ui::components::toast {

using ToastId = uint64_t;

enum class ToastKind : uint8_t { Progress = 0, Success = 1, Failure = 2 };

// The same values as the appearance setting's placement.
enum class ToastPosition : uint8_t { BottomCenter = 0, BottomRight = 1, TopRight = 2 };

// A toast's button: copies share one callback.
struct ToastAction {
  using Callback = std::function<void(frame::Window&, frame::App&)>;

  frame::SharedString label;
  std::shared_ptr<const Callback> callback;

  ToastAction(frame::SharedString text, Callback fn)
      : label(std::move(text)), callback(std::make_shared<const Callback>(std::move(fn))) {}
};

struct Toast {
  frame::Task<void> timer;  // replacing or dropping it cancels the pending timer
  ToastId id = 0;
  std::optional<ToastAction> action;
  frame::SharedString text;
  ToastKind kind = ToastKind::Progress;
  bool dismiss_on_action = false;  // a click on the action also removes the toast
  bool visible = false;            // false only while a progress toast waits for its reveal
};

inline constexpr float kToastWidth = 340;
// Only the newest visible toasts are drawn.
inline constexpr size_t kMaxDrawnToasts = 4;

class Toaster {
 public:
  using Cx = frame::Context<Toaster>;

  // The application's Toaster, created (empty) and installed on first use. The global holds
  // it weakly: whoever draws it keeps the handle.
  static frame::Entity<Toaster> global(frame::App& app);
  // The installed Toaster, for clients that must not create one.
  static std::optional<frame::Entity<Toaster>> find(frame::App& app);

  // Changes the toast `key` in place (keeping its action, ending its dismiss-on-action) or,
  // when there is no such toast, appends a new one; starts its timer by kind. Returns its id.
  ToastId show(std::optional<ToastId> key, ToastKind kind, frame::SharedString text, Cx& cx);
  // A failure whose action button also removes it, kept for 10 s after the latest call.
  ToastId show_with_action(std::optional<ToastId> key, frame::SharedString text, ToastAction action, Cx& cx);
  // Replaces (or, with none, removes) the toast's button; kind and timer stay.
  void set_action(ToastId id, std::optional<ToastAction> action, Cx& cx);
  void dismiss(ToastId id, Cx& cx);
  void set_position(ToastPosition position, Cx& cx);
  // A timer's end: reveals a progress toast, removes any other.
  void expire(ToastId id, Cx& cx);

  const std::vector<Toast>& toasts() const { return toasts_; }
  const Toast* find_toast(ToastId id) const;
  ToastPosition position() const { return position_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  Toast* lookup(ToastId id);
  void start_timer(Toast& toast, frame::Duration delay, Cx& cx);

  std::vector<Toast> toasts_;
  ToastId next_id_ = 0;
  ToastPosition position_ = ToastPosition::BottomCenter;
};

}  // namespace zorv_ui::components::toast
