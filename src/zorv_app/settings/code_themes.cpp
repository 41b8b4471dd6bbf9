/*
 * Shows, for light and for dark mode, a scrolling list of code themes beside a code sample painted
 * in the chosen one. The list keeps no copy of the choice: it reads the id from AppearanceState at
 * each render. A click or a key ends in select, which hands the new id to apply_appearance and
 * asks for a redraw. Positions are indexes into themes_of for the list's mode, so rows, keys and
 * scrolling must all use that order.
 */
#include "zorv_app/settings/code_themes.h"

#include <mutex>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_app/settings/page_layout.h"
#include "zorv_syntax/highlight.h"
#include "zorv_ui/components/icon.h"

namespace zorv_app::settings {

using zorv_store::store::AppearanceChange;
using zorv_ui::theme::CodeTheme;
using zorv_ui::theme::Theme;

namespace code_themes {

// The word is also part of the element ids built in render, so changing it changes those ids.
std::string_view mode_text(CodeThemeMode mode) { return mode == CodeThemeMode::Dark ? "Dark" : "Light"; }

// Keeps the table's order and points at the table's own entries, without copying them.
std::vector<const CodeTheme*> themes_of(CodeThemeMode mode) {
  std::vector<const CodeTheme*> out;
  bool dark = mode == CodeThemeMode::Dark;
  for (const auto& entry : zorv_ui::theme::code_themes()) {
    if (entry.dark == dark) out.push_back(&entry);
  }
  return out;
}

// Highlights the sample on the first call and keeps the result, since the text is constant. The
// spans carry no theme, so choosing another one only needs a repaint. If highlighting fails, the
// empty result is kept and the sample is drawn without spans.
const zorv_syntax::Highlights& sample_spans() {
  static const zorv_syntax::Highlights spans = [] {
    zorv_syntax::LineRange all[] = {zorv_syntax::kWholeText};
    auto result = zorv_syntax::highlight(zorv_syntax::Language::Rust, kSample, all, zorv_syntax::CancelFlag());
    return result ? std::move(*result) : zorv_syntax::Highlights{};
  }();
  return spans;
}

// The view may point at the string inside AppearanceState, so use it before anything changes that
// id. When the state does not exist yet the default id is returned and no state is created.
std::string_view chosen_id(CodeThemeMode mode, frame::App& app) {
  const auto* state = app.try_global<AppearanceState>();
  if (!state) return zorv_store::store::kDefaultCodeTheme;
  return mode == CodeThemeMode::Dark ? state->code_theme_dark : state->code_theme_light;
}

// Built for the list's mode, not the one the application is in, so the dark list shows dark
// colours even while the window is light.
Theme preview_theme(CodeThemeMode mode, frame::App& app) {
  const auto* state = app.try_global<AppearanceState>();
  bool high_contrast = state && state->high_contrast;
  return Theme(mode == CodeThemeMode::Dark, high_contrast).with_code_theme(chosen_id(mode, app));
}

// Takes positions 2, 3, 5, 6 and 4 of the ten syntax colours, in that order. An entry without a
// palette needs a fresh Theme with no code theme set: reading `preview` itself would paint the
// default row in the colours of whichever theme is chosen.
std::array<frame::Hsla, 5> swatches(const CodeTheme& entry, const Theme& preview) {
  std::array<frame::Hsla, 10> palette{};
  if (entry.palette) {
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = frame::rgb((*entry.palette)[i]);
  } else {
    // The default entry: the preview mode's fixed colours, as its code colours paint them.
    palette = Theme(preview.dark, preview.high_contrast).code_colors().syntax;
  }
  return {palette[2], palette[3], palette[5], palette[6], palette[4]};
}

// Gives the position a key leads to, held within the list, or nothing for a key the list does not
// use. With 12 rows and position 5, "pageup" gives 0 and "pagedown" gives 11, not 13. A count of
// zero makes the last position 0, so the subtraction cannot wrap round.
std::optional<size_t> key_target(std::string_view key, size_t current, size_t count) {
  size_t last = count == 0 ? 0 : count - 1;
  if (key == "up") return current == 0 ? 0 : current - 1;
  if (key == "down") return std::min(current + 1, last);
  if (key == "home") return 0;
  if (key == "end") return last;
  if (key == "pageup") return current < 8 ? 0 : current - 8;
  if (key == "pagedown") return std::min(current + 8, last);
  return std::nullopt;
}

// The two lists come in as entities and are not made here, so their focus and scroll position last
// from one render to the next.
frame::AnyElement section(const frame::Entity<CodeThemeList>& light, const frame::Entity<CodeThemeList>& dark,
                          frame::App& app) {
  return frame::into_element(frame::div()
                                 .w_full()
                                 .flex()
                                 .flex_col()
                                 .gap(frame::px(16))
                                 .child(section_heading("Code", "The colours of code in diffs, blame and history.", app))
                                 .child(light)
                                 .child(dark));
}

}  // namespace code_themes

namespace {

size_t current_position(CodeThemeMode mode, frame::App& app) {
  auto rows = code_themes::themes_of(mode);
  std::string_view chosen = code_themes::chosen_id(mode, app);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i]->id == chosen) return i;
  }
  // An id not found in this half counts as the first row, which is also the entry
  // resolve_code_theme falls back to.
  return 0;
}

}  // namespace

CodeThemeList::CodeThemeList(CodeThemeMode mode, Cx& cx) : focus_(cx.focus_handle()), mode_(mode) {}

// Both clicks and keys come through here. The position is held to the last row before indexing,
// and an empty list does nothing.
void CodeThemeList::select(size_t position, Cx& cx) {
  auto rows = code_themes::themes_of(mode_);
  if (rows.empty()) return;
  const CodeTheme& row = *rows[std::min(position, rows.size() - 1)];
  std::string id(row.id);
  AppearanceChange change = mode_ == CodeThemeMode::Dark ? AppearanceChange{AppearanceChange::CodeThemeDark{id}}
                                                         : AppearanceChange{AppearanceChange::CodeThemeLight{id}};
  apply_appearance(std::move(change), cx.app());
  scroll_.scroll_to_item(position);
  // Needed even though apply_appearance can refresh the windows: a dark theme chosen while the
  // application is light leaves the installed theme the same, so without this the check mark and
  // the sample would stay as they were.
  cx.notify();
}

bool CodeThemeList::handle_key(const frame::KeyDownEvent& event, Cx& cx) {
  const auto& m = event.keystroke.modifiers;
  // Combinations with a modifier are left to other handlers.
  if (m.control || m.alt || m.shift || m.platform || m.function) return false;
  size_t count = code_themes::themes_of(mode_).size();
  size_t current = current_position(mode_, cx.app());
  auto target = code_themes::key_target(event.keystroke.key, current, count);
  if (!target) return false;
  // At either end the target equals the current row, as for "up" on row 0. The key still counts as
  // handled, but nothing is applied or saved again.
  if (*target != current) select(*target, cx);
  return true;
}

frame::AnyElement CodeThemeList::render(frame::Window& window, Cx& cx) {
  // `theme` colours the controls and the row states, while `preview` colours the sample and the
  // backing of the swatches; the two can differ in lightness.
  const Theme& theme = Theme::global(cx.app());
  std::string_view chosen = code_themes::chosen_id(mode_, cx.app());
  Theme preview = code_themes::preview_theme(mode_, cx.app());
  auto code = preview.code_colors();
  auto rows = code_themes::themes_of(mode_);
  // Goes into the element ids because both lists can be on one page and "lorvandel" is in both
  // halves: "code-theme-Light-lorvandel" and "code-theme-Dark-lorvandel" stay distinct.
  std::string mode(code_themes::mode_text(mode_));

  auto list = frame::div()
                  .id(frame::ElementId(frame::SharedString("code-themes-" + mode)))
                  .track_focus(focus_)
                  .track_scroll(scroll_)
                  .flex()
                  .flex_col()
                  .flex_none()
                  .w(frame::px(230))
                  .h(frame::px(312))
                  .p(frame::px(2))
                  .rounded(12)
                  .border(1)
                  .border_color(focus_.is_focused(window) ? theme.handle : theme.border)
                  .overflow_y_scroll()
                  .on_key_down(cx.listener([](CodeThemeList& self, const frame::KeyDownEvent& e, frame::Window&, Cx& c) {
                    // A key the list does not use goes on to the handlers around it.
                    if (self.handle_key(e, c)) c.app().stop_propagation();
                  }))
                  .on_scroll_wheel(cx.listener([](CodeThemeList& self, const frame::ScrollWheelEvent&, frame::Window&, Cx& c) {
                    frame::Point<float> now = self.scroll_.offset();
                    // An offset equal to the one at the last wheel event means the list did not
                    // move, as when it is already at its end. The event is then passed on, so that
                    // what surrounds the list can scroll; otherwise it stops here.
                    if (now == self.last_wheel_offset_) return;
                    self.last_wheel_offset_ = now;
                    c.app().stop_propagation();
                  }));
  for (size_t i = 0; i < rows.size(); ++i) {
    const CodeTheme& entry = *rows[i];
    bool selected = entry.id == chosen;
    auto strip = frame::div()
                     .flex()
                     .flex_row()
                     .flex_none()
                     .gap(frame::px(2))
                     .p(frame::px(2))
                     .rounded(6)
                     .bg(preview.background)
                     .border(1)
                     .border_color(preview.border);
    for (frame::Hsla colour : code_themes::swatches(entry, preview)) {
      strip = std::move(strip).child(frame::div().w(frame::px(8)).h(frame::px(8)).rounded(9999).bg(colour));
    }
    auto row = frame::div()
                   .id(frame::ElementId(frame::SharedString("code-theme-" + mode + "-" + std::string(entry.id))))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(frame::px(8))
                   .h(frame::px(28))
                   .flex_none()
                   .px(frame::px(8))
                   .rounded(6)
                   .cursor_pointer()
                   .hover([bg = theme.row_hover](frame::StyleRefinement s) { return std::move(s).bg(bg); })
                   .on_click(cx.listener([i](CodeThemeList& self, const frame::ClickEvent&, frame::Window& w, Cx& c) {
                     // Takes the focus so that the arrow keys work right after a click. The
                     // captured `i` is the row's position in themes_of, which select looks up
                     // again in the same order.
                     self.focus_.focus(w);
                     self.select(i, c);
                   }))
                   .child(frame::div().w(frame::px(16)).flex_none().child(zorv_ui::components::Icon(
                       zorv_ui::IconName::Check, 16, selected ? theme.accent : frame::Hsla{0, 0, 0, 0})))
                   .child(frame::div().flex_1().min_w(frame::px(0)).truncate().child(frame::text(std::string(entry.name))))
                   .child(std::move(strip));
    if (selected) row = std::move(row).bg(theme.row_selected);
    list = std::move(list).child(std::move(row));
  }

  // As tall as the list, so the two stand level. Sample text that does not fit is cut off, not
  // scrolled.
  auto box = frame::div()
                 .w_full()
                 .h(frame::px(312))
                 .overflow_hidden()
                 .p(frame::px(12))
                 .rounded(12)
                 .bg(preview.background)
                 .border(1)
                 .border_color(preview.border)
                 .font_family("Geist Mono")
                 .text_size(frame::px(12))
                 .flex()
                 .flex_col();
  const auto& spans = code_themes::sample_spans();
  std::string_view rest = code_themes::kSample;
  // Splits at line feeds and draws the last piece before leaving: "a\nb" gives "a", then "b" with
  // no line feed found. The break has to come before remove_prefix, because npos + 1 wraps to 0
  // and the loop would draw the same piece for ever.
  for (size_t line = 0;; ++line) {
    size_t end = rest.find('\n');
    std::string_view text = rest.substr(0, end);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    // Lines count from 0 for the spans and from 1 for the number shown beside them.
    auto styled = code_lines::styled_line(text, spans.line(line), code);
    box = std::move(box).child(frame::div()
                                   .flex()
                                   .flex_row()
                                   .gap(frame::px(12))
                                   .child(frame::div()
                                              .w(frame::px(20))
                                              .flex_none()
                                              .text_color(code.text_faint)
                                              .child(frame::text(std::to_string(line + 1))))
                                   .child(frame::div()
                                              .whitespace_nowrap()
                                              .text_color(code.syntax[0])
                                              .child(code_lines::styled_line_element(std::move(styled)))));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }

  // The sample takes the width left beside the fixed list. Its minimum width of zero lets it
  // become narrower than its longest unwrapped line, which would otherwise push the row wider.
  return frame::into_element(
      frame::div()
          .w_full()
          .flex()
          .flex_col()
          .gap(frame::px(8))
          .child(frame::div()
                     .text_size(frame::px(12))
                     .font_weight(frame::FontWeight::Semibold)
                     .text_color(theme.text_muted)
                     .child(frame::text(frame::SharedString(std::string(mode_ == CodeThemeMode::Dark ? "In dark mode" : "In light mode")))))
          .child(frame::div()
                     .flex()
                     .flex_row()
                     .items_start()
                     .gap(frame::px(16))
                     .child(std::move(list))
                     .child(frame::div().flex_grow(1).flex_shrink(1).flex_basis(frame::px(0)).min_w(frame::px(0)).child(
                         std::move(box)))));
}

}  // namespace zorv_app::settings
