#pragma once

// The main window's panel arithmetic, done every frame: how wide the sidebar and the inspector
// are drawn, how tall the command log is, and what a splitter drag asks of the layout record.

#include <cstdint>
#include <optional>

#include "frame/geometry.h"

namespace zorv_app::shell {

enum class PanelSlot : uint8_t { Sidebar = 0, Inspector = 1, CommandLog = 2 };

inline constexpr float kCentreMin = 480;
inline constexpr float kTopBarHeight = 52;
inline constexpr float kHandleInset = 4;

struct SlotRange {
  float min;
  float max;
  float fallback;  // the size of a slot that was never set
};
inline constexpr SlotRange kSidebarRange{200, 420, 260};
inline constexpr SlotRange kInspectorRange{300, 640, 390};
inline constexpr SlotRange kCommandLogRange{120, 10000, 260};

SlotRange slot_range(PanelSlot slot);
// A stored size clamped to its slot's range, or the slot's fallback when never set.
float clamped_size(PanelSlot slot, std::optional<float> stored);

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
DragRequest drag_request(PanelSlot slot, frame::Point<float> pointer, const frame::Bounds& area,
                         const PanelInputs& record);

}  // namespace zorv_app::shell
