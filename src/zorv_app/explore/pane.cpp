/*
 * Builds the element tree of the explore view, which shows one of three things: a path's history,
 * a file's blame or a comparison of two revisions. Explore::render sets up the focusable root and
 * hands it to the layout function of the current mode, which adds a header bar and then a body.
 * Each body depends on a result that may be absent, failed or loaded, and the header is added
 * before that is checked, so it shows in every state. The long lists are virtual: a layout gives
 * only a row count and a row height, and the *_rows functions build the requested range later.
 * Those functions and the click handlers hold weak handles and read the view's state afresh,
 * because it can change between layout and call.
 */
#include "zorv_app/explore/pane.h"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <memory>

#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/dates/dates.h"
#include "zorv_app/details_panel/commit_details.h"
#include "zorv_app/details_panel/details_model.h"
#include "zorv_app/layout/layout.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/file_row.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::explore {
namespace {

using zorv_ui::components::controls::SegmentedControl;
using zorv_ui::components::surfaces::EmptyState;
using zorv_ui::theme::Theme;

// The zero minimum width lets the box shrink below the width of its content, so a long path gives
// way instead of pushing the header wider.
frame::Div header_box() { return frame::h_flex().items_center().gap(frame::px(8)).min_w(frame::px(0)); }

// A quieter text of a header: 11 px in the faint colour.
frame::Div secondary(std::string text, const Theme& theme) {
  return file_view::muted_label(frame::SharedString(std::move(text)), theme)
      .text_size(frame::px(11))
      .text_color(theme.text_faint);
}

// Fills the space under the header while there is no result to show, with no message, so a load in
// progress does not look like an empty answer.
frame::AnyElement empty_body() { return frame::into_element(frame::div().flex_1().flex_basis(frame::px(0))); }

// Both strings are taken by value and moved into the element. Without a detail the state has its
// title only, as with "No commits".
frame::AnyElement empty_body_with(frame::SharedString title, std::optional<frame::SharedString> detail) {
  EmptyState state(std::move(title));
  if (detail) state = std::move(state).detail(std::move(*detail));
  return frame::into_element(file_view::body().child(std::move(state)));
}

// The diff of the view's own open file, or `empty` in the remaining width.
frame::AnyElement diff_or_empty(const Explore& view, frame::SharedString empty, frame::App& app) {
  // The inspection decides, not the diff pane: the pane is placed only while a file is open there.
  // Otherwise a message fills the same flexible space, so the list column beside it keeps its
  // width.
  if (view.inspection().read(app).open()) return frame::into_element(view.diff());
  return frame::into_element(frame::div()
                                 .flex()
                                 .flex_col()
                                 .flex_1()
                                 .flex_basis(frame::px(0))
                                 .min_w(frame::px(0))
                                 .child(EmptyState(std::move(empty))));
}

// The column does not flex, so its width comes wholly from list_column_width. split_view places
// its splitter by the same call, and the two must be given the same window width and layout to
// stay aligned.
frame::Div list_column(float window_width, const Theme& theme, frame::App& app) {
  const float width = list_column_width(window_width, layout::Shared::current(app));
  return frame::div().flex().flex_col().flex_none().w(frame::px(width)).h_full().border_r(1).border_r_color(theme.border);
}

// The list column beside the diff side, with the "lists" splitter between them.
frame::AnyElement split_view(frame::Div column, frame::AnyElement diff_side, frame::Window& window, frame::App& app) {
  // Computed again as in list_column, so that the splitter lands on the column's right border. It
  // is placed 4 px to the left of that edge: for a width of 320 it starts at 316. It is absolute
  // inside the relative outer box, and comes after both children so that it lies over them.
  const float width = list_column_width(window.viewport_size().width, layout::Shared::current(app));
  return frame::into_element(
      frame::div()
          .flex()
          .relative()
          .flex_1()
          .flex_basis(frame::px(0))
          .min_h(frame::px(0))
          .on_drag_move<layout::SlotDrag>([](const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&, frame::App& a) {
            // Splitters of different slots share the SlotDrag type, so a drag of another one, such
            // as the splitter inside the comparison's column, can arrive here too. Without this
            // test it would resize the list column.
            if (e.payload.slot != layout::LayoutSlot::Lists) return;
            // The pointer's window position becomes a width by subtracting the box's left edge.
            // With a box starting at 200 and 1000 wide, a pointer at 520 gives a width of 320,
            // passed along with 1000 - 240 = 760 as the bound that keeps room for the diff side.
            layout::Shared::resize_slot(layout::LayoutSlot::Lists, e.event.position.x - e.bounds.left(),
                                        e.bounds.size.width - 240, a);
          })
          .child(std::move(column))
          .child(std::move(diff_side))
          .child(layout::split(layout::LayoutSlot::Lists, false, window, app)
                     .absolute()
                     .top(frame::px(0))
                     .bottom(frame::px(0))
                     .left(frame::px(width - 4))));
}

// Takes the header by value and returns it with the mode switch filled in, so callers must move
// theirs in and use the result. Only the history and blame layouts call it; a comparison has no
// such switch.
file_view::FileViewHeader mode_choice(file_view::FileViewHeader header, file_view::FileViewMode current,
                                      std::vector<file_view::FileViewMode> disabled, Explore::Cx& cx) {
  file_view::FileViewModes modes;
  modes.current = current;
  modes.disabled = std::move(disabled);
  // The callback can be kept by the header longer than this call, so it holds a weak handle. If
  // the view is gone by the time a mode is picked, the update does nothing and its result is
  // dropped on purpose. The index is passed to choose_mode as a number.
  modes.select = std::make_shared<const std::function<void(size_t, frame::Window&, frame::App&)>>(
      [weak = cx.weak_entity()](size_t index, frame::Window&, frame::App& app) {
        (void)weak.update(app, [&](Explore& e, Explore::Cx& ecx) { e.choose_mode(static_cast<uint8_t>(index), ecx); });
      });
  header.modes = std::move(modes);
  return header;
}

// Returns a pointer borrowed from the loaded history, or null when there is nothing to point at.
// It must not be kept beyond the current layout, since a new result can replace the entries.
const PathCommit* selected_revision(const ExploreHistory& h) {
  const PathHistory* loaded = loaded_history(h.result.get());
  // The order matters: the history must be known to be loaded before its entries are counted, and
  // the selection must be set before it is read. An index past the end counts as no selection:
  // with 3 entries, 2 is the last valid one and 3 gives null.
  if (!loaded || !h.selected || *h.selected >= loaded->entries.size()) return nullptr;
  return loaded->entries[*h.selected].get();
}

// Needs view.history() to be set, since it is dereferenced without a test; render makes that
// check. The root is changed in place, by moving it out, adding a child and assigning it back.
void history_layout(frame::Div& root, const Explore& view, frame::Window& window, Explore::Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const ExploreHistory& h = *view.history();
  const PathCommit* selected = selected_revision(h);
  // A revision records its own path, which can differ from the path the history was asked for, for
  // example across a rename. The title follows the selected revision and falls back to the
  // history's path.
  const std::string& path = selected ? selected->change.path : h.path;
  auto title = header_box()
                   .child(file_view::path_label(path, std::nullopt, theme))
                   .child(secondary(history_subtitle(h.result.get()), theme));
  std::vector<file_view::FileViewMode> disabled;
  // A commit that deleted the file has no content of it to blame, so that mode is barred while
  // such a revision is selected.
  if (selected && selected->change.kind == zorv_git::diff::ChangeKind::Deleted)
    disabled.push_back(file_view::FileViewMode::Blame);
  file_view::FileViewHeader header;
  header.title = frame::into_element(std::move(title));
  header.closable = true;
  // The diff's counts and toolbar belong to an open file, so without one the header has only its
  // title, close control and mode switch. The counts are pushed first and thus stand before the
  // toolbar items.
  if (const auto* open = view.inspection().read(cx.app()).open()) {
    if (auto counts = diff::header_counts(*open)) header.actions.push_back(frame::into_element(diff::line_counts(counts->first, counts->second, theme)));
    // toolbar_items needs the diff pane's own context, so it has to run inside an update of that
    // entity even though this is only layout.
    for (auto& item : view.diff().update(cx.app(), [&](diff::DiffPane& d, diff::DiffPane::Cx& dcx) { return d.toolbar_items(dcx); }))
      header.actions.push_back(std::move(item));
  }
  header = mode_choice(std::move(header), file_view::FileViewMode::History, std::move(disabled), cx);
  root = std::move(root).child(file_view::mode_bar(std::move(header), cx.app()));

  // There are two levels of absence, a missing state pointer and a state that holds nothing yet,
  // and both mean that no result has come. They must be ruled out in this order before the outcome
  // is read.
  const PathHistoryState* state = h.result.get();
  if (!state || !*state) {
    root = std::move(root).child(empty_body());
    return;
  }
  // The outcome holds either a history or an error. This return is what makes the dereference of
  // the outcome below valid.
  if (!(*state)->outcome) {
    root = std::move(root).child(empty_body_with("Could not read the file's history",
                                                 frame::SharedString((*state)->outcome.error().message())));
    return;
  }
  const PathHistory& loaded = *(*state)->outcome;
  // An empty list proves that there are no commits only once the history is complete. While it is
  // still incomplete, zero entries lead on to an empty list rather than to a message that later
  // entries would contradict.
  if (loaded.complete && loaded.entries.empty()) {
    root = std::move(root).child(empty_body_with("No commits", std::nullopt));
    return;
  }
  auto entity = cx.entity();
  // The count is fixed at layout, while rows are built on request, so revision_rows checks the
  // range against the entries again. The height must be the one list_row gives its rows, because
  // the list works out positions from it.
  auto list = zorv_ui::components::virtual_list::virtual_list(
                  "revisions", h.list, loaded.entries.size(), kCommitRowHeight,
                  [weak = entity.downgrade()](frame::RowRange range, frame::Window&, frame::App& app) {
                    // The list may ask for rows when the view has already been dropped; it then
                    // gets none. The strong handle lives only for the call.
                    auto strong = weak.upgrade();
                    if (!strong) return frame::Elements{};
                    return revision_rows(*strong, range, app);
                  })
                  .flex_1()
                  .flex_basis(frame::px(0));
  auto column = list_column(window.viewport_size().width, theme, cx.app())
                    .child(frame::div().flex().flex_col().flex_1().min_h(frame::px(0)).p(frame::px(8)).child(std::move(list)));
  root = std::move(root).child(
      split_view(std::move(column), diff_or_empty(view, "No commit selected", cx.app()), window, cx.app()));
}

// Needs view.blame() to be set, as render ensures. Unlike the other two layouts it has no list
// column or diff side: the rows take the whole width, and the splitter divides the commit gutter
// from the code inside them.
void blame_layout(frame::Div& root, const Explore& view, frame::Window& window, Explore::Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const ExploreBlame& b = *view.blame();
  auto title = header_box()
                   .child(file_view::path_label(b.path, std::nullopt, theme))
                   .child(secondary("at", theme))
                   .child(frame::div()
                              .flex_none()
                              .font_family("Geist Mono")
                              .text_size(frame::px(12))
                              .text_color(theme.text_faint)
                              .child(frame::text(repo::short_id(b.commit))))
                   .child(secondary(blame_progress(b.result.get()), theme));
  file_view::FileViewHeader header;
  header.title = frame::into_element(std::move(title));
  header.closable = true;
  header = mode_choice(std::move(header), file_view::FileViewMode::Blame, {}, cx);
  root = std::move(root).child(file_view::mode_bar(std::move(header), cx.app()));

  const BlameState* state = b.result.get();
  // As in history_layout, no result yet means a blank body. The title already carries
  // blame_progress, so the wait is reported there.
  if (!state || !*state) {
    root = std::move(root).child(empty_body());
    return;
  }
  if (!(*state)->outcome) {
    root = std::move(root).child(
        blame_message("Could not blame the file", frame::SharedString((*state)->outcome.error().message())));
    return;
  }
  const BlameResult& loaded = *(*state)->outcome;
  // A result without text counts as zero lines, so it takes the same branch as a file that really
  // is empty. Beyond that branch there is at least one row.
  const size_t lines = loaded.text ? loaded.text->line_count() : 0;
  if (lines == 0) {
    root = std::move(root).child(blame_message("An empty file", "There are no lines to blame."));
    return;
  }
  // blame_rows derives the gutter from the same slot size in the same way. Both must stay in step,
  // or the splitter would no longer sit on the border drawn by each row. It is placed 4 px left of
  // it: a gutter of 220 puts it at 216.
  const float gutter = gutter_width(layout::Shared::current(cx.app()).size(layout::LayoutSlot::BlameCommit));
  // One row for each line of the file, all of kBlameRowHeight, so a code line must never wrap;
  // blame_rows forbids that with nowrap.
  auto list = zorv_ui::components::virtual_list::virtual_list(
                  "blamed-lines", b.list, lines, kBlameRowHeight,
                  [weak = cx.entity().downgrade()](frame::RowRange range, frame::Window&, frame::App& app) {
                    auto strong = weak.upgrade();
                    if (!strong) return frame::Elements{};
                    return blame_rows(*strong, range, app);
                  })
                  .flex_1()
                  .flex_basis(frame::px(0));
  root = std::move(root).child(
      file_view::rows_area("blame-rows")
          .relative()
          .on_scroll_wheel(cx.listener([](Explore& self, const frame::ScrollWheelEvent& e, frame::Window& w, Explore::Cx& ecx) {
            // Only the horizontal part of the wheel movement is used here. It moves one offset
            // shared by all rows, so the code shifts as a block. The line height turns movement
            // given in lines into pixels, and the digit width is measured anew for each event.
            self.scroll_blame_text(e.delta.in_pixels(w.line_height()).x, diff::measure_digit_width(ecx.app()), ecx);
          }))
          .on_drag_move<layout::SlotDrag>([](const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&, frame::App& a) {
            // Drags of other slots carry the same payload type and must not change the gutter.
            if (e.payload.slot != layout::LayoutSlot::BlameCommit) return;
            // The gutter starts at the left edge of the area, so the pointer's distance from that
            // edge is its new width. The bound leaves 120 px for the numbers and code: in an area
            // 900 wide it is 780.
            layout::Shared::resize_slot(layout::LayoutSlot::BlameCommit, e.event.position.x - e.bounds.left(),
                                        e.bounds.size.width - 120, a);
          })
          .child(std::move(list))
          .child(layout::split(layout::LayoutSlot::BlameCommit, false, window, cx.app())
                     .absolute()
                     .top(frame::px(0))
                     .bottom(frame::px(0))
                     .left(frame::px(gutter - 4))));
}

// Needs view.compare() to be set, as render ensures. The column on the left stacks the changed
// files above the commits, and the diff of the open file stands on the right.
void compare_layout(frame::Div& root, const Explore& view, frame::Window& window, Explore::Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const ExploreCompare& c = *view.compare();
  // Can be null here, because the header is built before the result is examined. The title
  // therefore tests it, and the body dereferences it only after the two early returns.
  const Comparison* loaded = loaded_comparison(c.result.get());
  // The right revision is named first, then the left. revision_name does not shrink its labels, so
  // the box clips whatever does not fit.
  auto title = header_box()
                   .overflow_hidden()
                   .child(revision_name(frame::SharedString(c.right.label)))
                   .child(file_view::muted_label("vs", theme))
                   .child(revision_name(frame::SharedString(c.left.label)));
  // Without a merge base there is no common ancestor to measure from, and the title says so.
  // Nothing is said before the comparison is loaded, since that is not yet known.
  if (loaded && !loaded->merge_base) title = std::move(title).child(secondary("no shared history", theme));
  file_view::FileViewHeader header;
  header.title = frame::into_element(std::move(title));
  header.closable = true;
  // The order of the labels fixes the meaning of the index: 0 is "Since they split" and 1 is
  // "Directly". The shown segment and set_compare_directly both rely on it, so the labels cannot
  // be swapped alone.
  header.actions.push_back(frame::into_element(frame::div().flex_none().child(
      SegmentedControl("compare-mode", {"Since they split", "Directly"}, c.directly ? 1 : 0)
          .on_select([weak = cx.weak_entity()](size_t index, frame::Window&, frame::App& app) {
            (void)weak.update(app, [&](Explore& e, Explore::Cx& ecx) { e.set_compare_directly(index, ecx); });
          }))));
  root = std::move(root).child(file_view::mode_bar(std::move(header), cx.app()));

  const CompareState* state = c.result.get();
  if (!state || !*state) {
    root = std::move(root).child(empty_body());
    return;
  }
  if (!(*state)->outcome) {
    root = std::move(root).child(
        empty_body_with("Could not compare the two", frame::SharedString((*state)->outcome.error().message())));
    return;
  }
  // The sections turn the commits into one flat run of rows, headers included.
  // compared_commit_rows builds them again from the same three inputs, which keeps the count given
  // to the list in agreement with the rows it gets.
  const auto sections = commit_sections(c.left, c.right, *loaded);
  auto entity = cx.entity();
  auto commits = zorv_ui::components::virtual_list::virtual_list(
                     "compared-commits", view.compare_commits_list(), commit_row_count(sections), kCommitRowHeight,
                     [weak = entity.downgrade()](frame::RowRange range, frame::Window&, frame::App& app) {
                       auto strong = weak.upgrade();
                       if (!strong) return frame::Elements{};
                       return compared_commit_rows(*strong, range, app);
                     })
                     .flex_1()
                     .flex_basis(frame::px(0));
  // counts_done goes along because the file list can be present before its line counts are all
  // known.
  frame::Div counts = details_panel::file_counts(loaded->files, loaded->counts_done, theme);
  auto files_header = frame::h_flex()
                          .flex_none()
                          .items_center()
                          .gap(frame::px(8))
                          .pt(frame::px(12))
                          .pr(frame::px(8))
                          .pb(frame::px(8))
                          .pl(frame::px(8))
                          .child(frame::div().font_weight(frame::FontWeight::Semibold).child(frame::text("Files")))
                          .child(std::move(counts));
  frame::AnyElement file_list;
  // Having no changed files replaces only the file list. The commits below are still shown,
  // because the two sides can differ in commits and yet have equal content.
  if (loaded->files.empty()) {
    file_list = empty_body_with("No differences", std::nullopt);
  } else {
    file_list = frame::into_element(
        zorv_ui::components::virtual_list::virtual_list(
            "compared-files", view.compare_files_list(), loaded->files.size(), kFileRowHeight,
            [weak = entity.downgrade()](frame::RowRange range, frame::Window&, frame::App& app) {
              auto strong = weak.upgrade();
              if (!strong) return frame::Elements{};
              return compared_file_rows(*strong, range, app);
            })
            .flex_1()
            .flex_basis(frame::px(0)));
  }
  // file_share works in thousandths, and the division makes it a fraction of the column's height:
  // 600 becomes 0.6. The files get that share and the commits flex into the rest, so only one
  // number has to be stored.
  const float share =
      static_cast<float>(file_share(layout::Shared::current(cx.app()).size(layout::LayoutSlot::CompareCommits))) / 1000.0f;
  // The three children are the files, a strip that has only a border line, and the commits. The
  // strip is relative so that its splitter can lie across the line, starting 4 px above it. Both
  // halves have a zero minimum height, which lets their lists scroll instead of stretching the
  // column.
  auto column = list_column(window.viewport_size().width, theme, cx.app())
                    .on_drag_move<layout::SlotDrag>(
                        [](const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window&, frame::App& a) {
                          // This column lies inside split_view's box, whose handler listens for
                          // the same drag type. Each handler takes only its own slot, so a
                          // vertical drag leaves the column's width alone.
                          if (e.payload.slot != layout::LayoutSlot::CompareCommits) return;
                          // Here the pointer's distance from the column's top is measured against
                          // the column's height, giving a share and not a size in pixels. The
                          // split therefore keeps its proportion when the window is resized.
                          auto [s, margin] = drag_share(e.event.position.y - e.bounds.top(), e.bounds.size.height);
                          layout::Shared::set_fraction(layout::LayoutSlot::CompareCommits, s, margin, a);
                        })
                    .child(frame::div()
                               .flex()
                               .flex_col()
                               .flex_none()
                               .h(frame::relative(share))
                               .child(std::move(files_header))
                               .child(frame::div()
                                          .flex()
                                          .flex_col()
                                          .flex_1()
                                          .min_h(frame::px(0))
                                          .px(frame::px(8))
                                          .child(std::move(file_list))))
                    .child(frame::div()
                               .relative()
                               .flex_none()
                               .border_t(1)
                               .border_t_color(theme.border)
                               .child(layout::split(layout::LayoutSlot::CompareCommits, false, window, cx.app())
                                          .absolute()
                                          .left(frame::px(0))
                                          .right(frame::px(0))
                                          .top(frame::px(-4))))
                    .child(frame::div()
                               .flex()
                               .flex_col()
                               .flex_1()
                               .min_h(frame::px(0))
                               .px(frame::px(8))
                               .child(std::move(commits)));
  root = std::move(root).child(split_view(std::move(column), diff_or_empty(view, "No file open", cx.app()), window, cx.app()));
}

// Selects the commit in the graph and, when it could, closes the view.
void select_and_close(const frame::WeakEntity<Explore>& weak, const Oid& commit, frame::App& app) {
  (void)weak.update(app, [&](Explore& e, Explore::Cx& cx) {
    if (e.select_in_history(commit, cx)) e.close(cx);
  });
}

}  // namespace

// Whole seconds since the epoch of the system clock. A clock set before the epoch would give a
// negative count, which is raised to 0. The row builders call this once per batch, so all ages in
// it are measured from the same moment.
int64_t now_seconds() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<int64_t>(secs);
}

// Neither shrinks nor wraps, so a label that is too long has to be clipped by the box around it.
frame::Div revision_name(frame::SharedString label) {
  return frame::div().flex_none().whitespace_nowrap().font_weight(frame::FontWeight::Semibold).child(frame::text(std::move(label)));
}

// Used both for a failed blame and for a file without lines, so the two fill the space under the
// header alike.
frame::AnyElement blame_message(frame::SharedString title, frame::SharedString detail) {
  return frame::into_element(frame::div()
                                 .flex()
                                 .flex_col()
                                 .flex_1()
                                 .flex_basis(frame::px(0))
                                 .child(EmptyState(std::move(title)).detail(std::move(detail))));
}

// The shared row of the history and comparison lists: the summary on top and a fainter line of
// details below. Its height is fixed at kCommitRowHeight because the virtual lists are told that
// value; a row that grew with its text would break their positions. The caller adds the click
// handler, and the id must be unique within the list.
frame::Div list_row(frame::ElementId id, const CommitSummary& commit, std::optional<std::string> label, bool selected,
                    int64_t now, const Theme& theme) {
  auto row = frame::div()
                 .id(std::move(id))
                 .flex()
                 .flex_col()
                 .flex_none()
                 .justify_center()
                 .w_full()
                 .h(frame::px(kCommitRowHeight))
                 .px(frame::px(8))
                 .rounded(6);
  // A selected row gets no hover style, so its colour stays the same under the pointer.
  if (selected) {
    row = std::move(row).bg(theme.row_selected);
  } else {
    row = std::move(row).hover([bg = theme.hover](frame::StyleRefinement s) { return std::move(s).bg(bg); });
  }
  // The short id, the dots and the age keep their full width, while the author may shrink and be
  // cut off. In a narrow column the fixed facts therefore stay readable.
  auto second =
      frame::h_flex()
          .items_center()
          .gap(frame::px(8))
          .text_size(frame::px(11))
          .text_color(theme.text_faint)
          .child(frame::div()
                     .flex_none()
                     .font_family("Geist Mono")
                     .text_size(frame::px(12))
                     .child(frame::text(repo::short_id(commit.id))))
          .child(frame::div().flex_none().child(frame::text("\u00b7")))
          .child(frame::div()
                     .flex_shrink(1)
                     .min_w(frame::px(0))
                     .truncate()
                     .child(frame::text(frame::SharedString(zorv_ui::components::shown_name(commit.author_name)))))
          .child(frame::div().flex_none().child(frame::text("\u00b7")))
          .child(frame::div().flex_none().whitespace_nowrap().child(
              frame::text(frame::SharedString(dates::relative_age(now, commit.author_time)))));
  // The label comes last and can shrink like the author. The history passes what revision_label
  // returns; compared commits pass nothing, and their line ends with the age.
  if (label) {
    second = std::move(second)
                 .child(frame::div().flex_none().child(frame::text("\u00b7")))
                 .child(frame::div().flex_shrink(1).min_w(frame::px(0)).truncate().child(
                     frame::text(frame::SharedString(zorv_ui::components::shown_name(*label)))));
  }
  return std::move(row)
      .child(frame::div().w_full().truncate().child(
          frame::text(frame::SharedString(zorv_ui::components::shown_name(commit.summary)))))
      .child(std::move(second));
}

frame::Elements revision_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app) {
  frame::Elements out;
  const Explore& e = view.read(app);
  // The list can ask for rows after the history has been dropped, so this is tested again here and
  // not taken from the layout.
  if (!e.history()) return out;
  const Theme& theme = Theme::global(app);
  const int64_t now = now_seconds();
  const PathHistory* loaded = loaded_history(e.history()->result.get());
  const size_t count = loaded ? loaded->entries.size() : 0;
  out.reserve(range.size());
  // The range comes from the list and may be based on an older count. With a range of 10 to 20 and
  // 14 entries, rows 10 to 13 are built. If nothing is loaded the count is 0 and no row is made.
  for (size_t i = range.start; i < range.end && i < count; ++i) {
    const auto& revision = *loaded->entries[i];
    // The selection is optional, and an unset one is unequal to every index, so no row is marked
    // then.
    const bool selected = e.history()->selected == i;
    // The click carries the position and not the revision, so it selects whatever stands at that
    // index at the time of the click.
    out.push_back(frame::into_element(
        list_row(frame::ElementId("revision", i), revision.summary, revision_label(revision.change), selected, now, theme)
            .on_click([weak = view.downgrade(), i](const frame::ClickEvent&, frame::Window&, frame::App& a) {
              (void)weak.update(a, [&](Explore& x, Explore::Cx& cx) { x.select_revision(i, cx); });
            })));
  }
  return out;
}

frame::Elements blame_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app) {
  frame::Elements out;
  const Explore& e = view.read(app);
  if (!e.blame()) return out;
  const ExploreBlame& b = *e.blame();
  const BlameResult* loaded = loaded_blame(b.result.get());
  if (!loaded) return out;
  // Must match the gutter in blame_layout, which places the splitter from it.
  const float gutter = gutter_width(layout::Shared::current(app).size(layout::LayoutSlot::BlameCommit));
  // One width for every row: the column widens for the file's largest number.
  const float numbers = code_lines::number_width(app.text_system(), loaded->text ? loaded->text->line_count() : 0);
  const Theme& theme = Theme::global(app);
  const auto code = theme.code_colors();
  const int64_t now = now_seconds();
  out.reserve(range.size());
  for (size_t i = range.start; i < range.end; ++i) {
    // The line number is passed on as 32 bits. Stopping here keeps the cast below from wrapping,
    // where index 4294967296 would turn into 0.
    if (i > std::numeric_limits<uint32_t>::max()) break;
    // The start of the range goes along so that blame_line can tell which row is the first of this
    // batch; what it returns can thus differ for the same line from one batch to the next.
    const BlameLine line = blame_line(*loaded, i, range.start);
    const std::string_view text = loaded->text ? loaded->text->line(i) : std::string_view{};
    std::span<const zorv_syntax::HighlightSpan> spans;
    // Highlights are optional. Without them the spans stay empty and the text falls back to the
    // base colour set on its box, so the code can be read before it is coloured.
    if (b.highlights) spans = b.highlights->line(i);
    code_lines::StyledLine styled = code_lines::styled_line(text, spans, code);

    // Built for each row, even one that shows no commit, because its fixed width keeps the numbers
    // and code of all rows in line.
    auto gutter_box = frame::h_flex()
                          .flex_none()
                          .items_center()
                          .gap(frame::px(8))
                          .w(frame::px(gutter))
                          .h_full()
                          .px(frame::px(8))
                          .font_family("Geist")
                          .text_size(frame::px(11))
                          .border_r(1)
                          .border_r_color(theme.border);
    // shown_commit is an index into the result's commits, not a commit id. Rows without it leave
    // the gutter blank, so a commit need not be repeated on each of its lines.
    if (line.shown_commit) {
      const CommitSummary& commit = loaded->commits[*line.shown_commit];
      gutter_box =
          std::move(gutter_box)
              .child(frame::div()
                         .flex_1()
                         .flex_basis(frame::px(0))
                         .min_w(frame::px(0))
                         .truncate()
                         .text_color(theme.text_muted)
                         .child(frame::text(frame::SharedString(zorv_ui::components::shown_name(commit.summary)))))
              .child(frame::div()
                         .flex_none()
                         .font_family("Geist Mono")
                         .text_size(frame::px(11))
                         .text_color(theme.text_faint)
                         .child(frame::text(repo::short_id(commit.id))))
              .child(frame::div()
                         .flex_none()
                         .whitespace_nowrap()
                         .text_color(theme.text_faint)
                         .child(frame::text(frame::SharedString(dates::relative_age(now, commit.author_time)))));
    }
    auto row = frame::div()
                   .id(frame::ElementId("blamed-line", i))
                   .flex()
                   .flex_row()
                   .flex_none()
                   .items_center()
                   .w_full()
                   .h(frame::px(kBlameRowHeight))
                   .hover([bg = theme.hover](frame::StyleRefinement s) { return std::move(s).bg(bg); });
    // A line above the row marks where one hunk ends and the next begins. Row 0 has no row above
    // it to be parted from, so it gets none.
    if (line.starts_hunk && i != 0) row = std::move(row).border_t(1).border_t_color(theme.border);
    // The code sits in a clipping box and is pulled left by a negative margin. With an offset of
    // 40 its first 40 px are hidden, while the gutter and the line number, being outside that box,
    // stay where they are. The index is passed on counted from zero.
    row = std::move(row)
              .child(std::move(gutter_box))
              .child(code_lines::line_number(code, true, static_cast<uint32_t>(i), numbers))
              .child(frame::div()
                         .flex_1()
                         .flex_basis(frame::px(0))
                         .min_w(frame::px(0))
                         .h_full()
                         .overflow_hidden()
                         .flex()
                         .items_center()
                         .child(frame::div()
                                    .flex_none()
                                    .whitespace_nowrap()
                                    .ml(frame::px(-b.text_offset))
                                    .text_color(code.syntax[0])
                                    .child(code_lines::styled_line_element(std::move(styled)))));
    // Only lines that a hunk covers can be clicked, as the others have no commit to go to.
    if (line.covered) {
      row = std::move(row).on_click([weak = view.downgrade(), i](const frame::ClickEvent&, frame::Window&, frame::App& a) {
        auto strong = weak.upgrade();
        if (!strong) return;
        const Explore& x = strong->read(a);
        if (!x.blame()) return;
        // The result is looked up again at the time of the click, since it may have been replaced
        // or dropped after the row was built. The row keeps only the line index, so no pointer
        // into the old result is used.
        const BlameResult* now_loaded = loaded_blame(x.blame()->result.get());
        if (!now_loaded) return;
        const auto* hunk = covering_hunk(*now_loaded, i);
        // The new result may not cover this line any more, and the hunk's commit index must lie
        // within the commits. Either failure makes the click do nothing.
        if (!hunk || hunk->commit >= now_loaded->commits.size()) return;
        select_and_close(weak, now_loaded->commits[hunk->commit].id, a);
      });
    }
    out.push_back(frame::into_element(std::move(row)));
  }
  return out;
}

frame::Elements compared_commit_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app) {
  frame::Elements out;
  const Explore& e = view.read(app);
  if (!e.compare()) return out;
  const Comparison* loaded = loaded_comparison(e.compare()->result.get());
  if (!loaded) return out;
  const Theme& theme = Theme::global(app);
  const int64_t now = now_seconds();
  // Must use the same inputs as compare_layout, or the row indices would no longer fit the count
  // the list was given.
  const auto sections = commit_sections(e.compare()->left, e.compare()->right, *loaded);
  out.reserve(range.size());
  for (size_t i = range.start; i < range.end; ++i) {
    // Maps the flat index to either a section header or a commit. No row means the index is past
    // the end, and as later ones would be too, the loop stops.
    auto row = commit_row(sections, i);
    if (!row) break;
    // A header is as tall as a commit row because the list knows a single height. Its text is
    // aligned to the bottom, so it stands close to the commits it introduces.
    if (row->header) {
      out.push_back(frame::into_element(frame::div()
                                            .flex()
                                            .flex_none()
                                            .items_end()
                                            .w_full()
                                            .h(frame::px(kCommitRowHeight))
                                            .px(frame::px(8))
                                            .pb(frame::px(8))
                                            .text_size(frame::px(11))
                                            .font_weight(frame::FontWeight::Semibold)
                                            .text_color(theme.text_muted)
                                            .child(frame::div()
                                                       .flex_1()
                                                       .flex_basis(frame::px(0))
                                                       .min_w(frame::px(0))
                                                       .truncate()
                                                       .child(frame::text(frame::SharedString(zorv_ui::components::shown_name(*row->header)))))));
      continue;
    }
    // These rows are never marked as selected. The handler copies the commit's id, so unlike the
    // history's click it still means the same commit if the list has changed since.
    out.push_back(frame::into_element(
        list_row(frame::ElementId("compared-commit", i), *row->commit, std::nullopt, false, now, theme)
            .on_click([weak = view.downgrade(), id = row->commit->id](const frame::ClickEvent&, frame::Window&,
                                                                        frame::App& a) { select_and_close(weak, id, a); })));
  }
  return out;
}

frame::Elements compared_file_rows(const frame::Entity<Explore>& view, frame::RowRange range, frame::App& app) {
  using zorv_ui::components::rows::FileEntry;
  using zorv_ui::components::rows::FileRow;
  frame::Elements out;
  const Explore& e = view.read(app);
  if (!e.compare()) return out;
  const Comparison* loaded = loaded_comparison(e.compare()->result.get());
  if (!loaded) return out;
  // Null when no file is open, in which case no row is marked active.
  const auto* open = e.inspection().read(app).open();
  out.reserve(range.size());
  for (size_t i = range.start; i < range.end && i < loaded->files.size(); ++i) {
    const ChangedFile& file = loaded->files[i];
    auto [folder, name] = file_view::split_path(file.path);
    FileRow row;
    row.id = frame::ElementId("compared-file", i);
    row.name = frame::SharedString(std::string(name));
    // The folder part ends with its separator, which is cut off for display: "src/app/" is shown
    // as "src/app". A file at the top level has an empty folder, and its dir is left unset.
    if (!folder.empty()) row.dir = frame::SharedString(std::string(folder.substr(0, folder.size() - 1)));
    row.kind = FileEntry{details_panel::row_status(file.kind)};
    std::tie(row.additions, row.deletions) = details_panel::row_counts(file.counts);
    // The path alone is not enough, since the same path can be open from another comparison. Both
    // sides of the change must match too before the row counts as the open one.
    row.flags.active = open && open->file.path == file.path && open->file.old == file.old && open->file.new_ == file.new_;
    // The click passes the index, and open_compared_file finds the file in the comparison held at
    // that time.
    out.push_back(frame::into_element(frame::div().w_full().child(
        std::move(row).on_click([weak = view.downgrade(), i](const frame::ClickEvent&, frame::Window&, frame::App& a) {
          (void)weak.update(a, [&](Explore& x, Explore::Cx& cx) { x.open_compared_file(i, cx); });
        }))));
  }
  return out;
}

// The root takes the focus and the key context in every state, so the close actions work even when
// there is nothing to show. Two different close actions lead to the same close, one of them from
// the diff commands.
frame::AnyElement Explore::render(frame::Window& window, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  auto root = frame::div()
                  .id("explore")
                  .track_focus(focus_)
                  .key_context("Explore")
                  .on_action<commands::explore::Close>(
                      cx.listener([](Explore& self, const auto&, frame::Window&, Cx& ecx) { self.close(ecx); }))
                  .on_action<commands::diff::Close>(
                      cx.listener([](Explore& self, const auto&, frame::Window&, Cx& ecx) { self.close(ecx); }))
                  .on_action<commands::explore::SelectNext>(cx.listener(
                      [](Explore& self, const auto&, frame::Window&, Cx& ecx) { self.select_next_revision(ecx); }))
                  .on_action<commands::explore::SelectPrevious>(cx.listener(
                      [](Explore& self, const auto&, frame::Window&, Cx& ecx) { self.select_previous_revision(ecx); }))
                  .flex()
                  .flex_col()
                  .flex_1()
                  .flex_basis(frame::px(0))
                  .min_w(frame::px(0))
                  .bg(theme.background);
  // With no mode chosen, the bare root with its background is returned.
  if (!mode_) return frame::into_element(std::move(root));
  // The mode and its data are stored apart, so each case tests that the data is there; the layouts
  // dereference it without asking. If it is missing, the view stays blank but can still be closed.
  switch (*mode_) {
    case ExploreMode::History:
      if (history_) history_layout(root, *this, window, cx);
      break;
    case ExploreMode::Blame:
      if (blame_) blame_layout(root, *this, window, cx);
      break;
    case ExploreMode::Compare:
      if (compare_) compare_layout(root, *this, window, cx);
      break;
  }
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::explore
