/*
 * Turns titles, descriptions and finished controls into the elements of the Settings panes. There
 * are two frames: pane with body scrolls header and groups together, while pane_frame keeps the
 * header in place and leaves scrolling to the view it is given. Elements passed in are moved into
 * the result, so each can be placed once.
 */
#include "zorv_app/settings/page_layout.h"

#include "frame/text.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

namespace {

const zorv_ui::theme::Theme& theme_of(frame::App& app) { return zorv_ui::theme::Theme::global(app); }

// Copies the characters, so callers may pass a view of a temporary, such as a freshly formatted
// label.
frame::AnyElement text(std::string_view s) { return frame::into_element(frame::text(std::string(s))); }

}  // namespace

namespace layout {

frame::Div pane(frame::ElementId id) {
  return frame::div()
      .id(std::move(id))
      .size_full()
      .min_h(frame::px(0))
      .overflow_y_scroll()
      .flex()
      .flex_col()
      .items_center()
      .px(frame::px(20))
      .pb(frame::px(32));
}

// flex_none keeps the column at its full height inside the pane root; tall content then overflows
// and scrolls instead of being squeezed.
frame::Div body() { return frame::div().flex().flex_col().gap(frame::px(24)).w_full().max_w(frame::px(760)).flex_none(); }

frame::AnyElement header(std::string_view title, std::string_view description, frame::App& app) {
  auto column = frame::div().flex().flex_col().gap(frame::px(4)).child(
      frame::div().text_size(frame::px(22)).line_height(frame::px(28)).font_weight(frame::FontWeight::Semibold).child(
          text(title)));
  // An empty description adds no child at all, so the column's 4 px gap does not appear under the
  // title either.
  if (!description.empty()) column = std::move(column).child(frame::div().text_color(theme_of(app).text_muted).child(text(description)));
  return frame::into_element(std::move(column));
}

frame::AnyElement row(frame::AnyElement label, std::string_view description, frame::AnyElement control,
                      frame::App& app) {
  // flex_1 gives this side the width the control leaves, and the zero minimum lets it shrink below
  // its text's natural width, so a long description does not push the control out of the row.
  auto left = frame::div()
                  .flex()
                  .flex_col()
                  .gap(frame::px(2))
                  .flex_1()
                  .min_w(frame::px(0))
                  .child(frame::div().font_weight(frame::FontWeight::Medium).child(std::move(label)));
  if (!description.empty()) {
    left = std::move(left).child(
        frame::div().text_size(frame::px(12)).line_height(frame::px(16)).text_color(theme_of(app).text_muted).child(
            text(description)));
  }
  return frame::into_element(frame::div()
                                 .flex()
                                 .flex_row()
                                 .items_center()
                                 .gap(frame::px(16))
                                 .min_h(frame::px(56))
                                 .py(frame::px(12))
                                 .px(frame::px(16))
                                 .child(std::move(left))
                                 .child(frame::div().flex_none().child(std::move(control))));
}

frame::AnyElement row(std::string_view label, std::string_view description, frame::AnyElement control,
                      frame::App& app) {
  return row(text(label), description, std::move(control), app);
}

}  // namespace layout

frame::AnyElement section_heading(std::string_view title, std::string_view description, frame::App& app) {
  auto column = frame::div().flex().flex_col().gap(frame::px(2)).child(
      frame::div().text_size(frame::px(15)).font_weight(frame::FontWeight::Semibold).child(text(title)));
  if (!description.empty()) {
    column = std::move(column).child(
        frame::div().text_size(frame::px(12)).line_height(frame::px(16)).text_color(theme_of(app).text_muted).child(
            text(description)));
  }
  return frame::into_element(std::move(column));
}

// Callable on an rvalue only, because the rows are moved out and a second render would have none
// to draw. With no rows the bordered box is still drawn.
frame::AnyElement Group::render(frame::App& app) && {
  const auto& theme = theme_of(app);
  auto column = frame::div().flex().flex_col().gap(frame::px(12)).w_full();
  // The description belongs to the heading: with an empty title it is dropped as well.
  if (!title.empty()) column = std::move(column).child(section_heading(title, description, app));
  // Clipping keeps the rows' square corners inside the rounded ones of the box.
  auto box = frame::div().flex().flex_col().w_full().border(1).border_color(theme.border).rounded(12).overflow_hidden();
  for (size_t i = 0; i < rows.size(); ++i) {
    auto line = frame::div().w_full();
    // The line goes above each row but the first, so three rows get two lines and none doubles the
    // box's own border.
    if (i > 0) line = std::move(line).border_t(1).border_t_color(theme.border);
    box = std::move(box).child(std::move(line).child(std::move(rows[i])));
  }
  return frame::into_element(std::move(column).child(std::move(box)));
}

// The header takes its natural height and the view the rest. The zero minimum heights let the view
// be shorter than its content, so a list inside it can scroll. Inside the 800 px column the
// header's 20 px paddings leave 800 - 2 * 20 = 760 px, the width limit of body().
frame::AnyElement pane_frame(std::string_view title, std::string_view description, frame::AnyElement view,
                             frame::App& app) {
  return frame::into_element(
      frame::div().size_full().min_h(frame::px(0)).flex().flex_col().items_center().child(
          frame::div()
              .flex()
              .flex_col()
              .w_full()
              .max_w(frame::px(800))
              .h_full()
              .min_h(frame::px(0))
              .child(frame::div().px(frame::px(20)).pb(frame::px(16)).child(layout::header(title, description, app)))
              .child(frame::div().flex_1().min_h(frame::px(0)).w_full().child(std::move(view)))));
}

}  // namespace zorv_app::settings
