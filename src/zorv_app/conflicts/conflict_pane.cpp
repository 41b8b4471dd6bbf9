/*
 * Draws a conflicted file as two aligned side lists above the resulting output, and turns clicks
 * and keys into calls on a shared ConflictActions entity. The choices and the row lists belong to
 * the open conflict held there, while the pane keeps view state such as scroll positions and the
 * current conflict. render builds the toolbar and body, and the virtual lists then call back for
 * the rows of a range. A handler changes the actions entity, whose notification makes the pane
 * draw again from the new state.
 */
#include "zorv_app/conflicts/conflict_pane.h"

#include <fmt/format.h>

#include "frame/div.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/commands/actions.h"
#include "zorv_app/conflicts/conflict_cells.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/file_view/file_view.h"
#include "zorv_app/notice/outcome_text.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/checkbox.h"
#include "zorv_ui/components/surfaces.h"
#include "zorv_ui/theme/color.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::conflicts {

namespace act = zorv_app::commands;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::controls::Checkbox;
using zorv_ui::components::surfaces::EmptyState;
using zorv_ui::theme::CodeColors;
using zorv_ui::theme::Theme;

namespace {

const char* side_name(Side side) { return side == Side::Ours ? "ours" : "theirs"; }
// The same word serves as an element id for checkboxes and buttons and as the origin label at the
// end of a chosen output row, so changing it changes visible text too.
frame::SharedString side_id(Side side) { return frame::SharedString(std::string(side_name(side))); }

// In UTF-8 a byte of the form 10xxxxxx continues a character, so a cut before it would split that
// character. The end of the text counts as a boundary, and a position past the end does not.
bool char_boundary(std::string_view text, size_t at) {
  return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// The line's bytes; empty when the range is not on character boundaries of the text.
std::string_view slice(std::string_view text, LineRange range) {
  // These checks must come before the boundary test and substr: a reversed range would make the
  // length subtraction wrap round, and an end past the text means the range does not belong to it.
  // Callers get an empty line in both cases.
  if (range.start > range.end || range.end > text.size()) return {};
  if (!char_boundary(text, range.start) || !char_boundary(text, range.end)) return {};
  return text.substr(range.start, range.end - range.start);
}

// The syntax spans of line `number` (from 1) of that side's version.
std::span<const zorv_syntax::HighlightSpan> spans_of(const OpenConflict& open, Side side, uint32_t number) {
  // Line numbers start at 1, so 0 is turned away here before the subtraction below could wrap.
  // Without highlights the line is drawn with no syntax spans.
  if (!open.highlights || number == 0) return {};
  const zorv_syntax::Highlights& lit = side == Side::Ours ? open.highlights->ours : open.highlights->theirs;
  if (number >= lit.line_index.size()) return {};
  return lit.line(number - 1);
}

// Returns null when the file has no segments, the index is out of range, or the segment is a
// conflict instead of plain text. The pointer refers into the file, so it must not outlive the
// segments.
const std::string* plain_text(const ConflictFile& file, size_t segment) {
  const auto* segments = file.segments();
  if (!segments || segment >= segments->size()) return nullptr;
  return std::get_if<std::string>(&(*segments)[segment]);
}

// The counterpart of plain_text for conflict segments, with the same null cases and the same limit
// on how long the pointer may be kept. Rows carry a segment index, and this turns it back into the
// hunk whose text they show.
const ConflictHunk* hunk_at(const ConflictFile& file, size_t segment) {
  const auto* segments = file.segments();
  if (!segments || segment >= segments->size()) return nullptr;
  return std::get_if<ConflictHunk>(&(*segments)[segment]);
}

const std::string& side_of(const ConflictHunk& hunk, Side side) { return side == Side::Ours ? hunk.ours : hunk.theirs; }

// The zero minimum width lets a half shrink below the width of its content. Without it a long line
// could push its half wider than the other and the two sides would no longer split the row evenly.
frame::Div half_cell(frame::Div cell) {
  return frame::div().flex().flex_row().flex_1().min_w(frame::px(0)).h_full().child(std::move(cell));
}

// Both halves go into one row of fixed height, which is what keeps the two sides level while
// scrolling: there is a single list of pairs, not one list for each side.
frame::Div pair_row(frame::Div ours, frame::Div theirs, const Theme& theme) {
  return frame::div()
      .flex()
      .flex_row()
      .flex_none()
      .w_full()
      .h(frame::px(kConflictRowHeight))
      .child(half_cell(std::move(ours)).border_r(1).border_r_color(theme.border))
      .child(half_cell(std::move(theirs)));
}

using Actions = frame::Entity<ConflictActions>;

// The box shows whether the open conflict reports this side as taken whole. It keeps no state of
// its own here, so after a toggle it shows whatever the actions entity then holds.
frame::Div side_header(Side side, bool rebase, const Actions& actions, const OpenConflict& open, bool busy) {
  return row_frame()
      .h_full()
      .px(frame::px(8))
      .font_weight(frame::FontWeight::Semibold)
      .child(Checkbox(side_id(side), frame::SharedString(side_title(side, rebase)), open.side_taken_whole(side))
                 .disabled(busy)
                 .on_toggle([actions, side](bool, frame::Window&, frame::App& app) {
                   // The new checkbox value is ignored and the same call is made for checking and
                   // unchecking, so telling the two apart is left to take_side_everywhere.
                   actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& cx) { c.take_side_everywhere(side, cx); });
                 }));
}

// Used where the file can be settled just as a whole: the click resolves it with one side instead
// of choosing lines. The label is worked out from the file and the side.
frame::AnyElement take_side_button(Side side, const ConflictFile& file, bool busy, const Actions& actions) {
  return Button(side_id(side), frame::SharedString(take_side_label(file, side)))
      .style(ButtonStyle::Secondary)
      .size(ButtonSize::Large)
      .disabled(busy)
      .on_click([actions, side](const frame::ClickEvent&, frame::Window&, frame::App& app) {
        actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& cx) { c.resolve_with_side(side, cx); });
      })
      .to_element();
}

// What the side cells of one row range have in common, gathered once per call of
// side_rows_in_range. It is filled there by position, so the order of the fields matters. The
// pointers are borrowed for that call, and click handlers must copy what they need instead of
// keeping a reference to this struct.
struct CellContext {
  const OpenConflict* open = nullptr;
  const Theme* theme = nullptr;
  CodeColors code;
  float scroll = 0;
  bool busy = false;
  size_t hunks = 0;
  Actions actions;
  float numbers = kNumberWidth;  // the line-number column
};

// An unchanged line has one text for both sides, but its number and its syntax spans are looked up
// per side, because earlier conflicts can shift the numbering. The empty marker cell keeps the
// text in line with rows that have a checkbox.
frame::Div context_cell(Side side, uint32_t number, std::string_view text, const CellContext& cx) {
  return row_frame()
      .child(marker_cell())
      .child(line_number(number, cx.code, cx.numbers))
      .child(line_text(text, spans_of(*cx.open, side, number), {}, {}, cx.code, cx.scroll));
}

// One side's heading for a conflict that has no choice yet, which is why the box is drawn
// unchecked. Hunk indices start at 0 and the label at 1, so hunk 0 of 3 reads "Conflict 1 of 3".
frame::Div undecided_cell(Side side, size_t hunk, const CellContext& cx) {
  const ConflictHunk* found = cx.open->hunk(hunk);
  // A side without lines offers nothing to pick, so its box is disabled. A hunk that cannot be
  // found is treated the same way.
  const bool empty = !found || collect_line_ranges(side_of(*found, side)).empty();
  return row_frame()
      .font_family("Geist")
      .text_size(frame::px(11))
      .px(frame::px(8))
      .bg(cx.code.overlay_alt)
      .text_color(cx.code.text_muted)
      .child(Checkbox(frame::ElementId(side_id(side), hunk),
                      frame::SharedString(fmt::format("Conflict {} of {}", hunk + 1, cx.hunks)), false)
                 .disabled(empty || cx.busy)
                 .on_toggle([actions = cx.actions, hunk, side](bool, frame::Window&, frame::App& app) {
                   actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& ccx) { c.toggle_hunk_side(hunk, side, ccx); });
                 }));
}

// The inputs of one pair row, shared by its two cells. A null hunk gives empty text and null
// choices mean the conflict is undecided, but row and both range pointers must be set, because
// pair_cell dereferences them without a check.
struct PairContext {
  const ConflictHunk* hunk = nullptr;
  const LineChoices* choices = nullptr;
  const PairRow* row = nullptr;
  const std::vector<ByteRange>* ours_ranges = nullptr;
  const std::vector<ByteRange>* theirs_ranges = nullptr;
};

frame::Div pair_cell(Side side, const std::optional<SideLine>& line, const PairContext& p, const CellContext& cx) {
  const Theme& theme = *cx.theme;
  // The other side has a line here and this one does not, so a filler cell keeps the rows level.
  // It has no checkbox and no click handler, as there is no line to choose.
  if (!line) {
    frame::Div cell = row_frame().font_family("Geist").text_size(frame::px(11)).bg(theme.panel);
    if (p.choices) cell = std::move(cell).child(choice_bar(theme));
    // "Deleted" appears when this side of the hunk has no lines at all, and then just on the
    // hunk's first row. A side that is merely shorter gets plain filler. With the default number
    // column the indent is 24 + 40 + 12 = 76 px.
    if (p.row->first_in_hunk && p.hunk && collect_line_ranges(side_of(*p.hunk, side)).empty()) {
      cell = std::move(cell).pl(frame::px(text_indent(cx.numbers))).text_color(theme.text_faint).child("Deleted");
    }
    return cell;
  }
  const std::string_view text = p.hunk ? slice(side_of(*p.hunk, side), line->range) : std::string_view();
  const std::vector<uint8_t>* flags = p.choices ? (side == Side::Ours ? &p.choices->ours : &p.choices->theirs) : nullptr;
  // A line is chosen when its flag is non-zero. With no choices, or an index past the end of the
  // flags, it counts as not chosen, so a flag list that is too short cannot be read out of bounds.
  const bool chosen = flags && line->index < flags->size() && (*flags)[line->index] != 0;
  const std::vector<ByteRange>& ranges = side == Side::Ours ? *p.ours_ranges : *p.theirs_ranges;
  frame::Hsla tint{0, 0, 0, 0};
  frame::Hsla emphasis{0, 0, 0, 0};
  // Static so that shown can point at an empty list that outlives this block. It stays in use for
  // a line that is neither chosen nor changed.
  static const std::vector<ByteRange> kNone;
  const std::vector<ByteRange>* shown = &kNone;
  // Being chosen takes precedence over being changed: a changed line that is picked gets the added
  // tint and success emphasis, not the warning colours. The word ranges are the same in both
  // cases, and a line that is neither is left without tint or emphasis.
  if (chosen) {
    tint = cx.code.added_tint;
    emphasis = theme.success.alpha_scaled(0.28f);
    shown = &ranges;
  } else if (p.row->changed) {
    tint = theme.warning.alpha_scaled(0.08f);
    emphasis = theme.warning.alpha_scaled(0.28f);
    shown = &ranges;
  }
  // Side, hunk and line index together tell the cells apart: line index 3 of the first hunk on our
  // side becomes "ours-0-3". The index counts within the side of the hunk, so dropping any part
  // could give two cells the same id.
  const frame::SharedString id(fmt::format("{}-{}-{}", side_name(side), p.row->hunk, line->index));
  frame::Div cell = row_frame().id(frame::ElementId(id)).bg(zorv_ui::theme::over(cx.code.overlay_alt, tint));
  if (p.choices) cell = std::move(cell).child(choice_bar(theme));
  if (!cx.busy) {
    // The handler copies the entity and the indices instead of the row or the hunk, which may have
    // been rebuilt by the time of a click. The checkbox below has no toggle handler of its own;
    // this click on the cell is what changes the choice. While busy, no handler is attached.
    cell = std::move(cell).cursor_pointer().on_click(
        [actions = cx.actions, hunk = p.row->hunk, side, index = line->index](const frame::ClickEvent&, frame::Window&,
                                                                              frame::App& app) {
          actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& ccx) { c.toggle_line(hunk, side, index, ccx); });
        });
  }
  return std::move(cell)
      .child(marker_cell().child(Checkbox(frame::ElementId(id), frame::SharedString(), chosen).disabled(cx.busy)))
      .child(line_number(line->number, cx.code, cx.numbers))
      .child(line_text(text, spans_of(*cx.open, side, line->number), *shown, emphasis, cx.code, cx.scroll));
}

// The buttons for a decided hunk, placed on one of its output rows. The caller decides about Swap,
// since it knows which sides contributed lines; Clear is present either way. Both are drawn
// disabled while busy, so the row keeps its layout.
frame::Div hunk_controls(const Actions& actions, size_t hunk, bool swap, bool busy) {
  frame::Div row = frame::div()
                       .flex()
                       .flex_row()
                       .flex_none()
                       .items_center()
                       .gap(frame::px(4))
                       .pr(frame::px(16))
                       .font_family("Geist")
                       .text_size(frame::px(11));
  if (swap) {
    row = std::move(row).child(Button(frame::ElementId("swap", hunk), "Swap")
                                   .style(ButtonStyle::Ghost)
                                   .size(ButtonSize::Small)
                                   .disabled(busy)
                                   .on_click([actions, hunk](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& cx) {
                                       c.swap_order(hunk, cx);
                                     });
                                   }));
  }
  return std::move(row).child(Button(frame::ElementId("clear", hunk), "Clear")
                                  .style(ButtonStyle::Ghost)
                                  .size(ButtonSize::Small)
                                  .disabled(busy)
                                  .on_click([actions, hunk](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                    actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& cx) {
                                      c.reset_hunk(hunk, cx);
                                    });
                                  }));
}

frame::Div small_text(std::string text, frame::Hsla colour) {
  return frame::div().flex_none().text_size(frame::px(11)).text_color(colour).child(frame::SharedString(std::move(text)));
}

}  // namespace

ConflictPane::ConflictPane(frame::Entity<ConflictActions> actions, frame::FocusHandle focus)
    : focus_(std::move(focus)), actions_(std::move(actions)) {}

// The observation is made while the entity is being built, because it needs the pane's own
// context, and is stored in the pane. Its callback just requests a redraw: the pane copies no
// conflict state and reads the actions afresh on each render.
frame::Entity<ConflictPane> ConflictPane::create(frame::App& app, frame::Entity<ConflictActions> actions) {
  return app.new_entity<ConflictPane>([&](Cx& cx) {
    ConflictPane pane(actions, cx.app().focus_handle());
    pane.observation_ = cx.observe(actions, [](ConflictPane&, const auto&, Cx& c) { c.notify(); });
    return pane;
  });
}

// Moves the current conflict one step and scrolls both lists to it. Nothing happens without an
// open conflict or without hunks.
void ConflictPane::go_to_conflict(bool forward, Cx& cx) {
  const auto& open = actions_.read(cx).open();
  if (!open || open->hunk_count() == 0) return;
  const size_t target = step_target(current_conflict_, open->hunk_count(), forward);
  const auto side_row = first_row_of(open->side_rows, target);
  const auto output_row = first_row_of(open->output_rows, target);
  // Both rows must be found before anything changes. Otherwise one list could move without the
  // other, or current_conflict_ could name a hunk that was not scrolled to.
  if (!side_row || !output_row) return;
  current_conflict_ = target;
  sides_list_.scroll_to_row(scroll_row(*side_row));
  output_list_.scroll_to_row(scroll_row(*output_row));
  cx.notify();
}

// Handles the horizontal part of a wheel event; a purely vertical one leaves early. Despite the
// name, the offset also moves the output list, since its rows read horizontal_scroll_ too.
void ConflictPane::scroll_sides(const frame::ScrollWheelEvent& event, frame::Window& window, Cx& cx) {
  const float dx = event.delta.in_pixels(window.line_height()).x;
  if (dx == 0) return;
  const auto& open = actions_.read(cx).open();
  const uint32_t widest = open && open->has_text() ? widest_line(*open->file()) : 0;
  // The same width the rows use for their number column, so the scroll limit is worked out for the
  // space that the text really has. The character width comes from the last render.
  const float numbers = open ? number_width(cx.app().text_system(), open->largest_number) : kNumberWidth;
  const float next =
      scrolled_offset(horizontal_scroll_, dx, widest, char_width_, sides_list_.viewport_size().width, numbers);
  // An offset that did not change, as may happen at the end of the range, needs no redraw.
  if (next == horizontal_scroll_) return;
  horizontal_scroll_ = next;
  cx.notify();
}

// Builds the header from left to right: path, state, failure, then the buttons. Which buttons
// appear depends on the number of hunks and on whether a merge tool is running.
frame::AnyElement ConflictPane::toolbar(const OpenConflict& open, bool busy, bool tool_running, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const size_t hunks = open.hunk_count();
  auto row = file_view::header_row(open.path, theme).child(small_text("Conflicted", theme.danger));
  if (hunks > 0) row = std::move(row).child(small_text(count_text(open.undecided_count()), theme.text_faint));
  if (open.failure_details) {
    // The failure gives way first, so that the path stays readable.
    row =
        std::move(row).child(frame::div()
                                 .flex_shrink(100)
                                 .min_w(frame::px(0))
                                 .whitespace_nowrap()
                                 .overflow_hidden()
                                 .text_ellipsis()
                                 .text_size(frame::px(11))
                                 .text_color(theme.danger)
                                 .child(frame::SharedString(std::string(notice::reason_line(*open.failure_details)))));
  }
  // The empty stretching element takes the free width and so pushes what follows to the right
  // edge.
  row = std::move(row).child(frame::div().flex_1());
  // The step handlers hold the pane weakly, so its own elements do not keep it alive. If it is
  // gone when a click arrives, the update fails and the result is deliberately dropped.
  auto weak = cx.weak_entity();
  // With a single conflict there is nowhere to step, so the buttons are left out. The key actions
  // registered in render still reach go_to_conflict.
  if (hunks >= 2) {
    auto step = [weak](bool forward) {
      return [weak, forward](const frame::ClickEvent&, frame::Window&, frame::App& app) {
        (void)weak.update(app, [&](ConflictPane& p, Cx& c) { p.go_to_conflict(forward, c); });
      };
    };
    row = std::move(row).child(
        frame::div()
            .flex()
            .flex_row()
            .flex_none()
            .gap(frame::px(4))
            .child(diff::step_button("previous-conflict", zorv_ui::IconName::ChevronUp, theme).on_click(step(false)))
            .child(diff::step_button("next-conflict", zorv_ui::IconName::ChevronDown, theme).on_click(step(true))));
  }
  auto actions = actions_;
  // While the tool runs, its button is replaced by one that stops the waiting. That one is not
  // tied to busy, because it has to stay usable during the very operation that it ends.
  if (tool_running) {
    row = std::move(row).child(Button("cancel-merge-tool", "Stop waiting for the merge tool")
                                   .style(ButtonStyle::Secondary)
                                   .size(ButtonSize::Medium)
                                   .on_click([actions](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     actions.read(app).cancel_merge_tool();
                                   }));
  } else {
    row = std::move(row).child(Button("open-merge-tool", "Open in merge tool")
                                   .style(ButtonStyle::Secondary)
                                   .size(ButtonSize::Medium)
                                   .disabled(busy)
                                   .on_click([actions, path = open.path](const frame::ClickEvent&, frame::Window&,
                                                                         frame::App& app) {
                                     actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& ccx) {
                                       c.open_merge_tool(path, ccx);
                                     });
                                   }));
  }
  if (hunks > 0) {
    // Whether the button is enabled is asked of the actions entity instead of being derived here
    // from the undecided count, so the rule stays in one place.
    row = std::move(row).child(Button("mark-resolved", "Mark resolved")
                                   .style(ButtonStyle::Primary)
                                   .size(ButtonSize::Medium)
                                   .disabled(!actions_.read(cx).can_mark_resolved())
                                   .on_click([actions](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                                     actions.update(app, [](ConflictActions& c, ConflictActions::Cx& ccx) {
                                       c.mark_resolved(ccx);
                                     });
                                   }));
  }
  return file_view::end_header_row(std::move(row), file_view::head_modes(explore_, open.path, cx.app()));
}

// Picks one of several views for the open conflict: loading, failed, whole file, no conflicting
// lines, or the panes. The order matters, because each check relies on the earlier ones having
// returned.
frame::AnyElement ConflictPane::body(const OpenConflict& open, bool busy, Cx& cx) {
  auto fill = [](auto child) { return frame::into_element(file_view::body().child(std::move(child))); };
  switch (open.load.kind) {
    case ConflictLoad::Kind::Loading: return fill(EmptyState(frame::SharedString()));
    case ConflictLoad::Kind::Failed:
      return fill(EmptyState("Could not read the conflict").detail(frame::SharedString(open.load.error)));
    case ConflictLoad::Kind::Loaded: break;
  }
  // Loading and Failed have returned by now. Only a loaded conflict may reach this dereference.
  const ConflictFile& file = *open.load.file;
  // The merge holds either segments or a reason why the file cannot be merged by lines. With a
  // reason there are no lines to choose from, so the view shows it with one button per side.
  if (const auto* reason = std::get_if<zorv_git::conflict::WholeOnlyReason>(&file.merge)) {
    return frame::into_element(frame::div()
                                   .id("whole-file")
                                   .flex()
                                   .flex_col()
                                   .flex_1()
                                   .min_h(frame::px(0))
                                   .items_center()
                                   .justify_center()
                                   .gap(frame::px(8))
                                   .child(frame::div()
                                              .text_size(frame::px(15))
                                              .font_weight(frame::FontWeight::Semibold)
                                              .child(frame::SharedString(whole_file_reason(*reason))))
                                   .child(frame::div()
                                              .flex()
                                              .flex_row()
                                              .gap(frame::px(8))
                                              .child(take_side_button(Side::Ours, file, busy, actions_))
                                              .child(take_side_button(Side::Theirs, file, busy, actions_))));
  }
  if (open.hunk_count() == 0) return fill(EmptyState("No conflicting lines"));
  return panes(open, busy, cx);
}

frame::AnyElement ConflictPane::panes(const OpenConflict& open, bool busy, Cx& cx) {
  const Theme& theme = Theme::global(cx.app());
  const bool rebase = open.in_progress == InProgressOperation::Rebase;
  auto weak = cx.weak_entity();
  // Reuses pair_row so that the two titles sit over the halves of the rows below, with the row
  // height then set again to 36 px.
  auto header = pair_row(side_header(Side::Ours, rebase, actions_, open, busy),
                         side_header(Side::Theirs, rebase, actions_, open, busy), theme)
                    .id("sides-header")
                    .h(frame::px(36))
                    .bg(theme.panel)
                    .border_b(1)
                    .border_b_color(theme.border);
  // The list is told the row count and a fixed row height and asks for elements by range, so a
  // long file does not need all its rows built at once. The count must come from the same
  // side_rows that the callback reads.
  auto sides = zorv_ui::components::virtual_list::virtual_list(
                   "sides", sides_list_, open.side_rows.size(), kConflictRowHeight,
                   [weak](frame::RowRange range, frame::Window&, frame::App& app) {
                     // The rows stay empty if the pane no longer exists, as the weak update then
                     // does not run the lambda.
                     frame::Elements rows;
                     (void)weak.update(app, [&](ConflictPane& p, Cx& c) { rows = p.side_rows_in_range(range.start, range.end, c); });
                     return rows;
                   })
                   .flex_1()
                   .w_full();
  auto output = zorv_ui::components::virtual_list::virtual_list(
                    "output", output_list_, open.output_rows.size(), kConflictRowHeight,
                    [weak](frame::RowRange range, frame::Window&, frame::App& app) {
                      frame::Elements rows;
                      (void)weak.update(app, [&](ConflictPane& p, Cx& c) { rows = p.output_rows_in_range(range.start, range.end, c); });
                      return rows;
                    })
                    .flex_1()
                    .w_full();
  // The wheel listener sits on the container around both lists, so a sideways scroll over the
  // sides or over the output moves them together.
  return frame::into_element(
      frame::div()
          .id("conflict-panes")
          .flex()
          .flex_col()
          .flex_1()
          .min_h(frame::px(0))
          .on_scroll_wheel(cx.listener([](ConflictPane& p, const frame::ScrollWheelEvent& e, frame::Window& w, Cx& c) {
            p.scroll_sides(e, w, c);
          }))
          .child(std::move(header))
          // The sides keep their share of the height; the output takes the rest.
          .child(file_view::rows_area("conflict-sides").flex_none().h(frame::relative(0.55f)).child(std::move(sides)))
          .child(frame::div()
                     .flex()
                     .flex_row()
                     .flex_none()
                     .items_center()
                     .gap(frame::px(8))
                     .h(frame::px(36))
                     .px(frame::px(16))
                     .bg(theme.panel)
                     .border_t(1)
                     .border_t_color(theme.border)
                     .border_b(1)
                     .border_b_color(theme.border)
                     .child(frame::div()
                                .text_size(frame::px(11))
                                .font_weight(frame::FontWeight::Semibold)
                                .child("Output")))
          .child(file_view::rows_area("conflict-output").child(std::move(output))));
}

// Builds the elements for rows start up to but not including end. It reads the open conflict anew,
// as the list may ask after the conflict was closed or replaced.
frame::Elements ConflictPane::side_rows_in_range(size_t start, size_t end, Cx& cx) {
  frame::Elements out;
  const ConflictActions& actions = actions_.read(cx);
  const auto& open = actions.open();
  if (!open || !open->has_text()) return out;
  // A range that no longer fits the current rows gives an empty result instead of a partial one,
  // which also keeps the index in the loop within bounds.
  if (end < start || end > open->side_rows.size()) return out;
  const Theme& theme = Theme::global(cx.app());
  const ConflictFile& file = *open->file();
  // Filled by position, in the field order of CellContext. The number width is measured here once
  // for the range, from the largest number of the whole file, so the column does not jump as rows
  // scroll by.
  CellContext ccx{&*open,
                  &theme,
                  theme.code_colors(),
                  horizontal_scroll_,
                  actions.busy(),
                  open->hunk_count(),
                  actions_,
                  number_width(cx.app().text_system(), open->largest_number)};
  for (size_t i = start; i < end; ++i) {
    const SideRow& row = open->side_rows[i];
    if (const auto* fold = std::get_if<FoldRow>(&row)) {
      out.push_back(frame::into_element(fold_row(fold->count, theme)));
    } else if (const auto* context = std::get_if<ContextRow>(&row)) {
      // The range counts bytes within this one segment, not within the file, so it has to be
      // applied to the segment that the row names.
      const std::string* plain = plain_text(file, context->segment);
      const std::string_view text = plain ? slice(*plain, context->range) : std::string_view();
      out.push_back(frame::into_element(pair_row(context_cell(Side::Ours, context->ours_number, text, ccx),
                                                 context_cell(Side::Theirs, context->theirs_number, text, ccx), theme)));
    } else if (const auto* heading = std::get_if<UndecidedRow>(&row)) {
      out.push_back(frame::into_element(
          pair_row(undecided_cell(Side::Ours, heading->hunk, ccx), undecided_cell(Side::Theirs, heading->hunk, ccx), theme)));
    } else {
      // std::get throws if the row holds another type. A new kind of side row therefore needs its
      // own branch above this one.
      const auto& pair = std::get<PairRow>(row);
      PairContext p;
      p.hunk = hunk_at(file, pair.segment);
      p.row = &pair;
      // The entry for a hunk is empty until it is decided, and then choices stays null. pair_cell
      // uses that null to leave out the choice bar and to treat the lines as not chosen.
      if (pair.hunk < open->choices.size() && open->choices[pair.hunk]) p.choices = &*open->choices[pair.hunk];
      std::vector<ByteRange> ours_ranges;
      std::vector<ByteRange> theirs_ranges;
      // Words can be compared only when both sides have a line on this row and the two differ. The
      // resulting ranges are offsets into the sliced lines, which is how line_text receives them,
      // not into the hunk's text.
      if (pair.changed && pair.ours && pair.theirs && p.hunk) {
        const std::string_view ours_text = slice(p.hunk->ours, pair.ours->range);
        const std::string_view theirs_text = slice(p.hunk->theirs, pair.theirs->range);
        std::tie(ours_ranges, theirs_ranges) = zorv_git::conflict::word_changes(ours_text, theirs_text);
      }
      // Set even when the lists are empty, because pair_cell binds references to them. The lists
      // live until the end of this loop pass, after both cells have been built.
      p.ours_ranges = &ours_ranges;
      p.theirs_ranges = &theirs_ranges;
      out.push_back(frame::into_element(
          pair_row(pair_cell(Side::Ours, pair.ours, p, ccx), pair_cell(Side::Theirs, pair.theirs, p, ccx), theme)));
    }
  }
  return out;
}

// Works like side_rows_in_range, with the same checks, but for the merged result: unchanged text,
// a header per conflict, and either the chosen lines or a row showing that the choice is open or
// empty.
frame::Elements ConflictPane::output_rows_in_range(size_t start, size_t end, Cx& cx) {
  frame::Elements out;
  const ConflictActions& actions = actions_.read(cx);
  const auto& open = actions.open();
  if (!open || !open->has_text()) return out;
  if (end < start || end > open->output_rows.size()) return out;
  const Theme& theme = Theme::global(cx.app());
  const CodeColors code = theme.code_colors();
  const bool busy = actions.busy();
  const ConflictFile& file = *open->file();
  const float numbers = number_width(cx.app().text_system(), open->largest_number);
  auto blank = [] { return frame::div().flex_none().w(frame::px(16)); };
  for (size_t i = start; i < end; ++i) {
    const OutputRow& row = open->output_rows[i];
    if (const auto* fold = std::get_if<FoldRow>(&row)) {
      out.push_back(frame::into_element(fold_row(fold->count, theme)));
    } else if (const auto* context = std::get_if<OutputContext>(&row)) {
      const std::string* plain = plain_text(file, context->segment);
      const std::string_view text = plain ? slice(*plain, context->range) : std::string_view();
      // The number shown is the line's place in the output, while the syntax spans are looked up
      // by its number in our version. The two drift apart once a conflict above adds or drops
      // lines, so they must not be swapped.
      out.push_back(frame::into_element(row_frame()
                                            .child(line_number(context->output_number, code, numbers))
                                            .child(blank())
                                            .child(line_text(text, spans_of(*open, Side::Ours, context->ours_number), {},
                                                             {}, code, horizontal_scroll_))));
    } else if (const auto* header = std::get_if<HunkHeaderRow>(&row)) {
      frame::Div frame_row = row_frame()
                                 .font_family("Geist")
                                 .text_size(frame::px(11))
                                 .px(frame::px(16))
                                 .gap(frame::px(8))
                                 .bg(code.overlay_alt)
                                 .text_color(code.text_muted)
                                 .child(frame::SharedString(fmt::format("Conflict {}", header->hunk + 1)))
                                 .child(frame::div().flex_1());
      // A hunk beyond the end of the choices counts as undecided, the same as one with an empty
      // entry. Testing the size first keeps the lookup within bounds.
      const bool undecided = header->hunk >= open->choices.size() || !open->choices[header->hunk];
      // "Keep neither" is a way to decide a conflict without picking a line, so it is offered just
      // while no decision exists. While busy it is left out altogether, not drawn disabled.
      if (undecided && !busy) {
        frame_row = std::move(frame_row).child(
            Button(frame::ElementId("nothing", header->hunk), "Keep neither")
                .style(ButtonStyle::Ghost)
                .size(ButtonSize::Small)
                .on_click([actions = actions_, hunk = header->hunk](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                  actions.update(app, [&](ConflictActions& c, ConflictActions::Cx& ccx) { c.choose_nothing(hunk, ccx); });
                }));
      }
      out.push_back(frame::into_element(std::move(frame_row)));
    } else if (std::holds_alternative<UnresolvedRow>(row)) {
      out.push_back(frame::into_element(row_frame().bg(theme.warning.alpha_scaled(0.08f))));
    } else if (const auto* empty = std::get_if<EmptyRow>(&row)) {
      // A decided conflict that contributes no line still needs a row, or there would be no place
      // for Clear. Swap is off, as there are no lines to reorder.
      out.push_back(frame::into_element(row_frame()
                                            .child(choice_bar(theme))
                                            .child(frame::div().flex_1())
                                            .child(hunk_controls(actions_, empty->hunk, false, busy))));
    } else {
      const auto& chosen = std::get<ChosenRow>(row);
      const ConflictHunk* hunk = hunk_at(file, chosen.segment);
      // Text and syntax spans must come from the side the line was chosen from, while the number
      // drawn is its place in the output. A missing hunk leaves the row in place with empty text.
      const std::string_view text = hunk ? slice(side_of(*hunk, chosen.side), chosen.range) : std::string_view();
      frame::Div line = row_frame()
                            .child(choice_bar(theme))
                            .child(frame::div()
                                       .flex()
                                       .flex_row()
                                       .items_center()
                                       .flex_1()
                                       .min_w(frame::px(0))
                                       .h_full()
                                       .overflow_hidden()
                                       .bg(code.added_tint)
                                       .child(line_number(chosen.output_number, code, numbers))
                                       .child(blank())
                                       .child(line_text(text, spans_of(*open, chosen.side, chosen.side_number), {}, {},
                                                        code, horizontal_scroll_)))
                            .child(frame::div()
                                       .flex_none()
                                       .font_family("Geist")
                                       .text_size(frame::px(11))
                                       .text_color(theme.text_faint)
                                       .whitespace_nowrap()
                                       .px(frame::px(8))
                                       .child(side_id(chosen.side)));
      // The controls act on the whole hunk, so they appear once, on its first chosen line, and not
      // on each line.
      if (chosen.first_in_hunk) {
        bool swap = false;
        if (chosen.hunk < open->choices.size() && open->choices[chosen.hunk]) {
          const LineChoices& c = *open->choices[chosen.hunk];
          auto any = [](const std::vector<uint8_t>& f) { return std::any_of(f.begin(), f.end(), [](uint8_t v) { return v != 0; }); };
          // Changing the order makes sense only with lines from both sides. Flags {1, 0} for ours
          // and {0, 0} for theirs give no Swap; with {0, 1} for theirs it appears.
          swap = any(c.ours) && any(c.theirs);
        }
        line = std::move(line).child(hunk_controls(actions_, chosen.hunk, swap, busy));
      }
      out.push_back(frame::into_element(std::move(line)));
    }
  }
  return out;
}

frame::AnyElement ConflictPane::render(frame::Window&, Cx& cx) {
  // Measured on each render and kept for scroll_sides, which has no text layout of its own to take
  // the width from.
  char_width_ = diff::measure_digit_width(cx.app());
  const Theme& theme = Theme::global(cx.app());
  const ConflictActions& actions = actions_.read(cx);
  const auto& open = actions.open();
  const std::optional<std::string> path = open ? std::optional<std::string>(open->path) : std::nullopt;
  // Scroll positions and the current conflict go back to the start when another file is shown or
  // the conflict is closed. A redraw of the same path, such as after a choice, keeps them, so the
  // view does not jump under the user.
  if (path != shown_path_) {
    sides_list_.scroll_to_row(0);
    output_list_.scroll_to_row(0);
    current_conflict_ = 0;
    horizontal_scroll_ = 0;
    shown_path_ = path;
  }
  // The root carries the focus, the key context and the actions, and is built even when no
  // conflict is open. In that case it is returned below without a toolbar or body.
  auto root = frame::div()
                  .id("conflict-view")
                  .track_focus(focus_)
                  .key_context("ConflictView")
                  .on_mouse_down(frame::MouseButton::Left,
                                 [focus = focus_](const frame::MouseDownEvent&, frame::Window& w, frame::App&) {
                                   // The view's keys work once it was clicked.
                                   if (!focus.contains_focused(w)) focus.focus(w);
                                 })
                  .on_action<act::conflict_view::Dismiss>(cx.listener([](ConflictPane& p, const auto&, frame::Window&, Cx& c) {
                    // Dismiss closes the conflict in the actions entity, not the pane. The pane
                    // then finds nothing open on its next render and shows just the background.
                    p.actions_.update(c, [](ConflictActions& a, ConflictActions::Cx& acx) { a.close(acx); });
                  }))
                  .on_action<act::conflict_view::NextConflict>(
                      cx.listener([](ConflictPane& p, const auto&, frame::Window&, Cx& c) { p.go_to_conflict(true, c); }))
                  .on_action<act::conflict_view::PreviousConflict>(
                      cx.listener([](ConflictPane& p, const auto&, frame::Window&, Cx& c) { p.go_to_conflict(false, c); }))
                  .flex()
                  .flex_col()
                  .flex_1()
                  .flex_basis(frame::px(0))
                  .size_full()
                  .min_w(frame::px(0))
                  .bg(theme.background);
  if (!open) return frame::into_element(std::move(root));
  const bool busy = actions.busy();
  return frame::into_element(std::move(root)
                                 .child(toolbar(*open, busy, actions.merge_tool_running(), cx))
                                 .child(body(*open, busy, cx)));
}

}  // namespace zorv_app::conflicts
