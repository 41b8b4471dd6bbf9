/*
 * Turns a label, a kind and a few options into a styled div: first the width rule, then the
 * metrics and resting colour of the kind, then the label, and last the click handling. Without a
 * handler the background is painted directly and render() returns early; with one,
 * apply_surface_states() paints it. Label and handler are moved out, so a pill is rendered once.
 */
#include "zorv_ui/components/controls/pill.h"

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/controls/states.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {

frame::Div Pill::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::Div pill = frame::h_flex().whitespace_nowrap().font_weight(frame::FontWeight::Medium);
  bool cut = fill_ || max_width_.has_value();
  // Fill wins when a maximum width is set too. The zero minimum width lets the flex item become
  // narrower than its label.
  if (fill_) {
    pill.flex_1().min_w(frame::px(0)).w_full().justify_center();
  } else if (max_width_) {
    pill.flex_shrink(1).min_w(frame::px(0)).max_w(frame::px(*max_width_));
  } else {
    pill.flex_none();
  }

  frame::Hsla background;
  if (kind_ == PillKind::Chip) {
    pill.h(frame::px(24)).px(frame::px(12)).rounded(12).text_size(frame::px(12)).text_color(theme.text_muted);
    background = theme.hover;
  } else {
    pill.h(frame::px(16))
        .px(frame::px(4))
        .rounded(4)
        .text_size(frame::px(11))
        .text_color(theme.text_muted)
        .font_feature("tnum")
        .min_w(frame::px(16))
        .justify_center();
    background = theme.fill;
  }

  if (cut) {
    // The label needs a box of its own that can shrink, or there would be nothing to truncate
    // inside the padding.
    pill.child(frame::div().min_w(frame::px(0)).truncate().child(std::move(label_)));
  } else {
    pill.child(std::move(label_));
  }

  if (!click_) {
    pill.bg(background);
    return pill;
  }
  auto [id, handler] = std::move(*click_);
  pill.id(std::move(id));
  // The selection colour is composited over the resting fill because it replaces that fill instead
  // of being painted on top.
  apply_surface_states(pill,
                       SurfaceStates{.background = background,
                                     .selection = theme::over(theme.pressed, background),
                                     .selected = selected_,
                                     .disabled = disabled_,
                                     .focused = false},
                       theme, window);
  if (!disabled_) {
    pill.cursor_pointer().on_click(
        [handler = std::move(handler)](const frame::ClickEvent& e, frame::Window& w, frame::App& a) { handler(e, w, a); });
  }
  return pill;
}

}  // namespace zorv_ui::components::controls
