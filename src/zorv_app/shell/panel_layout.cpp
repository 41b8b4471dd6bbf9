/*
 * Works out the sizes at which the side panels and the command log are drawn, and what a splitter
 * drag asks for. Stored sizes are first clamped to their slot's range, then keep_centre takes
 * width from the inspector and the sidebar, in that order. Both panel_sizes and drag_request go
 * through these two steps, so they agree for the same width and flags while a repository is shown.
 */
#include "zorv_app/shell/panel_layout.h"

#include <algorithm>

namespace zorv_app::shell {

namespace {

// Narrows the inspector, then the sidebar, so that the centre keeps its minimum width; neither
// goes below its slot's minimum.
void keep_centre(float width, bool sidebar, float& sidebar_width, bool inspector, float& inspector_width) {
  // With 260 and 390 in a width of 1000 the shortfall is 260 + 390 + 480 - 1000 = 130. The
  // inspector gives 90, down to 300, and the sidebar the other 40, ending at 220.
  float shortfall = (sidebar ? sidebar_width : 0) + (inspector ? inspector_width : 0) + kCentreMin - width;
  if (shortfall <= 0) return;
  if (inspector) {
    float take = std::min(shortfall, inspector_width - kInspectorRange.min);
    if (take > 0) {
      inspector_width -= take;
      shortfall -= take;
    }
  }
  if (sidebar && shortfall > 0) {
    // What is still short after this comes out of the centre, which may then fall below
    // kCentreMin.
    float take = std::min(shortfall, sidebar_width - kSidebarRange.min);
    if (take > 0) sidebar_width -= take;
  }
}

}  // namespace

SlotRange slot_range(LayoutSlot slot) {
  switch (slot) {
    case LayoutSlot::Sidebar:
      return kSidebarRange;
    case LayoutSlot::Inspector:
      return kInspectorRange;
    default:
      break;
  }
  return kCommandLogRange;
}

float clamped_size(LayoutSlot slot, std::optional<float> stored) {
  SlotRange r = slot_range(slot);
  return stored ? std::clamp(*stored, r.min, r.max) : r.fallback;
}

PanelSizes panel_sizes(const PanelInputs& in) {
  PanelSizes out;
  out.sidebar_width = clamped_size(LayoutSlot::Sidebar, in.sidebar);
  out.inspector_width = clamped_size(LayoutSlot::Inspector, in.inspector);
  bool inspector_counted = !in.inspector_hidden;
  if (in.repo_shown) {
    out.sidebar_visible = !in.sidebar_hidden;
    // The inspector is counted even in compare mode, where it is not drawn, so entering a
    // comparison does not change the sidebar's width.
    keep_centre(in.width, out.sidebar_visible, out.sidebar_width, inspector_counted, out.inspector_width);
  } else {
    out.sidebar_visible = true;
    // Only the inspector gives way; the sidebar keeps its own width.
    float ignored = out.sidebar_width;
    keep_centre(in.width, true, ignored, inspector_counted, out.inspector_width);
  }
  out.inspector_shown = in.repo_shown && inspector_counted && !in.compare_mode;
  if (in.command_log_open) {
    // The log may take 60% of the height, but this limit never drops below the slot's minimum: a
    // height of 150 gives 90, which is raised to 120.
    float room = std::max(in.height * 0.6f, kCommandLogRange.min);
    out.command_log_height = std::min(clamped_size(LayoutSlot::CommandLog, in.command_log), room);
  }
  return out;
}

DragRequest drag_request(LayoutSlot slot, frame::Point<float> pointer, const frame::Bounds& area,
                         const PanelInputs& record) {
  bool sidebar = !record.sidebar_hidden;
  bool inspector = !record.inspector_hidden;
  float sidebar_width = sidebar ? clamped_size(LayoutSlot::Sidebar, record.sidebar) : 0;
  float inspector_width = inspector ? clamped_size(LayoutSlot::Inspector, record.inspector) : 0;
  // The other panel's narrowed width enters the cap, so this has to run before the switch.
  keep_centre(area.size.width, sidebar, sidebar_width, inspector, inspector_width);
  DragRequest out;
  switch (slot) {
    case LayoutSlot::Sidebar:
      out.requested = pointer.x - area.left();
      out.cap = area.size.width - inspector_width - kCentreMin;
      out.former = sidebar_width;
      break;
    case LayoutSlot::Inspector:
      out.requested = area.right() - pointer.x;
      out.cap = area.size.width - sidebar_width - kCentreMin;
      out.former = inspector_width;
      break;
    case LayoutSlot::CommandLog:
      out.requested = area.bottom() - pointer.y;
      out.cap = 0.6f * area.size.height;
      out.former = std::min(clamped_size(LayoutSlot::CommandLog, record.command_log),
                            std::max(0.6f * area.size.height, kCommandLogRange.min));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace zorv_app::shell
