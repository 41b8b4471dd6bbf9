/*
 * Wraps the collected children in a rounded, clipping column whose border and ring depend on
 * focus, hover and the disabled flag.
 */
#include "zorv_ui/components/controls/field_box.h"

#include "frame/window.h"
#include "zorv_ui/components/controls/states.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {

frame::Div FieldBox::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  // Disabled wins over focused, so a disabled box shows neither the strong border nor the ring.
  bool active = focused_ && !disabled_;
  frame::Div box = frame::v_flex()
                       .rounded(12)
                       .bg(theme.field)
                       .border(1)
                       .border_color(active ? theme.border_strong : theme.border_medium)
                       .overflow_hidden();
  if (disabled_) {
    box.opacity(kDisabledOpacity);
  } else {
    box.hover([&](frame::StyleRefinement s) { return std::move(s).border_color(theme.border_strong); });
  }
  if (active && window.focus_visible()) box.shadow(focus_ring(theme, false));
  // The children are moved out, so a box can be rendered once.
  for (frame::AnyElement& child : children_) box.child(std::move(child));
  return box;
}

}  // namespace zorv_ui::components::controls
