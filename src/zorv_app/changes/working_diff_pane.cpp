/*
 * Draws the open working diff held by the staging actions and turns clicks, drags and keys into
 * calls on them. A notification from the actions repaints the pane; its render resets scrolling
 * for another file, starts syntax highlighting for another diff object, then builds the header and
 * the body. The body is a virtual list that calls back into render_rows for a range of rows, which
 * reads the actions' state afresh. Highlighting runs on the repository's workers and comes back
 * through one-shot slots to a task, which stores each side and repaints.
 */
#include "zorv_app/changes/working_diff_pane.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/changes/diff_measure.h"
#include "zorv_app/code_lines/code_lines.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/explore/rules.h"
#include "zorv_app/file_view/file_view.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::changes {

namespace act = zorv_app::commands;
using zorv_git::diff::TextDiff;
using zorv_git::diff::text::DiffRowKind;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::surfaces::EmptyState;
using zorv_ui::theme::Theme;

namespace {

const frame::SharedString kHunkGroup("working-diff-hunk");

// Null when the diff is of another kind than text. body and render_rows dereference the result
// unchecked, but only after working_body has answered Rows.
const TextDiff* text_of(const WorkingFileDiff& diff) { return diff.diff.as<TextDiff>(); }

}  // namespace

// Binary search, so `hunks` must hold the header rows in ascending order. A header does not count
// itself: with headers at 0, 5 and 9, row 5 gives 1 and row 6 gives 2.
size_t hunks_before(const TextDiff& diff, size_t row) {
  return static_cast<size_t>(std::lower_bound(diff.hunks.begin(), diff.hunks.end(), row) - diff.hunks.begin());
}

WorkingBody working_body(const OpenWorkingDiff& open) {
  switch (open.diff.kind) {
    case DiffLoad::Kind::Loading: return WorkingBody::Blank;
    case DiffLoad::Kind::Failed: return WorkingBody::Failed;
    case DiffLoad::Kind::Loaded: break;
  }
  // The diff pointer may be followed only from here on, since the switch has already returned for
  // the loading and failed states.
  const WorkingFileDiff& diff = *open.diff.diff;
  // A text diff without rows and an Unchanged result get the same answer; what remains after both
  // tests is a diff that has no text form.
  if (const TextDiff* text = text_of(diff)) return text->rows.empty() ? WorkingBody::NoTextChange : WorkingBody::Rows;
  if (diff.diff.as<zorv_git::diff::FileDiff::Unchanged>()) return WorkingBody::NoTextChange;
  return WorkingBody::NoTextDiff;
}

WorkingDiffPane::WorkingDiffPane(frame::Entity<StagingActions> actions, frame::FocusHandle focus)
    : focus_(std::move(focus)), actions_(std::move(actions)) {}

frame::Entity<WorkingDiffPane> WorkingDiffPane::create(frame::App& app, frame::Entity<StagingActions> actions,
                                                       Highlighter highlighter) {
  return app.new_entity<WorkingDiffPane>([&](Cx& cx) {
    WorkingDiffPane pane(actions, cx.app().focus_handle());
    // An empty std::function tests false, which is how the default argument selects the syntax
    // highlighter.
    pane.highlighter_ = highlighter ? std::move(highlighter) : Highlighter(selected_commit::highlight_hunks);
    // The observer only asks for a repaint. What has changed is worked out in render, by comparing
    // the open diff with what was shown and highlighted before.
    pane.observation_ = cx.observe(actions, [](WorkingDiffPane&, const auto&, Cx& c) { c.notify(); });
    return pane;
  });
}

void WorkingDiffPane::start_highlighting(const DiffPtr& diff, Cx& cx) {
  if (highlight_key_) {
    // The jobs carry copies of this flag, and setting it is how work already handed to a worker
    // learns that its result is no longer wanted.
    highlight_key_->cancel.set();
    highlight_key_.reset();
  }
  // Both sides are cleared before the new key is stored. render_rows checks only that the key's
  // diff is the shown one, so colours left here would be painted on the new text until its own
  // arrive.
  old_highlights_.reset();
  new_highlights_.reset();
  HighlightKey key{diff, zorv_syntax::CancelFlag{}, std::nullopt};
  const TextDiff* text = text_of(*diff);
  const auto language = zorv_syntax::Language::from_path(diff->path);
  // The longer side decides, and the limit itself still passes: 2097152 bytes are highlighted,
  // 2097153 are not.
  if (!text || !language || std::max(text->old.text.size(), text->new_.text.size()) > kWorkingHighlightLimit) {
    // The key is stored although no job runs. render compares its diff with the open one, and
    // without it would come back here on each draw of a plain diff.
    highlight_key_ = std::move(key);
    return;
  }
  const zorv_git::RepoWorkers& workers = actions_.read(cx).repo().read(cx).model()->workers();
  // Queues the highlighting of one side and returns the slot its result will arrive in. The
  // closure owns a share of the diff, so the text stays alive while a worker reads it, even if the
  // pane has moved on to another diff.
  auto start_job = [&](uint8_t side) {
    auto [sender, slot] = frame::oneshot<zorv_syntax::Highlights>();
    (void)workers.send([diff, cancel = key.cancel, language = *language, side, highlight = highlighter_,
                        sender = std::move(sender)]() mutable {
      const TextDiff* t = text_of(*diff);
      if (!t) return;
      // Dropping the sender without a value closes the slot.
      if (auto lines = highlight(*t, language, side, cancel)) sender.send(std::move(*lines));
    });
    // The move is spelled out because a structured binding is not moved implicitly on return.
    return std::move(slot);
  };
  // Both jobs are queued before either is awaited, so the sides can be worked on at the same time
  // although their results are collected in order.
  auto old_slot = start_job(0);
  auto new_slot = start_job(1);
  // The task holds the pane weakly, so running jobs do not keep a closed pane alive.
  key.task = cx.spawn([old_slot = std::move(old_slot), new_slot = std::move(new_slot)](
                          frame::WeakEntity<WorkingDiffPane> weak, frame::AsyncApp async) mutable -> frame::Task<void> {
    // The old side first, then the new one; a side that gives nothing ends the task.
    auto old_lines = co_await old_slot;
    if (!old_lines) co_return;
    // The old side is stored, and a repaint requested, before the new one is awaited, so its
    // colours need not wait for the slower job.
    auto stored = weak.update(async, [&](WorkingDiffPane& p, Cx& c) { p.store_highlights(0, std::move(*old_lines), c); });
    // The update gives nothing when the pane is gone, and then there is no one left to collect the
    // new side for.
    if (!stored) co_return;
    auto new_lines = co_await new_slot;
    if (!new_lines) co_return;
    (void)weak.update(async, [&](WorkingDiffPane& p, Cx& c) { p.store_highlights(1, std::move(*new_lines), c); });
  });
  // Moved in last: the jobs have copied the flag and the task has been set by now, so the stored
  // key is complete.
  highlight_key_ = std::move(key);
}

void WorkingDiffPane::store_highlights(uint8_t side, zorv_syntax::Highlights lines, Cx& cx) {
  (side == 1 ? new_highlights_ : old_highlights_) = std::make_shared<const zorv_syntax::Highlights>(std::move(lines));
  cx.notify();
}

// Handles the sideways part of the wheel only; an event without a horizontal delta leaves the
// offset as it is.
void WorkingDiffPane::on_scroll_wheel(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx) {
  const float delta = event.delta.in_pixels(window.line_height()).x;
  if (delta == 0) return;
  const auto& open = actions_.read(cx).diff().open();
  if (!open || !open->loaded()) return;
  DiffPtr shown = open->diff.diff;
  // The widest line is measured once for each diff object and not on each wheel event. Holding the
  // pointer in `width_key_` also keeps that diff alive, so a later one cannot take its address and
  // be mistaken for it.
  if (width_key_ != shown) {
    const TextDiff* text = text_of(*shown);
    widest_columns_ = text ? widest_columns(*text) : 0;
    width_key_ = shown;
  }
  const TextDiff* text = text_of(*shown);
  // Worked out in the same way as in render_rows, from the side with more lines. If the two
  // differed, the scroll limit would not fit the space the code really has.
  const float numbers = text ? code_lines::number_width(cx.app().text_system(),
                                                       std::max(text->old.line_count(), text->new_.line_count()))
                             : code_lines::kLineNumberWidth;
  // `char_width_` comes from the last render, so the limit follows the font that was drawn.
  const float next = scrolled_x(scroll_x_, delta, widest_columns_, char_width_, list_.viewport_size().width, numbers);
  // At either end the clamped offset does not change, and no repaint is requested.
  if (next == scroll_x_) return;
  scroll_x_ = next;
  cx.notify();
}

frame::AnyElement WorkingDiffPane::header(const OpenWorkingDiff& open, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const bool staged = open.request.staged;
  auto row = file_view::header_row(open.request.path, theme)
                 .child(frame::div()
                            .flex_none()
                            .text_size(frame::px(11))
                            .text_color(theme.text_faint)
                            .child(frame::text(frame::SharedString(staged ? std::string("Staged") : "Unstaged"))));
  // The click handlers run after this call has returned, so each takes its own copy of the entity
  // handle.
  auto actions = actions_;
  if (!open.pick.picked.empty()) {
    row = std::move(row).child(Button("apply-picked", frame::SharedString(apply_picked_label(staged, open.pick.picked.size())))
                                   .key_hint(frame::SharedString(staged ? std::string("U") : "S"))
                                   .style(ButtonStyle::Primary)
                                   .size(ButtonSize::Medium)
                                   .on_click([actions](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     actions.update(app, [](StagingActions& s, frame::Context<StagingActions>& c) {
                                       s.apply_picked(c);
                                     });
                                   }));
  }
  if (open.message) {
    row = std::move(row).child(
        frame::div()
            .flex_shrink(1)
            .min_w(frame::px(0))
            .whitespace_nowrap()
            .overflow_hidden()
            .text_size(frame::px(11))
            .text_color(theme.danger)
            .child(frame::text(frame::SharedString(std::string(notice::reason_line(*open.message))))));
  }
  // An empty stretching element, which pushes whatever follows to the right end of the row.
  row = std::move(row).child(frame::div().flex_1());
  // A stale diff stays on screen with its picks until the button is pressed; drawing the header
  // does not reload it.
  if (open.stale) {
    row = std::move(row).child(Button("updated", "Updated \u00b7 Refresh")
                                   .style(ButtonStyle::Secondary)
                                   .size(ButtonSize::Medium)
                                   .on_click([actions](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     actions.update(app, [](StagingActions& s, frame::Context<StagingActions>& c) {
                                       s.refresh_diff(c);
                                     });
                                   }));
  }
  return file_view::end_header_row(std::move(row),
                                   file_view::head_modes(explore_, explore::head_path(open.request), cx.app()));
}

frame::AnyElement WorkingDiffPane::body(const OpenWorkingDiff& open, Cx& cx) {
  auto fill = [](auto child) { return frame::into_element(file_view::body().child(std::move(child))); };
  switch (working_body(open)) {
    case WorkingBody::Blank: return fill(EmptyState(frame::SharedString()));
    case WorkingBody::Failed:
      return fill(EmptyState("Could not read the diff").detail(frame::SharedString(*open.diff.error)));
    case WorkingBody::NoTextDiff: return fill(EmptyState("No text diff"));
    case WorkingBody::NoTextChange: return fill(EmptyState("No changes in the text"));
    case WorkingBody::Rows: break;
  }
  const TextDiff& text = *text_of(*open.diff.diff);
  // The list calls back for rows later, outside this function. Through the weak handle it gets an
  // empty set of rows once the pane is gone, and `text` must not be captured, since the diff may
  // be replaced in between.
  auto weak = cx.weak_entity();
  return frame::into_element(
      file_view::rows_area("working-diff-rows")
          .on_scroll_wheel(cx.listener([](WorkingDiffPane& self, const frame::ScrollWheelEvent& e, frame::Window& w,
                                          Cx& c) { self.on_scroll_wheel(e, w, c); }))
          .child(zorv_ui::components::virtual_list::virtual_list(
                     "rows", list_, text.rows.size(), kWorkingRowHeight,
                     [weak](frame::RowRange range, frame::Window&, frame::App& app) {
                       frame::Elements rows;
                       (void)weak.update(app, [&](WorkingDiffPane& p, Cx& c) { rows = p.render_rows(range.start, range.end, c); });
                       return rows;
                     })
                     .flex_1()
                     .w_full()));
}

// Builds the rows from `start` up to but not including `end`. The open diff is read again and may
// differ from the one the list was sized for, so its state is checked and the range cut to its
// rows.
frame::Elements WorkingDiffPane::render_rows(size_t start, size_t end, Cx& cx) {
  frame::Elements out;
  const auto& open = actions_.read(cx).diff().open();
  if (!open || working_body(*open) != WorkingBody::Rows) return out;
  DiffPtr diff = open->diff.diff;
  const TextDiff& text = *text_of(*diff);
  end = std::min(end, text.rows.size());
  if (start >= end) return out;
  const Theme& theme = Theme::global(cx.app());
  const bool pickable = lines_pickable(*diff);
  const bool staged = open->request.staged;
  code_lines::RowContext rcx;
  rcx.old_text = &text.old;
  rcx.new_text = &text.new_;
  // Highlights of an older diff never colour this one's rows.
  const bool lit = highlight_key_ && highlight_key_->diff == diff;
  rcx.old_highlights = lit ? old_highlights_.get() : nullptr;
  rcx.new_highlights = lit ? new_highlights_.get() : nullptr;
  rcx.theme = &theme;
  rcx.code = theme.code_colors();
  rcx.offset = scroll_x_;
  rcx.number_width = code_lines::number_width(cx.app().text_system(), std::max(text.old.line_count(), text.new_.line_count()));
  // Numbering has to begin with the headers above the visible range. With headers at 0, 5 and 9
  // and `start` 6 it begins at 2, so the header at row 9 offers hunk 2.
  size_t hunk = hunks_before(text, start);
  auto actions = actions_;
  for (size_t r = start; r < end; ++r) {
    const auto& row = text.rows[r];
    const auto index = static_cast<uint32_t>(r);
    if (row.kind == DiffRowKind::Header) {
      auto line = frame::div().flex_1().min_w(frame::px(0)).child(code_lines::diff_row(row, rcx));
      auto container = frame::div().group(kHunkGroup).flex().flex_row().items_center().w_full().h(
          frame::px(kWorkingRowHeight));
      container = std::move(container).child(std::move(line));
      if (pickable) {
        // A copy for the handler, because `hunk` has moved on by the time the button is clicked.
        const size_t this_hunk = hunk;
        // The header's band runs on under the button, which shows only while the row is hovered.
        container = std::move(container).child(frame::div().flex_none().h_full().bg(rcx.code.overlay_alt).child(
            frame::div()
                .w(frame::px(104))
                .h_full()
                .flex()
                .flex_row()
                .items_center()
                .justify_end()
                .pr(frame::px(8))
                .opacity(0)
                .group_hover(kHunkGroup, [](frame::StyleRefinement s) { return std::move(s).opacity(1); })
                .child(Button(frame::ElementId("hunk", this_hunk),
                              frame::SharedString(staged ? std::string("Unstage hunk") : "Stage hunk"))
                           .style(ButtonStyle::Secondary)
                           .size(ButtonSize::Small)
                           .on_click([actions, this_hunk](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                             actions.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) {
                               s.apply_hunk(this_hunk, c);
                             });
                           }))));
      }
      // Counted for headers without a button too, so the index stays in step with the diff's hunk
      // list.
      ++hunk;
      out.push_back(frame::into_element(std::move(container)));
      continue;
    }
    // Context lines cannot be staged, so they get neither an id nor mouse handlers.
    if (!pickable || row.kind == DiffRowKind::Context) {
      out.push_back(code_lines::diff_row(row, rcx));
      continue;
    }
    auto picked_row = frame::div()
                          .id(frame::ElementId("line", index))
                          .relative()
                          .w_full()
                          .h(frame::px(kWorkingRowHeight))
                          .cursor_pointer()
                          .on_mouse_down(frame::MouseButton::Left,
                                         [actions, index, focus = focus_](const frame::MouseDownEvent& e,
                                                                          frame::Window& w, frame::App& app) {
                                           // The picked lines are staged from the keyboard next.
                                           if (!focus.is_focused(w)) focus.focus(w);
                                           actions.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) {
                                             s.press_row(index, e.modifiers.shift, c);
                                           });
                                         })
                          .on_mouse_move([actions, index](const frame::MouseMoveEvent& e, frame::Window&,
                                                          frame::App& app) {
                            // A plain hover, or a move with another button held, must not change
                            // the picked lines.
                            if (e.pressed_button != frame::MouseButton::Left) return;
                            actions.update(app, [&](StagingActions& s, frame::Context<StagingActions>& c) {
                              s.drag_to_row(index, c);
                            });
                          })
                          .child(code_lines::diff_row(row, rcx));
    // The marker is positioned absolutely over the row's left edge, so picking a line does not
    // shift its code.
    if (open->pick.picked.contains(index)) {
      picked_row = std::move(picked_row).child(frame::div()
                                                   .absolute()
                                                   .top(frame::px(0))
                                                   .bottom(frame::px(0))
                                                   .left(frame::px(0))
                                                   .w(frame::px(4))
                                                   .bg(theme.text_muted));
    }
    out.push_back(frame::into_element(std::move(picked_row)));
  }
  return out;
}

frame::AnyElement WorkingDiffPane::render(frame::Window&, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  // The focus handle, key context and actions sit on the root, which is returned even when no diff
  // is open, so the pane can keep the keyboard focus while empty.
  auto root = frame::div()
                  .id("working-diff")
                  .track_focus(focus_)
                  .key_context("WorkingDiff")
                  .flex()
                  .flex_col()
                  .flex_1()
                  .size_full()
                  .min_w(frame::px(0))
                  .bg(theme.background)
                  .on_action<act::working_diff::StageSelection>(cx.listener([](WorkingDiffPane& p, const auto&, frame::Window&, Cx& c) {
                    // The flag names the side acted on: false for staging, true for unstaging.
                    // Both keys are passed on whichever side is shown.
                    p.actions_.update(c, [](StagingActions& s, frame::Context<StagingActions>& sc) { s.apply_selection(false, sc); });
                  }))
                  .on_action<act::working_diff::UnstageSelection>(cx.listener([](WorkingDiffPane& p, const auto&, frame::Window&, Cx& c) {
                    p.actions_.update(c, [](StagingActions& s, frame::Context<StagingActions>& sc) { s.apply_selection(true, sc); });
                  }))
                  .on_action<act::working_diff::Dismiss>(cx.listener([](WorkingDiffPane& p, const auto&, frame::Window&, Cx& c) {
                    p.actions_.update(c, [](StagingActions& s, frame::Context<StagingActions>& sc) { s.dismiss(sc); });
                  }));
  const auto& open = actions_.read(cx).diff().open();
  if (!open) {
    // Forgetting the path makes the same file start at the top again when it is reopened.
    shown_path_.reset();
    return frame::into_element(std::move(root));
  }
  // The staged and unstaged changes of one path count as different views. A reload of the same
  // view keeps its scroll position, because the diff object is not part of this test.
  if (!shown_path_ || *shown_path_ != open->request.path || shown_staged_ != open->request.staged) {
    list_.scroll_to_offset(0);
    scroll_x_ = 0;
    shown_path_ = open->request.path;
    shown_staged_ = open->request.staged;
  }
  // Compared by pointer, not by content: a reload that yields equal text in a new object is
  // highlighted again. This also runs after the first draw of each plain diff, where the stored
  // key stops it.
  if (open->loaded() && (!highlight_key_ || highlight_key_->diff != open->diff.diff))
    start_highlighting(open->diff.diff, cx);
  char_width_ = diff::measure_digit_width(cx.app());
  return frame::into_element(std::move(root).child(header(*open, cx)).child(body(*open, cx)));
}

}  // namespace zorv_app::changes
