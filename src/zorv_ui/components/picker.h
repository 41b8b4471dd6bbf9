#pragma once

// Pick-one lists that float over the window: the Popover is the raised surface (fixed width,
// rounded, bordered, a soft double shadow, a short enter animation) that swallows the pointer;
// a PickerItem is one row of such a list.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/input.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"

namespace zorv_ui::components::picker {

class PickerItem {
 public:
  PickerItem(frame::ElementId id, frame::SharedString label) : label_(std::move(label)), id_(std::move(id)) {}

  // A 20 px frame holding the icon at 16 px, before the label (replaces an earlier one).
  PickerItem&& icon(IconName name) &&;
  // Any element before the label instead (a tile); replaces an earlier one.
  PickerItem&& leading(frame::AnyElement element) && {
    leading_ = std::move(element);
    return std::move(*this);
  }
  PickerItem&& detail(frame::SharedString text) && {
    detail_ = std::move(text);
    return std::move(*this);
  }
  PickerItem&& key_hint(frame::SharedString text) && {
    key_hint_ = std::move(text);
    return std::move(*this);
  }
  PickerItem&& trailing_icon(IconName name) && {
    trailing_icon_ = name;
    return std::move(*this);
  }
  PickerItem&& dot(bool on = true) && {
    dot_ = on;
    return std::move(*this);
  }
  PickerItem&& checked(bool on = true) && {
    checked_ = on;
    return std::move(*this);
  }
  PickerItem&& emphasised(bool on = true) && {
    emphasised_ = on;
    return std::move(*this);
  }
  PickerItem&& highlighted(bool on = true) && {
    highlighted_ = on;
    return std::move(*this);
  }
  PickerItem&& disabled(bool on = true) && {
    disabled_ = on;
    return std::move(*this);
  }
  // fn(const ClickEvent&, Window&, App&); a disabled item drops it.
  template <class F>
  PickerItem&& on_click(F f) && {
    on_click_ = std::move(f);
    return std::move(*this);
  }
  // fn(bool hovered, Window&, App&) whenever the pointer comes over the item or leaves it.
  template <class F>
  PickerItem&& on_hover(F f) && {
    on_hover_ = std::move(f);
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  std::function<void(const frame::ClickEvent&, frame::Window&, frame::App&)> on_click_;
  std::function<void(bool, frame::Window&, frame::App&)> on_hover_;
  frame::AnyElement leading_;
  // Empty texts are absent (optionals warn falsely in callers under GCC 12).
  frame::SharedString detail_;
  frame::SharedString key_hint_;
  frame::SharedString label_;
  frame::ElementId id_;
  std::optional<IconName> trailing_icon_;
  bool dot_ = false;
  bool checked_ = false;
  bool emphasised_ = false;
  bool highlighted_ = false;
  bool disabled_ = false;
};

class Popover {
 public:
  Popover(frame::ElementId id, float width) : id_(std::move(id)), width_(width) {}

  template <class X>
  Popover&& child(X&& x) && {
    children_.push_back(frame::into_element(std::forward<X>(x)));
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::AnyElement render(frame::Window& window, frame::App& app) &&;

 private:
  std::vector<frame::AnyElement> children_;
  frame::ElementId id_;
  float width_;
};

}  // namespace zorv_ui::components::picker
