/*
 * Turns the collected settings of a list row and of its floating surface into elements, with
 * colours read from the app's global theme at render time. Both render methods work on an rvalue
 * and move callbacks and child elements out, so an object can be rendered once. A row's parts
 * appear in the order they are added, and the surface wraps its children in a short enter
 * animation.
 */
#include "zorv_ui/components/picker.h"

#include <algorithm>
#include <chrono>

#include "frame/animation.h"
#include "frame/app.h"
#include "frame/window.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::picker {

PickerItem&& PickerItem::icon(IconName name) && {
  leading_ = frame::into_element(
      frame::h_flex().flex_none().justify_center().w(frame::px(20)).h(frame::px(20)).child(Icon(name, 16)));
  return std::move(*this);
}

frame::Div PickerItem::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  // Blended up front because a pressed row swaps its single background for this one instead of
  // painting over the highlight. A row that is not highlighted gets the same pressed fill.
  frame::Hsla pressed = theme::over(theme.pressed, theme.row_active);

  frame::Div row = frame::h_flex();
  row.id(id_).flex_none().gap(frame::px(8)).h(frame::px(32)).px(frame::px(8)).rounded(6);
  // Disabling wins over highlighting: the row gets no highlight, no pressed fill and, further
  // down, no click handler. Hover is still reported.
  if (disabled_) {
    row.opacity(0.45f);
  } else {
    if (highlighted_) row.bg(theme.row_active);
    row.active([pressed](frame::StyleRefinement s) { return std::move(s).bg(pressed); });
  }

  if (leading_) row.child(std::move(leading_));
  frame::Div label = frame::div().flex_none().max_w(frame::pct(60)).overflow_hidden().whitespace_nowrap();
  if (emphasised_) label.font_weight(frame::FontWeight::Medium);
  row.child(std::move(label).child(shown_label(label_)));
  // Added even when empty: it takes up the free width and so pushes the hint, dot and icons to the
  // right end. The minimum width of 0 lets it shrink below its text, so that truncation can set
  // in.
  frame::Div detail = frame::div().flex_1().min_w(frame::px(0)).text_size(frame::px(12)).text_color(theme.text_faint);
  if (!detail_.empty()) detail.truncate().child(shown_label(detail_));
  row.child(std::move(detail));
  if (!key_hint_.empty()) {
    row.child(frame::div()
                  .flex_none()
                  .max_w(frame::pct(40))
                  .overflow_hidden()
                  .whitespace_nowrap()
                  .text_size(frame::px(12))
                  .text_color(theme.text_muted)
                  .child(shown_label(key_hint_)));
  }
  if (dot_) row.child(frame::div().flex_none().w(frame::px(8)).h(frame::px(8)).rounded(9999).bg(theme.warning));
  if (checked_) row.child(Icon(IconName::Check, 13, theme.text));
  if (trailing_icon_) row.child(Icon(*trailing_icon_, 15, theme.text_faint));

  if (on_hover_) {
    row.on_hover([f = std::move(on_hover_)](bool hovered, frame::Window& w, frame::App& a) { f(hovered, w, a); });
  }
  if (on_click_ && !disabled_) {
    row.cursor_pointer().on_click(
        [f = std::move(on_click_)](const frame::ClickEvent& e, frame::Window& w, frame::App& a) { f(e, w, a); });
  }
  return row;
}

frame::AnyElement Popover::render(frame::Window&, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  frame::Div surface = surfaces::raised(theme, 12);
  surface.id(id_)
      .relative()
      .flex()
      .flex_col()
      .flex_none()
      .w(frame::px(width_))
      .overflow_hidden()
      .text_color(theme.text)
      .text_size(frame::px(13))
      .line_height(frame::px(20));
  // A press inside goes no further: nothing outside the popover sees it.
  for (frame::MouseButton button : {frame::MouseButton::Left, frame::MouseButton::Right}) {
    surface.on_mouse_down(button,
                          [](const frame::MouseDownEvent&, frame::Window&, frame::App& a) { a.stop_propagation(); });
  }
  for (frame::AnyElement& child : children_) surface.child(std::move(child));
  auto enter = frame::Animation(std::chrono::milliseconds(150)).with_easing(frame::ease_out_cubic);
  // It fades in while sliding the last 4 px down into place.
  return frame::into_element(frame::with_animation(std::move(surface), id_, enter, [](frame::Div s, float p) {
    // The top margin runs from -4 px to 0, so the settled popover has no offset left; at an eased
    // progress of 0.875 it is -0.5 px.
    return std::move(s).opacity(p).mt(frame::px((p - 1) * 4));
  }));
}

}  // namespace zorv_ui::components::picker
