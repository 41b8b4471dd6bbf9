#pragma once

// The command log panel: every git command the program ran, newest first, with its start
// time, origin, repository, command line, duration and ending; the selected row unfolds its
// folder, full command line and output under it, and a row's menu copies the command (with or
// without its folder) or its output. It follows the shared log only while it is shown.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/element.h"
#include "frame/executor.h"
#include "frame/geometry.h"
#include "zorv_app/command_log/log_rows.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/workers.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/virtual_list.h"

namespace zorv_app::command_log {

class CommandLogPanel;

// The text the copy actions put on the clipboard; none when the record is not among the rows
// (or, for the output, has none yet).
std::optional<std::string> command_text(const CommandRecords& rows, uint64_t id, bool with_folder);
std::optional<std::string> output_text_of(const CommandRecords& rows, uint64_t id);
// Writes them to the clipboard as plain text; nothing happens without a text.
void copy_command(const CommandLogPanel& panel, uint64_t id, bool with_folder, frame::App& app);
void copy_output(const CommandLogPanel& panel, uint64_t id, frame::App& app);

class CommandLogPanel {
 public:
  using Cx = frame::Context<CommandLogPanel>;
  static constexpr float kRowHeight = 24;

  CommandLogPanel(std::shared_ptr<zorv_git::operation::CommandLog> log, zorv_git::RepoWorkers workers);

  // Shows the panel when hidden, hides it when shown; the layout record keeps the flag.
  void toggle(Cx& cx);
  // The filter control's segment; an index above 2 is ignored.
  void set_filter(size_t index, Cx& cx);
  // A click on a record row: selects it, or clears the selection when it was selected.
  void select(uint64_t id, Cx& cx);
  // The row menu at `position` (window coordinates).
  void open_menu(uint64_t id, frame::Point<float> position, frame::Window& window, Cx& cx);
  void copy_command(uint64_t id, bool with_folder, frame::App& app) const {
    command_log::copy_command(*this, id, with_folder, app);
  }
  void copy_output(uint64_t id, frame::App& app) const { command_log::copy_output(*this, id, app); }
  // A newer list of the log (oldest first): rebuilds the rows, keeping the rows the user looks
  // at in place when commands arrived above them.
  void take_records(std::shared_ptr<const CommandRecords> records, Cx& cx);
  void rebuild_rows();

  frame::AnyElement render(frame::Window& window, Cx& cx);
  frame::Elements render_entries(frame::RowRange range, frame::Window& window, Cx& cx);

  bool is_open() const { return open_; }
  CommandLogFilter filter() const { return filter_; }
  std::optional<uint64_t> selected() const { return selected_; }
  const CommandRecords& rows() const { return rows_; }
  const std::vector<LogListEntry>& entries() const { return entries_; }
  int32_t utc_offset() const { return utc_offset_; }
  const zorv_ui::components::menu::MenuAtPointer& menu() const { return menu_; }
  const zorv_ui::components::virtual_list::VirtualListState& list_state() const { return list_state_; }

 private:
  void close_menu(frame::App& app);
  void request_utc_offset(Cx& cx);

  std::optional<uint64_t> selected_;
  zorv_git::RepoWorkers workers_;
  CommandRecords rows_;
  std::vector<LogListEntry> entries_;
  std::optional<frame::Task<void>> follow_task_;
  std::shared_ptr<zorv_git::operation::CommandLog> log_;
  std::shared_ptr<const CommandRecords> records_;
  zorv_ui::components::virtual_list::VirtualListState list_state_;
  zorv_ui::components::menu::MenuAtPointer menu_;
  int32_t utc_offset_ = 0;
  bool open_ = false;
  CommandLogFilter filter_ = CommandLogFilter::All;
  DetailCache details_;
};

}  // namespace zorv_app::command_log
