/*
 * Draws the pane for one open file's diff and turns the user's scrolling, clicks and key actions
 * into changes of its own scroll state or requests to the inspection. Each render asks
 * content_state what to show, then builds a header where the mode has one, and below it either the
 * virtual list of rows or a message. The inspection's notifications go through inspection_changed,
 * which resets the scroll state when another file opens. Unified and split rows are numbered
 * differently, so a row number means something only together with arrangement_.
 */
#include "zorv_app/diff/pane.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/file_view/file_view.h"
#include "zorv_app/layout/layout.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::diff {
namespace {

using zorv_ui::components::Icon;
using zorv_ui::components::controls::SegmentedControl;
using zorv_ui::components::surfaces::EmptyState;
using zorv_ui::theme::Theme;

const std::vector<uint32_t>& hunks_of(const TextDiff& text, DiffArrangement arrangement) {
  return arrangement == DiffArrangement::Split ? text.split_hunks : text.hunks;
}


}  // namespace

// The minus is U+2212 rather than a hyphen. Both counters are shown even when a count is zero.
frame::Div line_counts(uint32_t added, uint32_t removed, const Theme& theme) {
  return frame::h_flex()
      .flex_none()
      .gap(frame::px(8))
      .font_family("Geist Mono")
      .text_size(frame::px(12))
      .child(frame::div().text_color(theme.success).child(frame::text(frame::SharedString(fmt::format("+{}", added)))))
      .child(frame::div().text_color(theme.danger).child(
          frame::text(frame::SharedString(fmt::format("\u2212{}", removed)))));
}

// A box of the framework's text system may answer nothing for a font it lacks: 7.2 then.
float measure_digit_width(frame::App& app) {
  // Font size 12 is fixed here. The result is multiplied by a column count in max_offset, which
  // holds because the code font gives each character the same width.
  auto& text = app.text_system();
  const frame::FontId font = text.font_id(frame::Font(frame::SharedString("Geist Mono")));
  const auto glyph = text.glyph_for_char(font, U'0');
  if (!glyph) return 7.2f;
  const float width = text.advance(font, 12, *glyph);
  // A zero advance would make max_offset treat every line as having no width, so it counts as
  // unmeasured too.
  return width > 0 ? width : 7.2f;
}

// The hover colour is computed while the button is built and captured by value, so the closure
// keeps no reference to the theme.
frame::Div step_button(frame::ElementId id, zorv_ui::IconName icon, const Theme& theme) {
  return frame::div()
      .id(std::move(id))
      .flex()
      .flex_none()
      .items_center()
      .justify_center()
      .w(frame::px(28))
      .h(frame::px(28))
      .rounded(6)
      .bg(theme.control)
      .border(1)
      .border_color(theme.border_medium)
      .hover([bg = zorv_ui::theme::over(theme.hover, theme.control)](frame::StyleRefinement s) { return std::move(s).bg(bg); })
      .child(Icon(icon, 15, theme.control_text));
}

// The pane is built inside the entity's callback because its constructor needs the Cx to get a
// focus handle and to observe the inspection.
frame::Entity<DiffPane> DiffPane::create(frame::App& app, frame::Entity<Inspection> inspection) {
  return app.new_entity<DiffPane>([&](Cx& cx) { return DiffPane(std::move(inspection), cx); });
}

DiffPane::DiffPane(frame::Entity<Inspection> inspection, Cx& cx)
    : inspection_(std::move(inspection)), focus_(cx.focus_handle()) {
  // The subscription is kept in a member so that it lives as long as the pane. As the last member
  // declared, it is also the first destroyed, before the state its callback touches.
  inspection_observer_ =
      cx.observe(inspection_, [](DiffPane& self, const auto&, Cx& pcx) { self.inspection_changed(pcx); });
}

// Null when no file is open or its diff has not arrived, and otherwise whatever text_diff answers
// for the result. The pointer refers to data held through the inspection, so callers use it at
// once and do not store it.
const TextDiff* DiffPane::open_text(frame::App& app) const {
  const selected_commit::OpenFileDiff* open = inspection_.read(app).open();
  if (!open || !open->diff) return nullptr;
  return selected_commit::text_diff(*open->diff);
}

void DiffPane::inspection_changed(Cx& cx) {
  const selected_commit::OpenFileDiff* open = inspection_.read(cx.app()).open();
  // The generation tells a newly opened file from news about the same one. When highlights arrive
  // for a file already seen, this branch is skipped and the reader's scroll position stays. An
  // empty seen_file_ differs from every generation, so the first file always enters here.
  if (open && open->generation != seen_file_) {
    seen_file_ = open->generation;
    widest_.reset();
    offset_ = 0;
    // A pending offset replaces the jump to the top once, then is cleared so that the following
    // file starts at row 0.
    if (pending_offset_) {
      list_.scroll_to_offset(*pending_offset_);
      pending_offset_.reset();
    } else {
      list_.scroll_to_row(0);
    }
    // content_state shows no loading message before kLoadingDelay has passed, and a slow load may
    // send no notification meanwhile. This timer asks for the one redraw that lets the message
    // appear. Storing the task replaces the previous file's timer, and the weak handle lets the
    // pane go away during the wait.
    loading_timer_ = cx.spawn([](frame::WeakEntity<DiffPane> weak, frame::AsyncApp app) -> frame::Task<void> {
      co_await app.timer(kLoadingDelay);
      (void)weak.update(app, [](DiffPane&, Cx& pcx) { pcx.notify(); });
    });
  } else if (!open && seen_file_) {
    // Forgetting the generation makes the next file opened count as new. A pending offset is left
    // alone here, since it waits for that next file.
    seen_file_.reset();
    widest_.reset();
    offset_ = 0;
    list_.scroll_to_row(0);
  }
  // The diff, its highlights and a file closed all arrive through the inspection.
  cx.notify();
}

// Switches between unified and split rows while keeping the reader at the same hunk. Above the
// first hunk, or with no text diff, there is no target and the list is not scrolled.
void DiffPane::set_arrangement(DiffArrangement arrangement, Cx& cx) {
  if (arrangement == arrangement_) return;
  std::optional<uint32_t> target;
  if (const TextDiff* text = open_text(cx.app()))
    target = same_hunk_row(hunks_of(*text, arrangement_), hunks_of(*text, arrangement), list_.first_visible_row());
  // The target had to be found before this assignment, because first_visible_row still counts in
  // the old arrangement's rows. The scroll comes after it, as the target is a row of the new
  // arrangement.
  arrangement_ = arrangement;
  if (target) list_.scroll_to_row(*target);
  cx.notify();
}

// Moves to the nearest hunk start strictly before or after the first visible row. There is no
// wrapping: past the last hunk or before the first, the request does nothing.
void DiffPane::step_change(bool forward, Cx& cx) {
  const TextDiff* text = open_text(cx.app());
  if (!text) return;
  auto target = step_target(hunks_of(*text, arrangement_), list_.first_visible_row(), forward);
  if (!target) return;
  list_.scroll_to_row(*target);
  cx.notify();
}

void DiffPane::scroll_horizontally(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx) {
  // A wheel may report lines instead of pixels, so the window's line height is passed for the
  // conversion. A purely vertical movement ends at the next line.
  const float d = event.delta.in_pixels(window.line_height()).x;
  if (d == 0) return;
  // Measuring walks the rows of the diff, so it waits for the first sideways scroll and the result
  // is kept. inspection_changed clears it when another file opens.
  if (!widest_) {
    const TextDiff* text = open_text(cx.app());
    widest_ = text ? widest_columns(*text) : 0;
  }
  const float fraction = split_fraction(layout::Shared::current(cx.app()).size(layout::LayoutSlot::Diff));
  const TextDiff* shown = open_text(cx.app());
  // Uses the same number width as the rows in rows_area, taken from the longer side, so the scroll
  // limit matches the space the text really has.
  const float numbers = shown ? code_lines::number_width(cx.app().text_system(),
                                                         std::max(shown->old.line_count(), shown->new_.line_count()))
                              : code_lines::kLineNumberWidth;
  const float m = max_offset(*widest_, digit_width_, list_.viewport_size().width, arrangement_, fraction, numbers);
  // A positive delta moves back towards the line start. With an offset of 30, a limit of 60 and a
  // delta of -50, the sum of 80 is cut to 60; a delta of 50 gives -20, which becomes 0.
  const float next = std::clamp(offset_ - d, 0.0f, m);
  if (next == offset_) return;
  offset_ = next;
  cx.notify();
}

frame::Elements DiffPane::toolbar_items(Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  auto weak = cx.weak_entity();
  frame::Elements out;
  // The cast selects the segment, so the values of DiffArrangement must follow the order of the
  // labels: Unified 0, Split 1. The select callback relies on the same order.
  out.push_back(frame::into_element(frame::div().flex_none().child(
      SegmentedControl("arrangement", {"Unified", "Split"}, static_cast<size_t>(arrangement_))
          .on_select([weak](size_t index, frame::Window&, frame::App& app) {
            (void)weak.update(app, [&](DiffPane& self, Cx& pcx) {
              self.set_arrangement(index == 1 ? DiffArrangement::Split : DiffArrangement::Unified, pcx);
            });
          }))));
  out.push_back(frame::into_element(
      step_button("previous-change", zorv_ui::IconName::ChevronUp, theme)
          .on_click(cx.listener([](DiffPane& self, const frame::ClickEvent&, frame::Window&, Cx& pcx) {
            self.step_change(false, pcx);
          }))));
  out.push_back(frame::into_element(
      step_button("next-change", zorv_ui::IconName::ChevronDown, theme)
          .on_click(cx.listener([](DiffPane& self, const frame::ClickEvent&, frame::Window&, Cx& pcx) {
            self.step_change(true, pcx);
          }))));
  return out;
}

frame::AnyElement DiffPane::header(const selected_commit::OpenFileDiff& open, frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const auto& file = open.file;
  // Both conditions are needed: the old path is dereferenced below, and a path on its own does not
  // make the change a rename.
  const bool renamed = file.kind == zorv_git::diff::ChangeKind::Renamed && file.old_path;
  auto title = frame::h_flex()
                   .flex_shrink(1)
                   .min_w(frame::px(0))
                   .gap(frame::px(8))
                   .child(file_view::path_label(file.path, renamed ? std::optional<std::string_view>(*file.old_path)
                                                                   : std::nullopt,
                                                theme));
  if (auto counts = header_counts(open)) title = std::move(title).child(line_counts(counts->first, counts->second, theme));

  file_view::FileViewHeader bar;
  bar.title = frame::into_element(std::move(title));
  bar.actions = toolbar_items(cx);
  if (header_mode_ == DiffHeaderMode::Full) {
    // Without an explore_alive_ callback the explore view counts as absent, and explore_choice
    // then offers no modes.
    const bool alive = explore_alive_ && explore_alive_(cx.app());
    if (auto choice = explore_choice(inspection_.read(cx.app()), alive)) {
      file_view::FileViewModes modes;
      if (!choice->history) modes.disabled.push_back(file_view::FileViewMode::History);
      if (!choice->blame) modes.disabled.push_back(file_view::FileViewMode::Blame);
      // History and Blame open in the explore view; choosing Diff changes nothing.
      modes.select = std::make_shared<const std::function<void(size_t, frame::Window&, frame::App&)>>(
          [weak = cx.weak_entity()](size_t index, frame::Window&, frame::App& app) {
            // Everything is read again at the click, since the pane may be gone or another file
            // open by then. The index is passed on as the mode number, so it must stay 1 for
            // History and 2 for Blame.
            auto strong = weak.upgrade();
            if (!strong || index == 0) return;
            const DiffPane& self = strong->read(app);
            const Inspection& inspection = self.inspection_.read(app);
            if (!self.explore_open_ || !inspection.subject() || !inspection.open()) return;
            self.explore_open_(static_cast<uint8_t>(index), inspection.subject()->id, inspection.open()->file.path, app);
          });
      bar.modes = std::move(modes);
    }
    bar.closable = true;
  }
  (void)window;
  return frame::into_element(file_view::mode_bar(std::move(bar), cx.app()));
}

// Builds the virtual list, its scroll and drag handlers and, in split view, the divider. The row
// callback holds shared handles to the diff and highlights, not the text reference passed in.
frame::AnyElement DiffPane::rows_area(const selected_commit::OpenFileDiff& open, const TextDiff& text,
                                      frame::Window& window, Cx& cx) {
  const float fraction = split_fraction(layout::Shared::current(cx.app()).size(layout::LayoutSlot::Diff));
  const bool split = arrangement_ == DiffArrangement::Split;
  const size_t count = split ? text.split_rows.size() : text.rows.size();
  auto weak = cx.weak_entity();
  auto diff = open.diff;  // held for the rows built this frame
  auto old_highlights = open.old_highlights;
  auto new_highlights = open.new_highlights;
  auto list = zorv_ui::components::virtual_list::virtual_list(
                  "rows", list_, count, code_lines::kRowHeight,
                  [weak, diff, old_highlights, new_highlights, split, fraction, inspection = inspection_](
                      frame::RowRange range, frame::Window&, frame::App& app) {
                    frame::Elements out;
                    const TextDiff* text = selected_commit::text_diff(*diff);
                    const auto strong = weak.upgrade();
                    if (!text || !strong) return out;
                    const size_t n = split ? text->split_rows.size() : text->rows.size();
                    // The range comes from the list, so it is checked against the held diff before
                    // any row is indexed; a bad range yields no rows.
                    if (range.end > n || range.end < range.start) return out;
                    const Theme& theme = Theme::global(app);
                    code_lines::RowContext rcx;
                    rcx.old_text = &text->old;
                    rcx.new_text = &text->new_;
                    rcx.old_highlights = old_highlights.get();
                    rcx.new_highlights = new_highlights.get();
                    rcx.theme = &theme;
                    rcx.code = theme.code_colors();
                    // The offset is read when rows are built, while split and fraction are the
                    // values captured at render.
                    rcx.offset = strong->read(app).horizontal_offset();
                    rcx.number_width = code_lines::number_width(
                        app.text_system(), std::max(text->old.line_count(), text->new_.line_count()));
                    rcx.split_fraction = fraction;
                    for (size_t r = range.start; r < range.end; ++r)
                      out.push_back(split ? code_lines::split_row(text->split_rows[r], rcx)
                                          : code_lines::diff_row(text->rows[r], rcx));
                    inspection.update(app, [&](Inspection& i, Inspection::Cx&) { i.note_rows_built(app); });
                    return out;
                  })
                  .flex_1()
                  .w_full();
  auto area = file_view::rows_area("diff-rows")
                  .relative()
                  .on_scroll_wheel(cx.listener([](DiffPane& self, const frame::ScrollWheelEvent& e, frame::Window& w,
                                                  Cx& pcx) { self.scroll_horizontally(e, w, pcx); }))
                  .on_drag_move<layout::SlotDrag>(
                      [](const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&, frame::App& app) {
                        // Drags of other layout slots also arrive here and are ignored. A width of
                        // zero would break the division below.
                        if (e.payload.slot != layout::LayoutSlot::Diff || e.bounds.size.width <= 0) return;
                        // The pointer's place within the area becomes the fraction: with the left
                        // edge at 100, a width of 800 and the pointer at 340, it is 0.3.
                        const float f = (e.event.position.x - e.bounds.left()) / e.bounds.size.width;
                        layout::Shared::set_fraction(layout::LayoutSlot::Diff, f, layout::kFractionMargin, app);
                      })
                  .child(std::move(list));
  const float width = list_.viewport_size().width;
  // The divider is placed from the list's measured width, so it is left out until there is one. It
  // starts 4 px left of the boundary: at 0.3 of 1000 px, that is 296.
  if (split && width > 0) {
    area = std::move(area).child(layout::split(layout::LayoutSlot::Diff, true, window, cx.app())
                                     .absolute()
                                     .top(frame::px(0))
                                     .bottom(frame::px(0))
                                     .left(frame::px(fraction * width - 4)));
  }
  return frame::into_element(std::move(area));
}

frame::AnyElement DiffPane::render(frame::Window& window, Cx& cx) {
  // Refreshed at each render and kept, because scroll events between renders use it for their
  // limit.
  digit_width_ = measure_digit_width(cx.app());
  const Theme& theme = Theme::global(cx.app());
  auto root =
      frame::div()
          .id("diff")
          .key_context("Diff")
          .track_focus(focus_)
          .flex()
          .flex_col()
          .flex_1()
          .min_w(frame::px(0))
          .bg(theme.background)
          .on_action<commands::diff::NextChange>(
              cx.listener([](DiffPane& self, const auto&, frame::Window&, Cx& pcx) { self.step_change(true, pcx); }))
          .on_action<commands::diff::PreviousChange>(
              cx.listener([](DiffPane& self, const auto&, frame::Window&, Cx& pcx) { self.step_change(false, pcx); }));
  // In Bare mode the pane neither draws a header nor handles Close. Stepping between files is
  // narrower still and needs Full.
  if (header_mode_ != DiffHeaderMode::Bare) {
    root = std::move(root).on_action<commands::diff::Close>(
        cx.listener([](DiffPane& self, const auto&, frame::Window&, Cx& pcx) {
          self.inspection_.update(pcx.app(), [](Inspection& i, Inspection::Cx& icx) { i.close_file(icx); });
        }));
  }
  if (header_mode_ == DiffHeaderMode::Full) {
    auto step_file = [](bool forward) {
      return [forward](DiffPane& self, const auto&, frame::Window&, Cx& pcx) {
        const bool opened = self.inspection_.update(
            pcx.app(), [&](Inspection& i, Inspection::Cx& icx) { return i.step_file(forward, icx); });
        // When the inspection opened no other file, the current one keeps its scroll position.
        if (!opened) return;
        self.list_.scroll_to_row(0);
        pcx.notify();
      };
    };
    root = std::move(root)
               .on_action<commands::diff::NextFile>(cx.listener(step_file(true)))
               .on_action<commands::diff::PreviousFile>(cx.listener(step_file(false)));
  }

  const selected_commit::OpenFileDiff* open = inspection_.read(cx.app()).open();
  // With no file open the root is still returned, so focus and the action handlers stay in place.
  if (!open) return frame::into_element(std::move(root));

  std::optional<frame::Duration> since_open;
  const frame::Instant now = cx.app().clock().now();
  // If the clock reads earlier than the opening time, the elapsed time stays empty, and
  // content_state treats that as still within the delay.
  if (now >= open->opened_at) since_open = now - open->opened_at;
  const ContentState state = content_state(*open, since_open, arrangement_);

  if (header_mode_ != DiffHeaderMode::Bare) root = std::move(root).child(header(*open, window, cx));
  if (state.content == Content::Rows) {
    // The dereference relies on content_state, which answers Rows only for a diff whose outcome
    // holds text.
    root = std::move(root).child(rows_area(*open, *selected_commit::text_diff(*open->diff), window, cx));
  } else {
    EmptyState empty{frame::SharedString(state.title)};
    if (!state.detail.empty()) empty = std::move(empty).detail(frame::SharedString(state.detail));
    if (state.file_icon) empty = std::move(empty).icon(zorv_ui::IconName::File);
    root = std::move(root).child(file_view::body().child(std::move(empty)));
  }
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::diff
