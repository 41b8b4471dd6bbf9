/*
 * Passes the element's style to the window for layout, then paints the asset tinted, turned and
 * faded, unless it is hidden or cannot be loaded.
 */
#include "frame/svg.h"

#include "frame/window.h"

namespace frame {

LayoutId Svg::request_layout(Window& window, App&) { return window.request_layout(style_, {}); }

void Svg::paint(const Bounds& bounds, Window& window, App& app) {
  if (style_.display == DisplayMode::None || style_.visibility == Visibility::Hidden) return;
  const AssetSource* assets = app.asset_source();
  if (!assets || !assets->load(path_.view())) return;
  // The element's own text colour wins over the one in effect in the window.
  Hsla color = style_.text.color.value_or(window.text_style().color);
  window.with_element_opacity(style_.opacity, [&] { window.paint_svg(bounds, path_, color, rotation_); });
}

}  // namespace frame
