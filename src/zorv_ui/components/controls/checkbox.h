#pragma once

// A 14 px box with a label, toggled by a click anywhere on the row. The value stays with the
// caller: a click reports the new value, and the caller renders the checkbox again with it.

#include <functional>
#include <utility>

#include "frame/element.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"

namespace zorv_ui::components::controls {

// fn(bool new_value, Window&, App&)
using ToggleFn = std::function<void(bool, frame::Window&, frame::App&)>;

class Checkbox {
 public:
  Checkbox(frame::ElementId id, frame::SharedString label, bool checked)
      : id_(std::move(id)), label_(std::move(label)), checked_(checked) {}

  Checkbox&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  template <class F>
  Checkbox&& on_toggle(F handler) && {
    on_toggle_ = ToggleFn(std::move(handler));
    return std::move(*this);
  }
  Checkbox&& track_focus(const frame::FocusHandle& handle) && {
    focus_ = handle;
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  frame::ElementId id_;
  frame::SharedString label_;
  bool checked_;
  bool disabled_ = false;
  ToggleFn on_toggle_;
  frame::FocusHandle focus_;
};

}  // namespace zorv_ui::components::controls
