#pragma once

// The kit's progress indicator: the built-in spinner icon turning once every 900 ms. A delayed
// spinner stays invisible for 300 ms and fades in over the next 150 ms, so that a short
// operation ends before any spinner flashes.

#include <optional>

#include "frame/color.h"
#include "frame/element.h"
#include "frame/fwd.h"

namespace zorv_ui::components::spinner {

struct Spinner {
  std::optional<frame::Hsla> color = std::nullopt;  // the Theme's `text_faint` when absent
  float size = 16;
  bool delayed = false;

  frame::AnyElement render(frame::Window& window, frame::App& app) &&;
};

// The delayed spinner's opacity at the appear animation's progress t: nothing for the first
// two thirds, then linearly up to 1.
float delayed_fade(float t);

}  // namespace zorv_ui::components::spinner
