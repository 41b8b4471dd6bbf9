#pragma once

// A text field for the tests, with helpers to edit it, count its notifications and show it
// in a headless window. Header-only so that it stays out of the library.

#include <optional>

#include "frame/window.h"
#include "zorv_ui/kit_testing.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_ui::text_field::testing {

struct FieldTest {
  zorv_ui::testing::KitApp kit;
  frame::Entity<TextField> field;
  int notified = 0;
  frame::Subscription counting;
  std::optional<frame::headless::TestWindow> window;

  explicit FieldTest(bool multi_line = true) {
    field = app().new_entity<TextField>([&](TextField::Cx& cx) { return TextField(cx, multi_line); });
    counting = app().observe(field, [this](const frame::Entity<TextField>&, frame::App&) { ++notified; });
  }

  frame::App& app() { return kit.app(); }
  frame::headless::TestApp& t() { return kit.t; }
  const TextField& get() { return field.read(app()); }
  const std::string& text() { return get().text(); }
  ByteRange selection() { return get().selection_span(); }

  // Runs fn(TextField&, Cx&) as an update of the field.
  template <class F>
  decltype(auto) edit(F&& fn) {
    return field.update(app(), [&](TextField& f, TextField::Cx& cx) { return fn(f, cx); });
  }
  // The text with the caret at `caret` (or the selection start..end with the caret at its end).
  void load(std::string_view text, size_t caret) { load(text, caret, caret); }
  void load(std::string_view text, size_t start, size_t end) {
    edit([&](TextField& f, TextField::Cx& cx) {
      f.set_text(text, cx);
      f.place_caret(start, cx);
      f.extend_selection_to(end, cx);
    });
    notified = 0;
  }

  // Shows the field as the window's root (with the text field's keys bound), focused.
  frame::headless::TestWindow& show(frame::Size<float> size = {200, 100}, bool focus = true) {
    TextField::bind_keys(app());
    window.emplace(t().open_window(size, [&](frame::Window&, frame::App&) { return field; }));
    if (focus) this->focus();
    return *window;
  }
  void focus() {
    app().update_window(window->handle().id(),
                        [&](frame::Window& w, frame::App& a) { field.read(a).focus_handle().focus(w); });
    t().run_until_parked();
  }
};

}  // namespace zorv_ui::text_field::testing
