/*
 * Draws an icon as a square that never shrinks, reading the theme's colour at each render unless
 * one was given.
 */
#include "zorv_ui/components/icon.h"

#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components {

frame::Svg Icon::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  return frame::svg()
      .path(name.shared_path())
      .w(frame::px(size))
      .h(frame::px(size))
      .flex_none()
      .text_color(color.value_or(theme.icon));
}

}  // namespace zorv_ui::components
