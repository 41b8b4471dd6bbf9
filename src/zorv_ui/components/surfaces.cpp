/*
 * Builds the filler for empty panes and the floating panel that toasts and other overlays are
 * drawn on, both as plain elements coloured from the theme.
 */
#include "zorv_ui/components/surfaces.h"

#include <algorithm>

#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::surfaces {

// Called on an rvalue and moves the title and detail out, so one EmptyState gives one element.
frame::Div EmptyState::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::Div state = frame::v_flex();
  state.size_full().items_center().justify_center().gap(frame::px(8)).p(frame::px(24));
  if (icon_) state.child(Icon(*icon_, 28, theme.text_faint));
  state.child(frame::div()
                  .text_size(frame::px(13))
                  .font_weight(frame::FontWeight::Medium)
                  .text_color(theme.text_muted)
                  .child(std::move(title_)));
  if (!detail_.empty()) {
    state.child(frame::div()
                    .max_w(frame::px(260))
                    .text_center()
                    .text_size(frame::px(12))
                    .text_color(theme.text_faint)
                    .child(std::move(detail_)));
  }
  return state;
}

frame::Div raised(const theme::Theme& theme, float radius) {
  // The wide shadow takes k of the shadow's alpha and the tight one a third of that: 0.5 and about
  // 0.17 in a dark theme, 0.26 and about 0.09 in a light one.
  const float k = theme.dark ? 0.5f : 0.26f;
  return frame::div()
      .rounded(radius)
      .bg(theme.elevated)
      .border(1)
      .border_color(theme.overlay_border)
      .shadow(frame::BoxShadow{.color = theme.shadow.alpha_scaled(k), .offset = {0, 12}, .blur = 32})
      .shadow(frame::BoxShadow{.color = theme.shadow.alpha_scaled(std::min(1.0f, k / 3)), .offset = {0, 2}, .blur = 6})
      .block_mouse();
}

}  // namespace zorv_ui::components::surfaces
