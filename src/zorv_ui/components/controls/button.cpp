/*
 * Turns a configured button value into a styled flex container in a single pass. The effective
 * style and size metrics come first, then the box, then a switch that picks the colours and passes
 * the interactive looks to the shared state helpers, and last the children and handlers. The icons
 * and the key hint reuse colours chosen in the switch, so it has to run before them. Texts and the
 * click handler are moved out, hence the rvalue-only render.
 */
#include "zorv_ui/components/controls/button.h"

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/controls/states.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/tooltip.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {

// The values are positional: height, horizontal padding, gap, radius, text size. All are floats,
// so reordering the struct would still compile and silently change the sizes.
ButtonMetrics button_metrics(ButtonSize size) {
  switch (size) {
    case ButtonSize::Large:
      return {32, 12, 8, 8, 13};
    case ButtonSize::Medium:
      return {24, 8, 4, 6, 12};
    case ButtonSize::Small:
      return {20, 8, 4, 6, 11};
  }
  // Reached only by a value outside the enumerators, which then gets the Medium numbers.
  return {24, 8, 4, 6, 12};
}

frame::Div Button::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  bool focused = focus_ && focus_.is_focused(window);
  ButtonStyle style = style_;
  // A disabled filled button is drawn as Secondary. The switch below must therefore test this
  // local and not style_, or a disabled Danger button would keep its gradient.
  if (disabled_ && (style == ButtonStyle::Primary || style == ButtonStyle::Danger)) style = ButtonStyle::Secondary;
  ButtonMetrics m = button_metrics(size_);

  frame::Div button = frame::h_flex()
                          .id(id_)
                          .justify_center()
                          .gap(frame::px(m.gap))
                          .h(frame::px(m.height))
                          .rounded(m.radius)
                          .text_size(frame::px(m.text_size))
                          .font_weight(frame::FontWeight::Medium)
                          .whitespace_nowrap();
  if (shrinks_) {
    // A flex item does not normally shrink below its content, so the zero minimum is what allows
    // the label to be cut.
    button.flex_shrink(1).min_w(frame::px(0)).max_w(frame::relative(1));
  } else {
    button.flex_none();
  }
  // An icon without a label makes a square, 24 by 24 at Medium. With neither, the padding stays
  // and the Medium button is 16 wide.
  if (label_.empty() && icon_) {
    button.w(frame::px(m.height));
  } else {
    button.px(frame::px(m.padding_x));
  }

  frame::Hsla text_color;
  frame::Hsla icon_color;
  switch (style) {
    case ButtonStyle::Secondary:
      text_color = theme.control_text;
      icon_color = theme.icon;
      button.border(1).border_color(selected_ ? theme.border_strong : theme.border_medium);
      apply_surface_states(button,
                           SurfaceStates{.background = theme.control,
                                         .selection = theme.row_selected,
                                         .selected = selected_,
                                         .disabled = disabled_,
                                         .focused = focused},
                           theme, window);
      break;
    case ButtonStyle::Ghost:
      text_color = selected_ ? theme.text : theme.text_muted;
      icon_color = theme.icon;
      apply_surface_states(button,
                           SurfaceStates{.background = std::nullopt,
                                         .selection = theme.row_active,
                                         .selected = selected_,
                                         .disabled = disabled_,
                                         .focused = focused},
                           theme, window);
      break;
    case ButtonStyle::Primary:
      text_color = theme.inverse_text;
      icon_color = theme.inverse_text;
      button.border(1)
          .border_color(theme.inverse_border)
          .bg(frame::Fill::linear_gradient(180, {theme.inverse[0], 0}, {theme.inverse[1], 1}))
          .shadow(frame::BoxShadow{.color = theme.shadow.alpha_scaled(0.14f), .offset = {0, 1}, .blur = 2});
      // The filled styles have no selected look, so selected_ is not passed on.
      apply_filled_states(button, FilledStates{.disabled = disabled_, .focused = focused}, theme, window);
      break;
    case ButtonStyle::Danger:
      text_color = theme.brand_text;
      icon_color = theme.brand_text;
      button.border(1)
          .border_color(theme.brand_border)
          .bg(frame::Fill::linear_gradient(170, {theme.brand[0], 0}, {theme.brand[1], 1}));
      apply_filled_states(button, FilledStates{.disabled = disabled_, .focused = focused}, theme, window);
      break;
  }
  button.text_color(text_color);
  if (focus_) button.track_focus(focus_);

  if (icon_) button.child(Icon(*icon_, 15, icon_color));
  if (!label_.empty()) {
    if (shrinks_) {
      // The wrapper needs its own zero minimum, or the text would hold its full width and never
      // reach the ellipsis.
      button.child(frame::div().min_w(frame::px(0)).truncate().child(frame::text(std::move(label_))));
    } else {
      button.child(frame::text(std::move(label_)));
    }
  }
  if (!badge_.empty()) button.child(Pill(std::move(badge_), PillKind::Count));
  if (!key_hint_.empty()) {
    // The border fades twice, its colour by kDisabledOpacity and then the whole frame by 0.7.
    button.child(frame::h_flex()
                     .flex_none()
                     .justify_center()
                     .ml(frame::px(2))
                     .h(frame::px(16))
                     .min_w(frame::px(16))
                     .px(frame::px(4))
                     .rounded(6)
                     .border(1)
                     .border_color(text_color.alpha_scaled(kDisabledOpacity))
                     .text_size(frame::px(11))
                     .font_weight(frame::FontWeight::Medium)
                     .opacity(0.7f)
                     .child(std::move(key_hint_)));
  }
  if (trailing_icon_) button.child(Icon(*trailing_icon_, 13, icon_color));

  // A disabled button gets neither the pointer cursor nor the click listener, while its tooltip
  // below is still attached.
  if (on_click_ && !disabled_) {
    // Keys that activate a focused button are its owner's (the sheet's press action).
    button.cursor_pointer().on_click(
        [fn = std::move(on_click_)](const frame::ClickEvent& e, frame::Window& w, frame::App& a) {
          if (!e.is_keyboard()) fn(e, w, a);
        });
  }
  if (!tooltip_.empty()) {
    button.tooltip(Tooltip::builder(std::move(tooltip_)));
  }
  return button;
}

}  // namespace zorv_ui::components::controls
