#pragma once

// The main window's panel arithmetic, done every frame: how wide the sidebar and the inspector
// are drawn, how tall the command log is, and what a splitter drag asks of the layout record.

#include <cstdint>
#include <optional>

#include "frame/geometry.h"
#include "zorv_app/layout/layout.h"

namespace zorv_app::shell {

using layout::LayoutSlot;

inline constexpr float kCentreMin = 480;
inline constexpr float kTopBarHeight = 52;
inline constexpr float kHandleInset = 4;

struct SlotRange {
  float min;
  float max;
  float fallback;  // the size of a slot that was never set
};
// The layout record's bounds of a slot, with the size the window draws it at when unset.
constexpr SlotRange slot_range(LayoutSlot slot, float fallback) {
  const layout::SlotInfo& info = layout::slot_info(slot);
  return {static_cast<float>(info.min), static_cast<float>(info.max), fallback};
}
inline constexpr SlotRange kSidebarRange = slot_range(LayoutSlot::Sidebar, 260);
inline constexpr SlotRange kInspectorRange = slot_range(LayoutSlot::Inspector, 390);
inline constexpr SlotRange kCommandLogRange = slot_range(LayoutSlot::CommandLog, 260);

// The range of the sidebar, inspector or command log.
SlotRange slot_range(LayoutSlot slot);
// A stored size clamped to its slot's range, or the slot's fallback when never set.
float clamped_size(LayoutSlot slot, std::optional<float> stored);

struct PanelInputs {
  std::optional<float> sidebar;
  std::optional<float> inspector;
  std::optional<float> command_log;
  bool sidebar_hidden = false;
  bool inspector_hidden = false;
  bool repo_shown = false;
  bool compare_mode = false;  // the explore view compares two revisions: no inspector column
  bool command_log_open = false;
  float width = 0;
  float height = 0;
};

struct PanelSizes {
  bool sidebar_visible = false;
  float sidebar_width = 0;
  bool inspector_shown = false;
  float inspector_width = 0;
  std::optional<float> command_log_height;  // while the command log is open
};

PanelSizes panel_sizes(const PanelInputs& in);

// What a drag of a splitter asks: the size the pointer names and the cap for it, and the
// panel's size before the drag (where a collapse animates from).
struct DragRequest {
  float requested = 0;
  float cap = 0;
  float former = 0;
};

// `area` holds the panels; sizes and flags as the layout record has them.
DragRequest drag_request(LayoutSlot slot, frame::Point<float> pointer, const frame::Bounds& area,
                         const PanelInputs& record);

}  // namespace zorv_app::shell
