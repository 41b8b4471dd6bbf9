#pragma once

// The rounded frame around input content (the text input, the commit search field, the
// commit message box): field background, a border that strengthens on focus and hover, and
// the focus ring after keyboard input.

#include <utility>
#include <vector>

#include "frame/element.h"
#include "frame/fwd.h"

namespace zorv_ui::components::controls {

class FieldBox {
 public:
  FieldBox() = default;

  template <class X>
  FieldBox&& child(X&& x) && {
    children_.push_back(frame::into_element(std::forward<X>(x)));
    return std::move(*this);
  }
  // The content holds the keyboard focus (the caller knows).
  FieldBox&& focused(bool on) && {
    focused_ = on;
    return std::move(*this);
  }
  FieldBox&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  std::vector<frame::AnyElement> children_;
  bool focused_ = false;
  bool disabled_ = false;
};

}  // namespace zorv_ui::components::controls
