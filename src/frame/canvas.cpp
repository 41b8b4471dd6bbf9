/*
 * Lays a canvas out from its style alone, with no children, and runs its callback under the
 * style's opacity.
 */
#include "frame/canvas.h"

#include "frame/window.h"

namespace frame {

LayoutId Canvas::request_layout(Window& window, App&) { return window.request_layout(style_, {}); }

void Canvas::paint(const Bounds& bounds, Window& window, App& app) {
  if (style_.display == DisplayMode::None || !paint_) return;
  window.with_element_opacity(style_.opacity, [&] { paint_(bounds, window, app); });
}

}  // namespace frame
