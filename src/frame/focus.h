#pragma once

// Focus handles: the identity of something that can hold the keyboard focus. An element that
// tracks a handle becomes the focus target when the handle is focused; key events and actions
// are dispatched from the focused element outwards.

#include <cstdint>
#include <memory>

#include "frame/fwd.h"

namespace frame {

using FocusId = uint64_t;

class FocusHandle {
 public:
  FocusHandle() = default;
  static FocusHandle create(FocusId id) {
    FocusHandle h;
    h.state_ = std::make_shared<const State>(State{id});
    return h;
  }

  FocusId id() const { return state_ ? state_->id : 0; }
  explicit operator bool() const { return state_ != nullptr; }

  void focus(Window& window) const;
  // The window's focused element is this handle's.
  bool is_focused(const Window& window) const;
  // The focused element is this handle's or lies inside it.
  bool contains_focused(const Window& window) const;
  // This handle's element lies inside the focused element (or is it).
  bool within_focused(const Window& window) const;

  WeakFocusHandle downgrade() const;
  friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id() == b.id(); }

 private:
  friend class WeakFocusHandle;
  struct State {
    FocusId id;
  };
  std::shared_ptr<const State> state_;
};

// Does not keep the focus identity alive: a window's focus ends when its handle is dropped.
class WeakFocusHandle {
 public:
  WeakFocusHandle() = default;
  FocusId id() const { return id_; }
  FocusHandle upgrade() const {
    FocusHandle h;
    h.state_ = state_.lock();
    return h;
  }
  bool is_released() const { return state_.expired(); }

 private:
  friend class FocusHandle;
  std::weak_ptr<const FocusHandle::State> state_;
  FocusId id_ = 0;
};

inline WeakFocusHandle FocusHandle::downgrade() const {
  WeakFocusHandle w;
  w.state_ = state_;
  w.id_ = id();
  return w;
}

}  // namespace frame
