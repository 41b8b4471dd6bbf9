/*
 * Shows the recorded commands as a list that can be filtered, expanded one record at a time and
 * copied from. While the panel is open, a follower task delivers lists of records. A new list, a
 * changed filter or a changed selection goes through rebuild_rows, which derives the rows and the
 * flat list of drawn entries from the records, and rendering reads those two. An entry points to
 * its row by index, so both must be replaced together. Handlers hold a weak handle and a record's
 * id rather than a reference, because panel and rows can change before they run.
 */
#include "zorv_app/command_log/command_log_panel.h"

#include <algorithm>
#include <cstdlib>

#include "frame/div.h"
#include "frame/follow.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/actions/deferred_handler.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/command_log/output_text.h"
#include "zorv_app/dates/dates.h"
#include "zorv_app/layout/layout.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_ui/components/controls/button.h"
#include "zorv_ui/components/controls/segmented_control.h"
#include "zorv_ui/components/icon.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::command_log {

using frame::px;
using zorv_git::operation::CommandLog;
using zorv_ui::components::controls::Button;
using zorv_ui::components::controls::ButtonSize;
using zorv_ui::components::controls::ButtonStyle;
using zorv_ui::components::controls::SegmentedControl;
using zorv_ui::components::menu::MenuItem;

namespace {

// The command log's flag among the layout record's shown panels.
constexpr uint8_t kLayoutPanel = 2;

// An empty HOME counts as unset, so the caller gets either a usable path or nothing.
std::optional<std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::nullopt;
  return std::string(home);
}

// The pointer belongs to the list and stays good only while some list holds the record. An unknown
// id gives nullptr, which callers must expect: the rows can change between drawing and a click.
const CommandRecord* find_row(const CommandRecords& rows, uint64_t id) {
  auto at = std::find_if(rows.begin(), rows.end(), [id](const auto& r) { return r->id == id; });
  return at == rows.end() ? nullptr : at->get();
}

}  // namespace

std::optional<std::string> command_text(const CommandRecords& rows, uint64_t id, bool with_folder) {
  const CommandRecord* record = find_row(rows, id);
  if (!record) return std::nullopt;
  return record->shell_line(with_folder);
}

// Nothing comes back in two cases, when the id has no row and when the record has no output text.
std::optional<std::string> output_text_of(const CommandRecords& rows, uint64_t id) {
  const CommandRecord* record = find_row(rows, id);
  if (!record) return std::nullopt;
  return output_text(*record);
}

// If the id is no longer among the rows, the clipboard keeps its content.
void copy_command(const CommandLogPanel& panel, uint64_t id, bool with_folder, frame::App& app) {
  if (auto text = command_text(panel.rows(), id, with_folder)) {
    app.write_to_clipboard(frame::ClipboardItem::plain(std::move(*text)));
  }
}

void copy_output(const CommandLogPanel& panel, uint64_t id, frame::App& app) {
  if (auto text = output_text_of(panel.rows(), id)) app.write_to_clipboard(frame::ClipboardItem::plain(std::move(*text)));
}

// The records start as an empty list and not as null, because rebuild_rows dereferences the
// pointer and a filter can be set before the first list arrives.
CommandLogPanel::CommandLogPanel(std::shared_ptr<CommandLog> log, zorv_git::RepoWorkers workers)
    : workers_(std::move(workers)), log_(std::move(log)), records_(std::make_shared<const CommandRecords>()) {}

void CommandLogPanel::close_menu(frame::App& app) {
  // Cancelling lets the menu ask to close, which gives the focus back where it was.
  if (auto open = menu_.menu()) {
    open->update(app, [](zorv_ui::components::menu::ContextMenu& m, zorv_ui::components::menu::ContextMenu::Cx& mcx) {
      m.cancel(mcx);
    });
  }
}

// Opening starts the follower and asks for the time offset; closing drops the follower. A menu is
// closed in both directions, so none is left over from the panel's previous state.
void CommandLogPanel::toggle(Cx& cx) {
  open_ = !open_;
  close_menu(cx.app());
  if (cx.app().has_global<layout::Shared>()) layout::Shared::set_shown(kLayoutPanel, !open_, cx.app());
  if (open_) {
    follow_task_ = cx.spawn(frame::follower(
        log_->reader(), [](CommandLogPanel& p, Cx& c, auto records) { p.take_records(std::move(records), c); }));
    // Asked again at each opening, so a changed time zone or a switch to summer time shows after
    // reopening.
    request_utc_offset(cx);
  } else {
    // Giving up the task ends the following. The last records, the filter and the selection stay,
    // and reopening starts from them.
    follow_task_.reset();
  }
  cx.notify();
}

// Looks the offset up on a worker, so the interface does not wait for it. The waiting task holds
// the panel weakly and does not keep it alive.
void CommandLogPanel::request_utc_offset(Cx& cx) {
  auto answer = actions::on_workers<std::optional<int32_t>>(workers_, [] { return dates::local_utc_offset(); });
  cx.spawn([answer = std::move(answer)](frame::WeakEntity<CommandLogPanel> weak,
                                        frame::AsyncApp app) mutable -> frame::Task<void> {
      std::optional<std::optional<int32_t>> offset = co_await answer;
      // The outer optional is empty when the job gave no answer, the inner one when there is no
      // known offset. In both cases the previous offset stays in use.
      if (!offset || !*offset) co_return;
      (void)weak.update(app, [&](CommandLogPanel& p, Cx& c) {
        p.utc_offset_ = **offset;
        // Start times drawn so far used the old offset, so they need another draw.
        c.notify();
      });
    })
      .detach();
}

void CommandLogPanel::set_filter(size_t index, Cx& cx) {
  // The index comes from the filter control's three labels, which must stay in the order of
  // CommandLogFilter. Larger values are turned away before the cast could make an invalid filter.
  if (index > 2) return;
  auto filter = static_cast<CommandLogFilter>(index);
  // Choosing the current filter again must not throw the reader back to the top.
  if (filter == filter_) return;
  filter_ = filter;
  rebuild_rows();
  // The old scroll position refers to rows of the other filter, so the list starts again at its
  // first row.
  list_state_.scroll_to_row(0);
  cx.notify();
}

// A second click on the selected record clears the selection. The entries are rebuilt because the
// lines of detail under a record are entries of their own.
void CommandLogPanel::select(uint64_t id, Cx& cx) {
  selected_ = selected_ == id ? std::nullopt : std::optional<uint64_t>(id);
  rebuild_rows();
  cx.notify();
}

void CommandLogPanel::take_records(std::shared_ptr<const CommandRecords> records, Cx& cx) {
  // Taken before the rebuild, which replaces the rows. The front row is the newest, as rows run
  // from the highest id down.
  std::optional<uint64_t> newest;
  if (!rows_.empty()) newest = rows_.front()->id;
  // A null list is treated as an empty one, which keeps records_ safe to dereference.
  records_ = records ? std::move(records) : std::make_shared<const CommandRecords>();
  rebuild_rows();
  if (newest) {
    // Counts the rows that arrived above the former first one: if that was 7 and the rows now
    // begin 9, 8, 7, the count is 2. Telling the list lets it allow for them in its scroll
    // position. Rows that the filter hides are not counted, and after an empty list there is no
    // former row to compare with.
    size_t above = 0;
    while (above < rows_.size() && rows_[above]->id > *newest) ++above;
    if (above > 0) list_state_.rows_added_above(above);
  }
  cx.notify();
}

void CommandLogPanel::rebuild_rows() {
  LogRows built = build_rows(*records_, filter_, selected_, home_folder(), &details_);
  rows_ = std::move(built.rows);
  entries_ = std::move(built.entries);
  // The selection is an input and a result: what build_rows returns replaces it, so it agrees with
  // the entries just built.
  selected_ = built.selected;
}

void CommandLogPanel::open_menu(uint64_t id, frame::Point<float> position, frame::Window& window, Cx& cx) {
  const CommandRecord* record = find_row(rows_, id);
  if (!record) return;
  auto weak = cx.weak_entity();
  // The menu items carry the id, not the record found above, since new records can replace the
  // rows while the menu is open. The record is looked up again when an item is picked.
  auto copy = [](CommandLogPanel& p, Cx& c, uint64_t record_id, bool with_folder) {
    p.copy_command(record_id, with_folder, c.app());
  };
  std::vector<MenuItem> items;
  items.push_back(MenuItem::make_action("Copy command", actions::deferred_menu_action(weak, copy, id, false)));
  items.push_back(
      MenuItem::make_action("Copy command with its folder", actions::deferred_menu_action(weak, copy, id, true)));
  items = zorv_ui::components::menu::with_separator(std::move(items));
  // Without output the item stays in the menu, disabled and with the reason beside it, so the menu
  // keeps its shape from record to record.
  if (output_text(*record)) {
    items.push_back(MenuItem::make_action(
        "Copy output", actions::deferred_menu_action(
                           weak, [](CommandLogPanel& p, Cx& c, uint64_t record_id) { p.copy_output(record_id, c.app()); },
                           id)));
  } else {
    MenuItem output = MenuItem::make_action("Copy output");
    output.disabled = true;
    output.detail = frame::SharedString("It wrote nothing");
    items.push_back(std::move(output));
  }
  menu_.open_at(std::move(items), position, window, cx.app(), cx.entity_id());
  cx.notify();
}

// Builds the elements for the visible part of the list. Each entry gives one element of
// kRowHeight, the same height the virtual list is told; a different height here would put rows out
// of step with the scroll position.
frame::Elements CommandLogPanel::render_entries(frame::RowRange range, frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  frame::Elements out;
  // The range is cut to the entries there are, so a range that reaches past the end draws fewer
  // rows instead of reading beyond the vector.
  const size_t end = std::min(range.end, entries_.size());
  auto weak = cx.weak_entity();
  for (size_t i = range.start; i < end; ++i) {
    // A line of detail has no id and no handlers, so clicking it does not change the selection.
    if (const auto* line = std::get_if<DetailEntry>(&entries_[i])) {
      auto el = frame::div()
                    .flex_none()
                    .w_full()
                    .h(px(kRowHeight))
                    .pl(px(40))
                    .pr(px(16))
                    .flex()
                    .flex_row()
                    .items_center()
                    .text_size(px(12))
                    .truncate();
      el = line->monospace ? std::move(el).font_family("Geist Mono").text_color(theme.text_muted)
                           : std::move(el).text_color(theme.text_faint);
      out.push_back(frame::into_element(std::move(el).child(frame::text(line->text))));
      continue;
    }
    // The index is valid because rows and entries come from the same rebuild. An entry that is not
    // a detail must be a record: std::get throws for a further kind.
    const CommandRecord& record = *rows_[std::get<RecordEntry>(entries_[i]).row];
    // Copied so that the handlers below can capture it; the record itself may be gone when they
    // run.
    const uint64_t id = record.id;
    const bool is_selected = selected_ == id;
    auto row = frame::div()
                   .id(frame::ElementId("command", id))
                   .flex_none()
                   .w_full()
                   .h(px(kRowHeight))
                   .flex()
                   .flex_row()
                   .items_center()
                   .gap(px(8))
                   .px(px(16))
                   .text_size(px(12))
                   .whitespace_nowrap()
                   .on_click([weak, id](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                     (void)weak.update(app, [&](CommandLogPanel& p, Cx& c) { p.select(id, c); });
                   })
                   .on_mouse_down(frame::MouseButton::Right,
                                  [weak, id](const frame::MouseDownEvent& e, frame::Window& w, frame::App& app) {
                                    (void)weak.update(app, [&](CommandLogPanel& p, Cx& c) {
                                      p.open_menu(id, e.position, w, c);
                                    });
                                  });
    // The hover colour is set for unselected rows alone, so it does not cover the selected one's
    // background.
    if (is_selected) {
      row = std::move(row).bg(theme.row_selected);
    } else {
      row = std::move(row).hover([hover = theme.row_hover](frame::StyleRefinement s) { return std::move(s).bg(hover); });
    }
    StatusCell status = status_cell(record);
    // A tone other than Danger and Faint falls back to the normal text colour.
    frame::Hsla status_color = status.tone == StatusTone::Danger  ? theme.danger
                               : status.tone == StatusTone::Faint ? theme.text_faint
                                                                  : theme.text;
    // Fixed widths that do not shrink keep the columns aligned from row to row. The command line
    // between them takes what is left and is truncated.
    auto cell = [](float width) { return frame::div().flex_none().w(px(width)).overflow_hidden().truncate(); };
    row = std::move(row)
              .child(zorv_ui::components::Icon(
                  is_selected ? zorv_ui::IconName::ChevronDown : zorv_ui::IconName::ChevronRight, 13, theme.text_faint))
              .child(cell(64).text_color(theme.text_faint).child(frame::text(
                  frame::SharedString(start_time_text(record.started, utc_offset_)))))
              .child(cell(80)
                         .text_color(record.background ? theme.text_faint : theme.text_muted)
                         .child(frame::text(record.background ? frame::SharedString("Background") : frame::SharedString("User"))))
              .child(cell(120).text_color(theme.text_muted).child(frame::text(
                  frame::SharedString(zorv_ui::components::shown_name(repo::display_name(record.folder))))))
              .child(frame::div()
                         .flex_1()
                         .min_w(px(0))
                         .truncate()
                         .font_family("Geist Mono")
                         .text_size(px(12))
                         .text_color(record.background ? theme.text_muted : theme.text)
                         .child(frame::text(frame::SharedString(zorv_ui::components::shown_name(record.plain_line())))))
              .child(cell(64).text_right().text_color(theme.text_faint).child(frame::text(
                  frame::SharedString(duration_cell(record)))))
              .child(cell(84).text_color(status_color).child(frame::text(frame::SharedString(status.text))))
              .child(Button(frame::ElementId("copy-command", id), "Copy")
                         .style(ButtonStyle::Ghost)
                         .size(ButtonSize::Small)
                         .on_click([weak, id](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                           // Without this the click would go on to the row's own handler and open
                           // or close its details as well.
                           app.stop_propagation();
                           (void)weak.update(app, [&](CommandLogPanel& p, Cx& c) { p.copy_command(id, false, c.app()); });
                         }));
    out.push_back(frame::into_element(std::move(row)));
  }
  (void)window;
  return out;
}

frame::AnyElement CommandLogPanel::render(frame::Window& window, Cx& cx) {
  // A closed panel draws an empty element and leaves its state alone.
  if (!open_) return frame::into_element(frame::div());
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  auto weak = cx.weak_entity();
  // The count in the header is that of the rows, not of the entries, so it follows the filter but
  // does not grow when a record is expanded.
  auto header =
      frame::div()
          .flex_none()
          .w_full()
          .h(px(36))
          .flex()
          .flex_row()
          .items_center()
          .gap(px(8))
          .px(px(16))
          .whitespace_nowrap()
          .border_b(1)
          .border_b_color(theme.border)
          .child(frame::div().font_weight(frame::FontWeight::Semibold).child(frame::text("Command log")))
          .child(frame::div().text_size(px(11)).text_color(theme.text_faint).child(
              frame::text(frame::SharedString(count_text(rows_.size())))))
          .child(frame::div().flex_1())
          .child(frame::div().flex_none().child(
              SegmentedControl("command-log-filter", {"All", "User", "Background"}, static_cast<size_t>(filter_))
                  .on_select([weak](size_t index, frame::Window&, frame::App& app) {
                    (void)weak.update(app, [&](CommandLogPanel& p, Cx& c) { p.set_filter(index, c); });
                  })))
          .child(Button("command-log-close", "Close")
                     .style(ButtonStyle::Ghost)
                     .size(ButtonSize::Medium)
                     .on_click([weak](const frame::ClickEvent&, frame::Window&, frame::App& app) {
                       (void)weak.update(app, [](CommandLogPanel& p, Cx& c) { p.toggle(c); });
                     }));
  auto root = frame::div()
                  .id("command-log")
                  .size_full()
                  .flex()
                  .flex_col()
                  .bg(theme.panel)
                  .border_t(1)
                  .border_t_color(theme.border)
                  .child(std::move(header));
  if (!entries_.empty()) {
    // The minimum height of 0 lets the list shrink to the space under the header and scroll inside
    // it, instead of growing to the height of its content.
    root = std::move(root).child(frame::div().flex_1().min_h(px(0)).w_full().child(
        zorv_ui::components::virtual_list::virtual_list(
            "command-log-rows", list_state_, entries_.size(), kRowHeight,
            [weak](frame::RowRange range, frame::Window& w, frame::App& app) {
              // Stays empty if the panel no longer exists, and the list then draws nothing.
              frame::Elements rows;
              (void)weak.update(app, [&](CommandLogPanel& p, Cx& c) { rows = p.render_entries(range, w, c); });
              return rows;
            })
            .size_full()));
  } else {
    // The message depends on the filter, so an empty list can be told apart from one where the
    // filter matches nothing.
    root = std::move(root).child(frame::div()
                                     .flex_1()
                                     .w_full()
                                     .flex()
                                     .items_center()
                                     .justify_center()
                                     .text_color(theme.text_faint)
                                     .child(frame::text(frame::SharedString(std::string(empty_text(filter_))))));
  }
  // Added after the header and the list, so the open menu is painted over them.
  if (auto overlay = menu_.render()) root = std::move(root).child(std::move(*overlay));
  (void)window;
  return frame::into_element(std::move(root));
}

}  // namespace zorv_app::command_log
