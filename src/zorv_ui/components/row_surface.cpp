/*
 * Layers a row's state styles onto an element in order of precedence: the active colour replaces
 * the resting fill, disabling ends the work early, and the interactive looks come last.
 */
#include "zorv_ui/components/row_surface.h"

#include <utility>

#include "frame/window.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::rows {

frame::Div interactive_surface(frame::Div element, const theme::Theme& theme, const frame::Window& window,
                               std::optional<frame::Hsla> fill, frame::Hsla active_color, RowFlags flags) {
  if (flags.active) fill = active_color;
  if (fill) element.bg(*fill);
  // Returning here leaves a disabled row without hover, pressed look or focus ring, even when it
  // is focused.
  if (flags.disabled) return std::move(element).opacity(kDisabledOpacity);

  // The hover style replaces the background, so the resting fill is blended in; otherwise it would
  // vanish under the pointer.
  frame::Hsla hover = fill ? theme::over(theme.hover, *fill) : theme.hover;
  frame::Hsla pressed = fill ? theme::over(theme.pressed, *fill) : theme.pressed;
  element.hover([hover](frame::StyleRefinement s) { return std::move(s).bg(hover); })
      .active([pressed](frame::StyleRefinement s) { return std::move(s).bg(pressed); });
  if (flags.focus == RowFocus::Focused && window.focus_visible()) {
    element.shadow(frame::BoxShadow{.color = theme.handle, .offset = {}, .blur = 0, .spread = 2, .inset = true});
  }
  return element;
}

}  // namespace zorv_ui::components::rows
