/*
 * Builds a row that holds a small box and a label, and keeps no state between frames. The row
 * carries the id, the focus tracking and the click, while the box shows the hover, press and focus
 * looks through the shared group scope. A click passes on the opposite of the value rendered, and
 * the look changes once the caller renders again with it.
 */
#include "zorv_ui/components/controls/checkbox.h"

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_ui/components/controls/states.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::controls {

namespace {
// The row is the hover scope, so the box reacts to the pointer anywhere over the label too.
const frame::SharedString kScope = "zorv-checkbox";
}  // namespace

frame::Div Checkbox::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  bool focused = focus_ && focus_.is_focused(window);

  frame::Div box = frame::h_flex()
                       .id("box")
                       .flex_none()
                       .justify_center()
                       .w(frame::px(14))
                       .h(frame::px(14))
                       .rounded(4)
                       .border(1);
  if (checked_) {
    box.bg(theme.text).border_color(theme.text).child(Icon(IconName::Check, 11, theme.inverse_text));
  } else {
    box.bg(theme.field).border_color(theme.border_strong);
  }
  if (!disabled_) {
    // A checked box has the same colour for fill and border, so it reacts by fading as a whole. An
    // unchecked one changes its border on hover and its fill on press.
    if (checked_) {
      box.group_hover(kScope, [](frame::StyleRefinement s) { return std::move(s).opacity(0.92f); })
          .group_active(kScope, [](frame::StyleRefinement s) { return std::move(s).opacity(0.84f); });
    } else {
      box.group_hover(kScope, [&](frame::StyleRefinement s) { return std::move(s).border_color(theme.text_faint); })
          .group_active(kScope, [&](frame::StyleRefinement s) {
            return std::move(s).bg(theme::over(theme.pressed, theme.field));
          });
    }
    if (focused && window.focus_visible()) box.shadow(focus_ring(theme, false));
  }

  frame::Div row = frame::h_flex()
                       .id(id_)
                       .group(kScope)
                       .flex_none()
                       .gap(frame::px(8))
                       .text_size(frame::px(12))
                       .text_color(theme.text_muted);
  if (focus_) row.track_focus(focus_);
  // Set on the row, the opacity fades box and label together.
  if (disabled_) row.opacity(kDisabledOpacity);
  row.child(std::move(box)).child(frame::text(std::move(label_)));
  // The next value is fixed at render time: a row drawn unchecked reports true on each click until
  // it is rendered again as checked.
  if (on_toggle_ && !disabled_) {
    // A focused checkbox does not toggle on a key press by itself.
    row.cursor_pointer().on_click([fn = std::move(on_toggle_), next = !checked_](
                                      const frame::ClickEvent& e, frame::Window& w, frame::App& a) {
      if (!e.is_keyboard()) fn(next, w, a);
    });
  }
  return row;
}

}  // namespace zorv_ui::components::controls
