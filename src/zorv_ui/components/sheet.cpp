/*
 * Builds a modal dialog as a value, then runs it as an entity. The builder steps fill separate
 * lists of body items, focus stops and buttons, and render turns these into a backdrop with a
 * panel on each frame. Keys and clicks come back as calls that end in an emitted SheetEvent; the
 * owner acts on it, since nothing here closes the sheet. The cancel button made by the constructor
 * stays at index 0, and several methods count on that.
 */
#include "zorv_ui/components/sheet.h"

#include <algorithm>
#include <chrono>

#include "frame/animation.h"
#include "frame/keymap.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_base/panic.h"
#include "zorv_ui/binding.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_ui::components::sheet {

namespace {

using controls::ButtonStyle;

// The keys are literals in bind_keys, so one that does not parse is a programming mistake: it
// panics when the keys are bound instead of leaving a key silently dead.
frame::KeyBinding direct(std::string_view keys, frame::Action action, std::string_view context) {
  auto b = frame::KeyBinding::create(keys, action, context);
  if (!b) zorv_base::panic("a component's keys are written in the framework's keystroke syntax");
  return std::move(*b);
}

}  // namespace

// The cancel button goes in first and later steps only append, so until the sheet is moved from,
// buttons_ is not empty and index 0 is this button. cancel_label and default_button use it without
// a check.
Sheet::Sheet(frame::SharedString title, frame::App& app) : title_(std::move(title)) {
  buttons_.push_back(SheetButton{"cancel", "Cancel", SheetButtonRole::Cancel, true, app.focus_handle()});
}

// Danger is not Primary, so default_button stays at 0 and both enter and the first focus land on
// Cancel.
Sheet Sheet::confirm(frame::SharedString title, frame::SharedString message, frame::SharedString label,
                     frame::App& app) {
  return Sheet(std::move(title), app)
      .message(std::move(message))
      .button(NewSheetButton("confirm", std::move(label)).with_role(SheetButtonRole::Danger), app);
}

// The builder steps return a reference to the object they were called on, so a chain has to end in
// a Sheet value within the same expression; a kept reference to a temporary would dangle.
Sheet&& Sheet::message(frame::SharedString text) && {
  message_ = std::move(text);
  return std::move(*this);
}

Sheet&& Sheet::cancel_label(frame::SharedString label) && {
  buttons_.front().label = std::move(label);
  return std::move(*this);
}

Sheet&& Sheet::input(input::TextInput field, frame::App& app) && {
  // The focus handle is read before the next line moves the field away.
  focus_order_.push_back(field.field().read(app).focus_handle());
  items_.push_back(SheetItem{std::move(field), {}});
  return std::move(*this);
}

// Joins the tab order only; the element that tracks the handle is added separately with child.
Sheet&& Sheet::focus_stop(frame::FocusHandle handle) && {
  focus_order_.push_back(std::move(handle));
  return std::move(*this);
}

// Ids may repeat: set_enabled then changes each match, and both buttons report the same id.
Sheet&& Sheet::button(NewSheetButton given, frame::App& app) && {
  buttons_.push_back(SheetButton{std::move(given.id), std::move(given.label), given.role, !given.disabled,
                                 app.focus_handle()});
  return std::move(*this);
}

void Sheet::set_error(std::optional<frame::SharedString> text, Cx& cx, std::optional<frame::SharedString> details) {
  error_ = std::move(text);
  // Details that only repeat the line add nothing.
  error_details_ = error_ && details && details->view() != error_->view() ? std::move(details) : std::nullopt;
  // Each new error starts folded, and the toggle needs details, so details_shown_ is true only
  // while error_details_ holds a text. render relies on this when it reads the details.
  details_shown_ = false;
  cx.notify();
}

void Sheet::toggle_error_details(Cx& cx) {
  if (!error_details_) return;
  details_shown_ = !details_shown_;
  cx.notify();
}

// Has no context to notify with, so the caller must ask for the redraw. An unknown id changes
// nothing.
void Sheet::set_enabled(frame::SharedString id, bool enabled) {
  for (SheetButton& b : buttons_)
    if (b.id == id && b.role != SheetButtonRole::Cancel) b.enabled = enabled;
}

// Ignores the enabled flag: a disabled Primary button stays the default, so enter does nothing
// rather than falling through to Cancel and dismissing the sheet.
size_t Sheet::default_button() const {
  for (size_t i = 0; i < buttons_.size(); ++i)
    if (buttons_[i].role == SheetButtonRole::Primary) return i;
  return 0;
}

void Sheet::initial_focus(frame::Window& window) {
  if (focused_once_) return;
  focused_once_ = true;
  window.focus(focus_order_.empty() ? buttons_[default_button()].focus : focus_order_.front());
}

void Sheet::bind_keys(frame::App& app) {
  using namespace actions;
  // Space is bound only in the button row's context, so a focused text field still receives it as
  // a character. The other keys work across the sheet.
  app.bind_keys({
      direct("escape", Cancel{}, "ZorvSheet"),
      direct("enter", Confirm{}, "ZorvSheet"),
      binding<Confirm>("secondary-enter", "ZorvSheet"),
      direct("tab", FocusNext{}, "ZorvSheet"),
      direct("shift-tab", FocusPrevious{}, "ZorvSheet"),
      direct("space", Press{}, "ZorvSheetButtons"),
  });
}

// Clicks, enter and space all pass through here, so the range and enabled checks hold for each of
// them.
void Sheet::activate(std::optional<size_t> index, Cx& cx) {
  if (!index || *index >= buttons_.size()) return;
  const SheetButton& b = buttons_[*index];
  if (!b.enabled) return;
  // The role decides, not the id: any button given the Cancel role dismisses.
  if (b.role == SheetButtonRole::Cancel) {
    cx.emit(SheetEvent{SheetEvent::Dismissed, {}});
  } else {
    cx.emit(SheetEvent{SheetEvent::Pressed, b.id});
  }
}

void Sheet::cancel(Cx& cx) { cx.emit(SheetEvent{SheetEvent::Dismissed, {}}); }

void Sheet::confirm_default(Cx& cx) { activate(default_button(), cx); }

void Sheet::press_button(size_t index, Cx& cx) { activate(index, cx); }

void Sheet::press_focused(frame::Window& window, Cx& cx) {
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].focus.is_focused(window)) {
      activate(i, cx);
      return;
    }
  }
}

// The ring is rebuilt on each call, focus stops first and then the enabled buttons, so a button
// that was just disabled drops out at the next tab. The pointers refer into the members and must
// not outlive the call.
void Sheet::cycle_focus(frame::Window& window, bool forward) {
  std::vector<const frame::FocusHandle*> order;
  for (const frame::FocusHandle& h : focus_order_) order.push_back(&h);
  for (const SheetButton& b : buttons_)
    if (b.enabled) order.push_back(&b.focus);
  if (order.empty()) return;
  const size_t n = order.size();
  auto at = std::find_if(order.begin(), order.end(), [&](const frame::FocusHandle* h) { return h->is_focused(window); });
  size_t next;
  if (at == order.end()) {
    next = forward ? 0 : n - 1;
  } else {
    size_t i = static_cast<size_t>(at - order.begin());
    // Adding n before taking 1 keeps the unsigned value from wrapping: with n = 4 and i = 0, going
    // back gives (0 + 4 - 1) % 4 = 3, the last stop.
    next = forward ? (i + 1) % n : (i + n - 1) % n;
  }
  window.focus(*order[next]);
}

void Sheet::focus_next(frame::Window& window) { cycle_focus(window, true); }
void Sheet::focus_previous(frame::Window& window) { cycle_focus(window, false); }

frame::AnyElement Sheet::render(frame::Window& window, Cx& cx) {
  using namespace actions;
  const theme::Theme& theme = theme::Theme::global(cx);

  frame::Div header = frame::v_flex().gap(frame::px(4)).child(
      frame::div().text_size(frame::px(15)).font_weight(frame::FontWeight::Semibold).child(frame::text(shown_label(title_))));
  if (message_) header.child(frame::div().text_color(theme.text_muted).child(frame::text(shown_lines(*message_))));

  frame::Div panel = surfaces::raised(theme, 12)
                         .id("sheet-panel")
                         .relative()
                         .flex()
                         .flex_col()
                         .flex_none()
                         .gap(frame::px(12))
                         .p(frame::px(20))
                         .text_color(theme.text);
  if (wide) {
    panel.w(frame::relative(0.8f)).h(frame::relative(0.8f));
  } else {
    // The fixed width yields in small windows: at 400 px the limit is 360 px.
    panel.w(frame::px(kSheetWidth)).max_w(frame::relative(0.9f));
  }
  panel.child(std::move(header));
  for (const SheetItem& item : items_) {
    if (item.input) {
      // Copied, not moved, because the item is needed again for the next frame.
      panel.child(input::TextInput(*item.input));
    } else if (item.child) {
      panel.child(item.child(window, cx.app()));
    }
  }
  if (error_) {
    auto line = frame::div().text_size(frame::px(12)).text_color(theme.danger).child(frame::text(shown_lines(*error_)));
    if (!error_details_) {
      panel.child(std::move(line));
    } else {
      // The line takes the width left beside the toggle, and the zero minimum lets it shrink below
      // its text width instead of pushing the toggle out.
      panel.child(
          frame::h_flex()
              .items_start()
              .gap(frame::px(8))
              .child(std::move(line).flex_1().min_w(frame::px(0)))
              .child(
                  controls::Button("sheet-error-details",
                                   frame::SharedString(std::string_view(details_shown_ ? "Hide details" : "Details")))
                      .style(ButtonStyle::Ghost)
                      .size(controls::ButtonSize::Small)
                      .on_click([sheet = cx.weak_entity()](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                        (void)sheet.update(app, [](Sheet& s, Cx& c) { s.toggle_error_details(c); });
                      })));
      if (details_shown_) {
        panel.child(frame::div()
                        .id("sheet-error-text")
                        .max_h(frame::px(160))
                        .overflow_y_scroll()
                        .p(frame::px(8))
                        .rounded(6)
                        .bg(theme.panel_alt)
                        .font_family("Geist Mono")
                        .text_size(frame::px(11))
                        .text_color(theme.text_muted)
                        .child(frame::text(shown_lines(*error_details_))));
      }
    }
  }

  // Long labels (a name in "Commit as …") must not push the row out of the fixed-width panel:
  // the row wraps, and a button wider than the whole row cuts its label.
  frame::Div row =
      frame::h_flex().flex_wrap().justify_end().gap(frame::px(8)).pt(frame::px(4)).key_context("ZorvSheetButtons");
  row.on_action<Press>(cx.listener([](Sheet& s, const Press&, frame::Window& w, Cx& c) { s.press_focused(w, c); }));
  const size_t primary = default_button();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const SheetButton& b = buttons_[i];
    ButtonStyle style = ButtonStyle::Secondary;
    if (b.role == SheetButtonRole::Danger) style = ButtonStyle::Danger;
    // Of several Primary buttons only the default one gets the highlight, so it marks what enter
    // will press.
    if (b.role == SheetButtonRole::Primary && i == primary) style = ButtonStyle::Primary;
    // The weak handle keeps the click handler from holding the sheet alive. The captured index
    // stays right because buttons are not reordered or removed.
    row.child(frame::h_flex()
                  .flex_none()
                  .max_w(frame::relative(1))
                  .child(controls::Button(frame::ElementId("sheet-button", i), shown_label(b.label))
                             .shrinks()
                             .style(style)
                             .disabled(!b.enabled)
                             .track_focus(b.focus)
                             .on_click([sheet = cx.weak_entity(), i](const frame::ClickEvent&, frame::Window&,
                                                                     frame::App& app) {
                               (void)sheet.update(app, [i](Sheet& s, Cx& c) { s.press_button(i, c); });
                             })));
  }
  panel.child(std::move(row));

  // Blocks the mouse but has no click handler, so a click beside the panel neither dismisses the
  // sheet nor reaches the content below.
  frame::Div backdrop = frame::v_flex()
                            .id("sheet-backdrop")
                            .absolute()
                            .inset(frame::px(0))
                            .items_center()
                            .pt(frame::px(52))
                            .bg(theme.scrim)
                            .block_mouse()
                            .key_context("ZorvSheet");
  backdrop.on_action<Cancel>(cx.listener([](Sheet& s, const Cancel&, frame::Window&, Cx& c) { s.cancel(c); }))
      .on_action<Confirm>(cx.listener([](Sheet& s, const Confirm&, frame::Window&, Cx& c) { s.confirm_default(c); }))
      .on_action<FocusNext>(cx.listener([](Sheet& s, const FocusNext&, frame::Window& w, Cx&) { s.focus_next(w); }))
      .on_action<FocusPrevious>(
          cx.listener([](Sheet& s, const FocusPrevious&, frame::Window& w, Cx&) { s.focus_previous(w); }));
  backdrop.child(frame::with_animation(std::move(panel), frame::ElementId("slide-in"),
                                       frame::Animation(std::chrono::milliseconds(180)), [](frame::Div p, float t) {
                                         // At t = 0 the panel is 12 px too high and transparent,
                                         // at 0.5 it is 6 px too high and half opaque, at 1 it
                                         // rests in place.
                                         return std::move(p).top(frame::px(-12 * (1 - t))).opacity(t);
                                       }));
  return frame::into_element(std::move(backdrop));
}

}  // namespace zorv_ui::components::sheet
