// The commit box as drawn: the failure card, the message frame with its counters and ruler,
// the amend warning and the footer with the amend switch and the commit button. It keeps no
// state: every frame reads the box and writes back the two measured values.

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/commit_box/commit_rules.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/integrate/banners.h"
#include "zorv_app/layout/layout.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/checkbox.h"
#include "zorv_ui/components/controls/field_box.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::commit_box {

using zorv_ui::IconName;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::controls::Checkbox;
using zorv_ui::components::controls::FieldBox;
using zorv_ui::components::Icon;
using zorv_ui::text_field::TextField;
using zorv_ui::theme::Theme;

namespace {

// A drag never lifts the box's top edge closer than this to the window's top.
constexpr float kDragHeadroom = 52 + 120;

// The card over the fields after a failed commit: what failed, and the buttons that show git's
// output or hide the card.
frame::Div failure_card(const CommitOutput& output, const Theme& theme, CommitBox::Cx& cx) {
  // This column has a zero flex basis and a zero minimum width, so it takes only what the icon and
  // the two buttons leave. Without the zero minimum, a long error line would hold the column at
  // its full text width and push the buttons out of the card.
  auto text = frame::div()
                  .flex()
                  .flex_col()
                  .flex_1()
                  .flex_basis(frame::px(0))
                  .min_w(frame::px(0))
                  .overflow_hidden()
                  .child(frame::div()
                             .font_weight(frame::FontWeight::Semibold)
                             .text_color(theme.danger)
                             .child(frame::text("Commit failed")));
  // The output must hold text, as it is dereferenced here without a test. When no detail can be
  // drawn from it, the card shows the heading alone. The detail stays on one line and is cut at
  // the column's edge, so the card's height does not depend on git's wording.
  if (auto detail = failure_detail(*output.text))
    text = std::move(text).child(frame::div()
                                     .overflow_hidden()
                                     .whitespace_nowrap()
                                     .text_color(theme.text_muted)
                                     .child(frame::text(frame::SharedString(std::move(*detail)))));
  // Fill and border are both the theme's danger colour at a reduced alpha, so the card follows a
  // theme change without colours of its own.
  return frame::h_flex()
      .id("commit-failure")
      .gap(frame::px(8))
      .pl(frame::px(8))
      .pr(frame::px(4))
      .py(frame::px(4))
      .rounded(8)
      .bg(theme.danger.alpha_scaled(0.08f))
      .border(1)
      .border_color(theme.danger.alpha_scaled(0.3f))
      .text_size(frame::px(11))
      .child(Icon(IconName::Alert, 15, theme.danger))
      .child(std::move(text))
      .child(Button("show-output", "Show output")
                 .style(ButtonStyle::Secondary)
                 .size(ButtonSize::Small)
                 .on_click(cx.listener([](CommitBox& self, const frame::ClickEvent&, frame::Window& w,
                                          CommitBox::Cx& c) { self.show_output(w, c); })))
      .child(Button("hide-failure", "Hide")
                 .style(ButtonStyle::Ghost)
                 .size(ButtonSize::Small)
                 .on_click(cx.listener([](CommitBox& self, const frame::ClickEvent&, frame::Window&, CommitBox::Cx& c) {
                   self.hide_failure(c);
                 })));
}

// How the operation the box continues stands; `failed` draws it in the danger colour.
frame::Div progress_line(const std::string& label, bool failed, const Theme& theme) {
  // The label never wraps: one that is too long is clipped, so the line keeps its height of 11 *
  // 1.2 = 13.2 px and the fields below do not shift as the text changes.
  return frame::div()
      .id("commit-progress")
      .overflow_hidden()
      .whitespace_nowrap()
      .text_size(frame::px(11))
      .line_height(frame::px(11 * 1.2f))
      .font_weight(frame::FontWeight::Semibold)
      .text_color(failed ? theme.danger : theme.success)
      .child(frame::text(frame::SharedString(label)));
}

// The message frame: the one-line summary with its counter over the description with its ruler.
FieldBox message_frame(const CommitBox& box, size_t summary_chars, bool focused, const Theme& theme,
                       CommitBox::Cx& cx) {
  // The mouse and key handlers sit on the whole row, not on the text field, so a press on the
  // padding or the counter also puts the caret in the summary.
  auto summary_row =
      frame::h_flex()
          .id("commit-summary")
          .gap(frame::px(8))
          .h(frame::px(32))
          .px(frame::px(12))
          .border_b(1)
          .border_b_color(theme.border)
          .on_mouse_down(frame::MouseButton::Left, cx.listener([](CommitBox& self, const frame::MouseDownEvent&,
                                                                  frame::Window& w, CommitBox::Cx& c) {
            const auto& handle = self.summary().read(c.app()).focus_handle();
            // A press while the field already has the focus leaves the focus alone.
            if (!handle.is_focused(w)) handle.focus(w);
          }))
          // As in any form, Tab goes on from the one-line summary to the description.
          .on_key_down(
              cx.listener([](CommitBox& self, const frame::KeyDownEvent& e, frame::Window& w, CommitBox::Cx& c) {
                // Only a bare Tab is taken. Shift+Tab carries a modifier and so passes on to
                // whatever else handles it.
                if (e.keystroke.key != "tab" || e.keystroke.modifiers.any()) return;
                if (!self.summary().read(c.app()).focus_handle().is_focused(w)) return;
                self.description().read(c.app()).focus_handle().focus(w);
                // The key has done its work. Left to travel on, it could be handled again further
                // out and move the focus a second time.
                c.app().stop_propagation();
              }))
          .child(frame::div().flex_1().flex_basis(frame::px(0)).min_w(frame::px(0)).h_full().child(box.summary()));
  // With no counter to show, the field takes the full width. The tabular digits keep the counter
  // from changing width with each digit typed, and it does not shrink when the row is narrow.
  if (auto counter = summary_counter(summary_chars))
    summary_row = std::move(summary_row)
                      .child(frame::div()
                                 .flex_none()
                                 .text_size(frame::px(11))
                                 .text_color(theme.text_faint)
                                 .font_feature("tnum")
                                 .child(frame::text(frame::SharedString(std::move(*counter)))));

  // The height and the ruler's place come from the values render() measures before it calls this
  // function. The ruler stands after the 12 px padding and 72 characters: with digits 7.2 px wide
  // that is 12 + 518.4 = 530.4 px. It lines up with the text only while the measured width fits
  // the font and size set here, so change them together. The ruler is added before the text so
  // that the text is drawn over it, and it is clipped when the box is narrower.
  auto description_area =
      frame::div()
          .id("commit-description")
          .relative()
          .h(frame::px(box.height()))
          .py(frame::px(8))
          .px(frame::px(12))
          .overflow_x_hidden()
          .font_family("Geist Mono")
          .text_size(frame::px(12))
          .line_height(frame::px(20))
          .on_mouse_down(frame::MouseButton::Left, cx.listener([](CommitBox& self, const frame::MouseDownEvent&,
                                                                  frame::Window& w, CommitBox::Cx& c) {
            const auto& handle = self.description().read(c.app()).focus_handle();
            if (!handle.is_focused(w)) handle.focus(w);
          }))
          .child(frame::div()
                     .absolute()
                     .top(frame::px(0))
                     .bottom(frame::px(0))
                     .left(frame::px(12 + 72 * box.mono_char_width()))
                     .w(frame::px(1))
                     .bg(theme.border))
          .child(frame::div().size_full().child(box.description()));

  // The two fields are drawn as one control: `focused` is true when either of them has the focus.
  return FieldBox().focused(focused).child(std::move(summary_row)).child(std::move(description_area));
}

// The footer: the amend switch, or the Abort and Skip buttons of an operation in progress; the
// longest line's length; and the commit button, which cancels a running commit.
frame::Div footer_row(CommitBox& box, std::optional<InProgressOperation> continuing_kind, bool running, size_t longest,
                      const Theme& theme, CommitBox::Cx& cx) {
  frame::App& app = cx.app();
  const bool amend_on = box.amend();
  auto footer = frame::h_flex().gap(frame::px(8));
  // Amending and continuing an operation exclude each other here: the amend switch is offered only
  // when there is nothing to continue.
  if (!continuing_kind) {
    // The toggle callback is not made by cx.listener, so it reaches the box through a weak handle.
    // The result of the update is dropped on purpose: if the box is gone by then, there is nothing
    // to switch.
    footer = std::move(footer).child(Checkbox("amend", "Amend", amend_on)
                                         .on_toggle([weak = cx.weak_entity()](bool on, frame::Window&, frame::App& a) {
                                           (void)weak.update(
                                               a, [&](CommitBox& self, CommitBox::Cx& c) { self.set_amend(on, c); });
                                         }));
  } else {
    // Abort and Skip are disabled while the operation runs, so a second request cannot be started
    // from here on top of the first.
    footer = std::move(footer).child(
        Button("abort-continuing", "Abort")
            .style(ButtonStyle::Secondary)
            .size(ButtonSize::Large)
            .disabled(running)
            .on_click(cx.listener([](CommitBox& self, const frame::ClickEvent&, frame::Window& w, CommitBox::Cx& c) {
              self.run_integrate(integrate::requests::Abort{}, w, c);
            })));
    // Not every kind of operation has a step that can be left out, so Skip depends on the kind
    // while Abort is always offered.
    if (can_skip(*continuing_kind))
      footer = std::move(footer).child(
          Button("skip-continuing", "Skip")
              .style(ButtonStyle::Secondary)
              .size(ButtonSize::Large)
              .disabled(running)
              .on_click(cx.listener([](CommitBox& self, const frame::ClickEvent&, frame::Window& w, CommitBox::Cx& c) {
                self.run_integrate(integrate::requests::Skip{}, w, c);
              })));
  }
  if (auto label = longest_line_label(longest))
    footer = std::move(footer).child(frame::div()
                                         .text_size(frame::px(11))
                                         .text_color(theme.text_faint)
                                         .font_feature("tnum")
                                         .child(frame::text(frame::SharedString(std::move(*label)))));
  // A running commit's own button stops it: a hook can wait for ever.
  const bool cancels = box.commit_running();
  // A running commit takes precedence in the label, the style and the enabled state. The button
  // stays usable even when can_commit() is false, since `!false && !true` gives false for
  // disabled; otherwise there would be no way to press Cancel.
  auto commit_button =
      Button("commit",
             frame::SharedString(cancels ? std::string("Cancel") : commit_button_label(amend_on, continuing_kind)))
          .style(cancels ? ButtonStyle::Secondary : ButtonStyle::Primary)
          .size(ButtonSize::Large)
          .disabled(!box.can_commit(app) && !cancels)
          .on_click(cx.listener([](CommitBox& self, const frame::ClickEvent&, frame::Window& w, CommitBox::Cx& c) {
            // The state is read again at the click, not captured when the button was drawn, so the
            // click acts on what is running at that moment.
            if (self.commit_running())
              self.cancel_commit(c);
            else
              self.commit(w, c);
          }));
  // The hint follows the button's present role, and is left out when that command has no shortcut.
  if (auto hint = commands::shortcut_text(cancels ? "commit.cancel" : "commit.commit", app))
    commit_button = std::move(commit_button).key_hint(frame::SharedString(*hint));
  // The empty stretching child takes up the spare width and so keeps the commit button at the
  // right end.
  return std::move(footer).child(frame::div().flex_1().flex_basis(frame::px(0))).child(std::move(commit_button));
}

}  // namespace

// The order matters: the character width and the height are stored before the message frame is
// built, because that helper reads them back from the box. The parts are then stacked from top to
// bottom, and those that do not apply add no child and so no gap.
frame::AnyElement CommitBox::render(frame::Window& window, Cx& cx) {
  frame::App& app = cx.app();
  window_ = window.handle().id();
  // The sheets over the working-changes area take the keyboard once they are on screen.
  const bool identity_needs_focus = identity_sheet_.ask() && !identity_sheet_.ask()->focus_taken;
  // Each sheet takes the focus once. Without the focus_taken test, every redraw would pull the
  // keyboard back to the sheet.
  const bool output_needs_focus = output_sheet_ && !output_sheet_->focus_taken;
  if (identity_needs_focus || output_needs_focus) {
    // The deferred call runs after this function has returned, when the box may already have been
    // dropped, so it holds only a weak handle.
    auto weak = cx.weak_entity();
    window.defer(app, [weak](frame::Window& w, frame::App& a) {
      (void)weak.update(a, [&](CommitBox& self, Cx&) {
        self.identity_sheet_.take_focus(w, a);
        // Tested again because the output sheet may have been closed since the call was deferred.
        if (self.output_sheet_) self.output_sheet_->take_focus(w, a);
      });
    });
  }

  mono_char_width_ = diff::measure_digit_width(app);
  const std::optional<uint32_t> slot = layout::Shared::current(app).size(layout::LayoutSlot::CommitBox);
  // With no stored size for the slot, message_height() gets nullopt and settles the height by
  // itself.
  height_ = message_height(slot ? std::optional<float>(static_cast<float>(*slot)) : std::nullopt);

  const Theme& theme = Theme::global(app);
  const TextField& summary = summary_.read(app);
  const TextField& description = description_.read(app);
  const size_t summary_chars = char_count(summary.text());
  const size_t longest = longest_line(description.text());
  const bool fields_focused = summary.focus_handle().is_focused(window) || description.focus_handle().is_focused(window);
  const bool amend_on = draft_.amend();
  const std::optional<InProgressOperation> continuing_kind = continuing(app);
  std::optional<std::pair<std::string, bool>> progress;
  bool running = false;
  if (continuing_kind) {
    // The actions are held weakly. If they are gone, no progress line is drawn, but the footer
    // still shows Abort in place of the amend switch, as that depends on the kind alone.
    if (auto actions = integrate_->upgrade()) progress = integrate::progress_label(*actions, app);
    running = integrate_running(app);
  }
  std::optional<std::string> upstream;
  // Until the refs are loaded it is not known whether the commit was pushed, so no warning is
  // shown.
  if (amend_on && refs_ && refs_->read(app).loaded()) upstream = pushed_upstream(refs_->read(app).snapshot());

  auto root = frame::div()
                  .id("commit-box")
                  .key_context("CommitBox")
                  .relative()
                  .flex()
                  .flex_col()
                  .flex_none()
                  .gap(frame::px(12))
                  .p(frame::px(12))
                  .border_t(1)
                  .border_t_color(theme.border)
                  .on_action<commands::commit_box::Commit>(cx.listener(
                      [](CommitBox& self, const auto&, frame::Window& w, Cx& c) { self.commit(w, c); }))
                  .on_drag_move<layout::SlotDrag>(cx.listener(
                      [](CommitBox& self, const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&, Cx& c) {
                        // Drags of other layout slots can arrive here too, and must not resize
                        // this box.
                        if (e.payload.slot != layout::LayoutSlot::CommitBox) return;
                        const float top = e.bounds.origin.y;
                        // The box grows upward, so a pointer above the top edge adds height. With
                        // the top at 500, a height of 100 and the pointer at 470, the new height
                        // is 130. The last bound is 100 + 500 - 172 = 428, at which the top edge
                        // would stand at 172, just kDragHeadroom below the window's top.
                        layout::Shared::resize_slot(layout::LayoutSlot::CommitBox,
                                                    self.height_ + (top - e.event.position.y),
                                                    self.height_ + top - kDragHeadroom, c.app());
                      }));
  // Visibility is tested apart from the failure itself, so the card can be hidden while the output
  // is still held.
  if (last_output_ && last_output_->failed && failure_visible_)
    root = std::move(root).child(failure_card(*last_output_, theme, cx));
  if (progress) root = std::move(root).child(progress_line(progress->first, progress->second, theme));
  root = std::move(root).child(message_frame(*this, summary_chars, fields_focused, theme, cx));
  if (upstream)
    root = std::move(root).child(
        frame::div().text_size(frame::px(11)).text_color(theme.warning).child(frame::text(frame::SharedString(amend_warning(*upstream)))));
  root = std::move(root).child(footer_row(*this, continuing_kind, running, longest, theme, cx));

  // The drag handle is absolute, so it takes no room in the column, and it starts 4 px above the
  // box to lie across the top border. It is added last so that it lies over the other children.
  return frame::into_element(std::move(root).child(
      layout::split(layout::LayoutSlot::CommitBox, false, window, app).absolute().top(frame::px(-4)).left(frame::px(0)).right(frame::px(0))));
}

}  // namespace zorv_app::commit_box
