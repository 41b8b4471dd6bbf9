#pragma once

// A small rounded label: a chip that shows a filter term, or a count as in a button's badge.
// A pill with a click handler is a control with the surface states; without one it is flat.

#include <functional>
#include <optional>
#include <utility>

#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/input.h"
#include "frame/shared_string.h"

namespace zorv_ui::components::controls {

enum class PillKind : uint8_t { Chip, Count };

using ClickFn = std::function<void(const frame::ClickEvent&, frame::Window&, frame::App&)>;

class Pill {
 public:
  Pill(frame::SharedString label, PillKind kind) : label_(std::move(label)), kind_(kind) {}

  // The pill may shrink and never grows past `width`; its label is cut with an ellipsis.
  Pill&& max_width(float width) && {
    max_width_ = width;
    return std::move(*this);
  }
  // The pill takes all free width of its row.
  Pill&& fill(bool on = true) && {
    fill_ = on;
    return std::move(*this);
  }
  // Selected and disabled looks apply to clickable pills only.
  Pill&& selected(bool on) && {
    selected_ = on;
    return std::move(*this);
  }
  Pill&& disabled(bool on) && {
    disabled_ = on;
    return std::move(*this);
  }
  // Makes the pill clickable; replaces an earlier handler.
  template <class F>
  Pill&& on_click(frame::ElementId id, F handler) && {
    click_.emplace(std::move(id), ClickFn(std::move(handler)));
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  frame::SharedString label_;
  PillKind kind_;
  std::optional<float> max_width_;
  bool fill_ = false;
  bool selected_ = false;
  bool disabled_ = false;
  std::optional<std::pair<frame::ElementId, ClickFn>> click_;
};

}  // namespace zorv_ui::components::controls
