#pragma once

// The window layout record: the stored sizes of every divided pane (LayoutSlot) and the
// visibility of the main window's collapsible panels, kept in one application global
// (Shared). It is filled from state.toml's `layout` table when the main window is built and
// sent back through the store whenever it changed and no drag is running. UI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "frame/div.h"
#include "frame/fwd.h"
#include "zorv_store/store/store.h"
#include "zorv_store/store/ui_change.h"

namespace zorv_app::layout {

enum class LayoutSlot : uint8_t {
  Sidebar = 0,
  Inspector,
  CommandLog,
  Diff,
  Staging,
  CommitBox,
  Details,
  Lists,
  CompareCommits,
  BlameCommit,
};
inline constexpr size_t kSlotCount = 10;

// One row of the slot table. A pixel slot's drag is bounded by `min`..`max`; a fraction
// slot stores the first pane's share in thousandths and keeps each pane at least a fifth.
struct SlotInfo {
  LayoutSlot slot;
  std::string_view key;  // in state.toml's `layout` table
  bool fraction;
  bool stacked;  // panes above each other
  uint32_t min;
  uint32_t max;
};

inline constexpr std::array<SlotInfo, kSlotCount> kSlots{{
    {LayoutSlot::Sidebar, "sidebar", false, false, 200, 420},
    {LayoutSlot::Inspector, "inspector", false, false, 300, 640},
    {LayoutSlot::CommandLog, "command_log", false, true, 120, 10000},
    {LayoutSlot::Diff, "diff", true, false, 0, 0},
    {LayoutSlot::Staging, "staging", true, true, 0, 0},
    {LayoutSlot::CommitBox, "commit_box", false, true, 64, 10000},
    {LayoutSlot::Details, "details", false, true, 120, 10000},
    {LayoutSlot::Lists, "lists", false, false, 240, 640},
    {LayoutSlot::CompareCommits, "compare_commits", true, true, 0, 0},
    {LayoutSlot::BlameCommit, "blame_commit", false, false, 120, 520},
}};

constexpr const SlotInfo& slot_info(LayoutSlot slot) { return kSlots[static_cast<size_t>(slot)]; }

inline constexpr float kFractionMargin = 0.2f;

// The flat `layout` table of state.toml: sizes under slot keys, and flags.
using LayoutTable = zorv_store::store::ui_change::SetLayout;

struct WindowLayout {
  std::array<std::optional<uint32_t>, kSlotCount> sizes;  // none: the pane's own default
  bool sidebar_hidden = false;
  bool inspector_hidden = false;
  bool command_log_hidden = true;
  bool files_as_tree = false;

  std::optional<uint32_t> size(LayoutSlot slot) const { return sizes[static_cast<size_t>(slot)]; }
  // Panels 0 sidebar, 1 inspector, 2 command log; false for any other.
  bool panel_hidden(LayoutSlot slot) const;

  // Keys of other kinds, and unknown keys, are ignored; a missing key keeps the default.
  static WindowLayout from_table(const LayoutTable& table);
  // Present sizes, and only the flags that are true (the command log as `command_log_open`).
  LayoutTable to_table() const;

  friend bool operator==(const WindowLayout&, const WindowLayout&) = default;
};

// The application global holding the record.
struct Shared {
  // The slot being dragged and the record as it was when that drag began.
  std::optional<std::pair<LayoutSlot, WindowLayout>> drag;
  std::optional<zorv_store::store::Store> store;  // none: nothing is saved
  WindowLayout layout;
  bool dirty = false;

  // Installs the record read from `table` (no drag, not dirty), replacing an earlier one.
  static void load(const LayoutTable& table, std::optional<zorv_store::store::Store> store, frame::App& app);
  // A copy of the record; the defaults when none is installed.
  static WindowLayout current(frame::App& app);

  // Panel 0, 1 or 2 (sidebar, inspector, command log) hidden or shown; saves.
  static void set_shown(uint8_t panel, bool hidden, frame::App& app);
  static void set_files_as_tree(bool as_tree, frame::App& app);
  // For a fraction slot: the first pane's share, each pane keeping at least `margin`
  // (raised to 0.2, cut to 0.5); saves.
  static void set_fraction(LayoutSlot slot, float fraction, float margin, frame::App& app);
  // For a pixel slot: the size a drag asks for, cut to `limit` and the slot's bounds. A
  // collapsible panel dragged below half its minimum hides instead. Saved at the next redraw.
  static void resize_slot(LayoutSlot slot, float size, float limit, frame::App& app);
  // Back to the pane's default size; saves.
  static void reset_slot(LayoutSlot slot, frame::App& app);
  static void begin_drag(LayoutSlot slot, frame::App& app);
  // Sends the record to the store when it changed and no drag is running. Called at the
  // start of every render of the main window.
  static void save_if_changed(frame::App& app);
  // Sends what changed even while a drag runs: the program is ending and draws no more.
  static void save_at_quit(frame::App& app);
};

// What a divider's drag carries.
struct SlotDrag {
  LayoutSlot slot;
};

// The divider between the two panes of `slot`: dragging it begins a drag of the slot, a
// double click resets the slot. The pane positions it and reacts to the drag's moves.
frame::Div split(LayoutSlot slot, bool idle_line, frame::Window& window, frame::App& app);

}  // namespace zorv_app::layout
