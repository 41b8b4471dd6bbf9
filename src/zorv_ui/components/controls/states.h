#pragma once

// The two interaction rules of the kit's controls. Surface states serve controls drawn on a
// flat surface (secondary and ghost buttons, segments, clickable pills): a selection fill,
// hover and pressed overlays composited over the resting fill, an inset focus ring. Filled
// states serve gradient-filled controls (primary and danger buttons): the whole control
// fades while hovered or pressed and gets its focus ring outside its edge.

#include <optional>

#include "frame/color.h"
#include "frame/div.h"
#include "frame/fwd.h"

namespace zorv_ui::theme {
struct Theme;
}

namespace zorv_ui::components::controls {

// Opacity of every disabled control.
inline constexpr float kDisabledOpacity = 0.45f;

struct SurfaceStates {
  std::optional<frame::Hsla> background;  // the resting fill, if the control has one
  frame::Hsla selection;                  // the fill while selected
  bool selected = false;
  bool disabled = false;
  bool focused = false;  // the control's focus handle holds the focus
};

struct FilledStates {
  bool disabled = false;
  bool focused = false;
};

// The focus ring: a 2 px spread of the theme's focus colour, inside or outside the edge.
frame::BoxShadow focus_ring(const theme::Theme& theme, bool inset);

// Both need the div to carry an element id for the pressed look.
void apply_surface_states(frame::Div& div, const SurfaceStates& states, const theme::Theme& theme,
                          const frame::Window& window);
void apply_filled_states(frame::Div& div, const FilledStates& states, const theme::Theme& theme,
                         const frame::Window& window);

}  // namespace zorv_ui::components::controls
