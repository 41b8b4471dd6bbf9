#pragma once

// The keymap editor: every command with its keys, filtered by title; a row records a new key
// from the next key press, clears the command's keys or resets them to the defaults, and
// names the other commands that the same keys run. keymap.toml's problems are listed below.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/app.h"
#include "frame/div.h"
#include "zorv_app/commands/table.h"
#include "zorv_ui/components/virtual_list.h"
#include "zorv_ui/text_field/text_field.h"

namespace zorv_app::keymap_editor {

inline constexpr std::string_view kRecordingText = "Press a key… (Esc cancels)";
inline constexpr std::string_view kNote = "Changes apply at once and are saved in keymap.toml.";

// What a command's row shows.
struct RowModel {
  std::string title;
  std::string group_line;                 // "View · in the graph"
  std::optional<std::string> clash_line;  // "Also runs: …"
  std::string key_text;                   // "↑  K", "None", or the recording prompt
  bool recording = false;
  bool can_clear = false;
  bool can_reset = false;
};

// The other commands, in table order, that one of the command's current keys also runs.
std::vector<const commands::Command*> clashes_with(const commands::Command& command, frame::App& app);
// The keystroke text a recorded key press is written as ("secondary-shift-x").
std::string recorded_text(const frame::Keystroke& keystroke);

class KeymapEditor {
 public:
  using Cx = frame::Context<KeymapEditor>;

  explicit KeymapEditor(Cx& cx);

  void focus_filter(frame::Window& window, Cx& cx);
  void refilter(Cx& cx);
  // "Record" on a row: the next key press anywhere becomes the command's only key, and goes
  // no further (escape cancels). Leaving the pane, closing the page or the window losing the
  // focus ends the recording.
  void record(std::string_view id, frame::Window& window, Cx& cx);
  void stop_recording(Cx& cx);
  void clear(std::string_view id, Cx& cx);
  void reset(std::string_view id, Cx& cx);

  RowModel row_model(const commands::Command& command, frame::App& app) const;
  const std::vector<const commands::Command*>& listed() const { return commands_; }
  std::optional<std::string_view> recording() const { return recording_; }
  const frame::Entity<zorv_ui::text_field::TextField>& filter_field() const { return filter_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);
  frame::AnyElement command_row(size_t position, frame::Window& window, Cx& cx);

 private:
  // Whether the key press was the recording's.
  bool on_keystroke(const frame::Keystroke& keystroke, Cx& cx);

  frame::Entity<zorv_ui::text_field::TextField> filter_;
  std::string query_;
  std::vector<const commands::Command*> commands_;
  zorv_ui::components::virtual_list::VirtualListState list_;
  std::optional<std::string_view> recording_;
  std::optional<frame::Subscription> keystrokes_;
  std::optional<frame::Subscription> activation_;
  frame::Subscription filter_changes_;
};

}  // namespace zorv_app::keymap_editor
