/*
 * Assembles the control as a column with the caption on top, the framed field in the middle and
 * the message at the bottom. Focus is read from the field entity and passed to the frame, while
 * the texts and the action are moved out, so a TextInput can be rendered only once.
 */
#include "zorv_ui/components/input.h"

#include "frame/window.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/field_box.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::input {

frame::Div TextInput::render(frame::Window& window, frame::App& app) && {
  const theme::Theme& theme = theme::Theme::global(app);
  const text_field::TextField& field = field_.read(app);
  frame::FocusHandle focus = field.focus_handle();
  bool focused = focus.is_focused(window);

  frame::Div area = frame::div();
  if (field.multi_line()) {
    // Four rows give 4 * 20 + 16 = 96 px: 20 px per line plus 8 px of padding above and below. The
    // frame's border is added outside this.
    area.h(frame::px(static_cast<float>(rows_) * 20 + 16)).pt(frame::px(8)).pb(frame::px(8)).line_height(frame::px(20));
  } else {
    area.flex().flex_row().items_center().h(frame::px(32));
  }
  area.px(frame::px(12)).overflow_hidden();
  if (monospace_) area.font_family("Geist Mono").text_size(frame::px(12));
  if (!disabled_) {
    // A press in the padding behaves like one on the field's edge.
    area.on_mouse_down(frame::MouseButton::Left, [focus](const frame::MouseDownEvent&, frame::Window& w, frame::App&) {
      // A field that already has focus is left alone, so the press does not focus it again.
      if (!focus.is_focused(w)) focus.focus(w);
    });
  }
  area.child(field_);

  frame::AnyElement content;
  if (action_) {
    // With a zero basis and no minimum width, long text is clipped inside the area and cannot push
    // the button out.
    area.flex_grow(1).flex_shrink(1).flex_basis(frame::pct(0)).min_w(frame::px(0));
    controls::Button button = controls::Button("input-action", std::move(action_label_))
                                  .style(controls::ButtonStyle::Ghost)
                                  .size(controls::ButtonSize::Medium)
                                  .disabled(disabled_)
                                  .on_click(std::move(action_));
    content = frame::into_element(
        frame::h_flex().child(std::move(area)).child(frame::div().flex_none().pr(frame::px(4)).child(std::move(button))));
  } else {
    content = frame::into_element(std::move(area));
  }

  frame::Div column = frame::v_flex();
  column.gap(frame::px(8));
  if (!label_.empty()) {
    column.child(frame::div()
                     .text_size(frame::px(12))
                     .font_weight(frame::FontWeight::Semibold)
                     .text_color(theme.text_muted)
                     .child(std::move(label_)));
  }
  column.child(controls::FieldBox().focused(focused).disabled(disabled_).child(std::move(content)));
  // The flag decides, not the text, so even an empty message adds its line.
  if (has_message_) {
    column.child(frame::div()
                     .text_size(frame::px(11))
                     .text_color(message_kind_ == MessageKind::Error ? theme.danger : theme.text_faint)
                     .child(std::move(message_)));
  }
  return column;
}

}  // namespace zorv_ui::components::input
