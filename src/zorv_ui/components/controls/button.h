#pragma once

// The kit's push button: a stateless value built inside a render. Hover, press and focus are
// the framework's, found again through the element id and the focus handle; the button only
// says how each state looks. Activating a focused button from the keyboard is the owner's.

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "frame/element.h"
#include "frame/focus.h"
#include "frame/fwd.h"
#include "frame/input.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/components/controls/pill.h"

namespace zorv_ui::components::controls {

enum class ButtonStyle : uint8_t { Secondary = 0, Primary = 1, Ghost = 2, Danger = 3 };
enum class ButtonSize : uint8_t { Large = 0, Medium = 1, Small = 2 };

struct ButtonMetrics {
  float height;
  float padding_x;
  float gap;
  float radius;
  float text_size;
};
ButtonMetrics button_metrics(ButtonSize size);

class Button {
 public:
  Button(frame::ElementId id, frame::SharedString label) : id_(std::move(id)), label_(std::move(label)) {}

  Button&& icon(IconName name) && {
    icon_ = name;
    return std::move(*this);
  }
  Button&& trailing_icon(IconName name) && {
    trailing_icon_ = name;
    return std::move(*this);
  }
  Button&& style(ButtonStyle style) && {
    style_ = style;
    return std::move(*this);
  }
  Button&& size(ButtonSize size) && {
    size_ = size;
    return std::move(*this);
  }
  Button&& selected(bool on) && {
    selected_ = on;
    return std::move(*this);
  }
  Button&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  Button&& badge(frame::SharedString text) && {
    badge_ = std::move(text);
    return std::move(*this);
  }
  Button&& key_hint(frame::SharedString text) && {
    key_hint_ = std::move(text);
    return std::move(*this);
  }
  Button&& tooltip(frame::SharedString text) && {
    tooltip_ = std::move(text);
    return std::move(*this);
  }
  // fn(const ClickEvent&, Window&, App&); replaces an earlier handler.
  template <class F>
  Button&& on_click(F handler) && {
    on_click_ = ClickFn(std::move(handler));
    return std::move(*this);
  }
  Button&& track_focus(const frame::FocusHandle& handle) && {
    focus_ = handle;
    return std::move(*this);
  }
  // Narrower than its label where its container is: the label is then cut with an ellipsis.
  Button&& shrinks() && {
    shrinks_ = true;
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  frame::ElementId id_;
  frame::SharedString label_;
  std::optional<IconName> icon_;
  std::optional<IconName> trailing_icon_;
  ButtonStyle style_ = ButtonStyle::Secondary;
  ButtonSize size_ = ButtonSize::Medium;
  bool selected_ = false;
  bool disabled_ = false;
  bool shrinks_ = false;
  // Empty texts are absent (an optional would warn falsely in every caller under GCC 12).
  frame::SharedString badge_;
  frame::SharedString key_hint_;
  frame::SharedString tooltip_;
  ClickFn on_click_;
  frame::FocusHandle focus_;
};

}  // namespace zorv_ui::components::controls
