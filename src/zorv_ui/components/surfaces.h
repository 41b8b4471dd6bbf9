#pragma once

// Surfaces: the empty state, a quiet centred title with an optional icon above and a line of
// detail below, for lists and panes with nothing to show; and the raised panel of everything
// drawn over other elements.

#include <optional>
#include <utility>

#include "frame/div.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/shared_string.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::surfaces {

class EmptyState {
 public:
  explicit EmptyState(frame::SharedString title) : title_(std::move(title)) {}

  EmptyState&& icon(IconName name) && {
    icon_ = name;
    return std::move(*this);
  }
  EmptyState&& detail(frame::SharedString text) && {
    detail_ = std::move(text);
    return std::move(*this);
  }

  frame::AnyElement to_element() && { return frame::into_element(std::move(*this)); }
  frame::Div render(frame::Window& window, frame::App& app) &&;

 private:
  frame::SharedString title_;
  frame::SharedString detail_;  // empty: none (an optional warns falsely in callers under GCC 12)
  std::optional<IconName> icon_;
};

// The panel of menus, popovers, sheets, toasts and the palette: the raised background with its
// border and two shadows, corners rounded by `radius` px. It takes the pointer events that land
// on it, so that nothing beneath it is pressed, selected or hovered through it.
frame::Div raised(const theme::Theme& theme, float radius);

}  // namespace zorv_ui::components::surfaces
