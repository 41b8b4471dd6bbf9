#pragma once

// How every kit row (and the kit's buttons and pills) paints its states: a resting fill, a
// stronger fill while it is the active row, a hover and a pressed overlay, a dimmed look when
// disabled and a focus ring while the keyboard drives the window.

#include <cstdint>
#include <optional>

#include "frame/color.h"
#include "frame/div.h"
#include "frame/fwd.h"

namespace zorv_ui::theme {
struct Theme;
}

namespace zorv_ui::components::rows {

enum class RowFocus : uint8_t {
  Unfocused = 0,
  Focused = 1,
  Never = 2,  // never shows a focus ring
};

struct RowFlags {
  bool active = false;
  bool disabled = false;
  RowFocus focus = RowFocus::Unfocused;
};

inline constexpr float kDisabledOpacity = 0.45f;

// Sets the base, hover and pressed backgrounds, the disabled opacity and the focus ring of a
// row's outer element (which needs an element id for its pressed look). Called after the
// row's layout styles and before its children are added.
frame::Div interactive_surface(frame::Div element, const theme::Theme& theme, const frame::Window& window,
                               std::optional<frame::Hsla> fill, frame::Hsla active_color, RowFlags flags);

}  // namespace zorv_ui::components::rows
