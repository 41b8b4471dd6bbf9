/*
 * Adds resting, hover, pressed, disabled and focus looks to a div that the caller has already laid
 * out. Surface controls change their background colour, filled controls their opacity, which
 * leaves a gradient untouched. In both functions the disabled case returns early, so a disabled
 * control has no hover or pressed look and no focus ring.
 */
#include "zorv_ui/components/controls/states.h"

#include "frame/window.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {

namespace {
constexpr float kHoverOpacity = 0.92f;
constexpr float kPressedOpacity = 0.84f;
}  // namespace

frame::BoxShadow focus_ring(const theme::Theme& theme, bool inset) {
  return frame::BoxShadow{.color = theme.handle, .offset = {0, 0}, .blur = 0, .spread = 2, .inset = inset};
}

void apply_surface_states(frame::Div& div, const SurfaceStates& states, const theme::Theme& theme,
                          const frame::Window& window) {
  // Selection replaces the resting fill. Without either, the div stays unpainted and the overlays
  // below are used as they are.
  std::optional<frame::Hsla> fill = states.selected ? std::optional(states.selection) : states.background;
  // Painted before the disabled check, so that a disabled control still shows its selection.
  if (fill) div.bg(*fill);
  if (states.disabled) {
    div.opacity(kDisabledOpacity);
    return;
  }
  // A hover background replaces the fill instead of lying over it, so the overlay is blended with
  // the fill beforehand.
  frame::Hsla hovered = fill ? theme::over(theme.hover, *fill) : theme.hover;
  frame::Hsla pressed = fill ? theme::over(theme.pressed, *fill) : theme.pressed;
  div.hover([&](frame::StyleRefinement s) { return std::move(s).bg(hovered); });
  div.active([&](frame::StyleRefinement s) { return std::move(s).bg(pressed); });
  if (states.focused && window.focus_visible()) div.shadow(focus_ring(theme, true));
}

void apply_filled_states(frame::Div& div, const FilledStates& states, const theme::Theme& theme,
                         const frame::Window& window) {
  if (states.disabled) {
    div.opacity(kDisabledOpacity);
    return;
  }
  div.hover([](frame::StyleRefinement s) { return std::move(s).opacity(kHoverOpacity); });
  div.active([](frame::StyleRefinement s) { return std::move(s).opacity(kPressedOpacity); });
  if (states.focused && window.focus_visible()) div.shadow(focus_ring(theme, false));
}

}  // namespace zorv_ui::components::controls
