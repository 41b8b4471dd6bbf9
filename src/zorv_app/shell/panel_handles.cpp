/*
 * Turns panel sizes that are already worked out into insets for the splitter handles, each set
 * back by kHandleInset so that it straddles its panel's edge. Insets are held at 0 or more, which
 * keeps a handle inside the window when its panel is very small.
 */
#include "zorv_app/shell/panel_handles.h"

#include <algorithm>

namespace zorv_app::shell {

namespace {
float inset(float value) { return std::max(value, 0.0f); }
}  // namespace

std::vector<HandlePlace> handle_places(const PanelSizes& sizes, bool repo_shown, bool compare_mode) {
  std::vector<HandlePlace> out;
  // Hidden, the sidebar's handle lies at the window's left edge, where dragging shows it again.
  out.push_back(HandlePlace{LayoutSlot::Sidebar, 0.0f, 0.0f,
                            sizes.sidebar_visible ? inset(sizes.sidebar_width - kHandleInset) : 0.0f, std::nullopt});
  // A closed log counts as 0, so the inspector's handle then reaches the window's bottom.
  float log = sizes.command_log_height.value_or(0);
  if (repo_shown && !compare_mode) {
    out.push_back(HandlePlace{LayoutSlot::Inspector, kTopBarHeight, log, std::nullopt,
                              sizes.inspector_shown ? inset(sizes.inspector_width - kHandleInset) : 0.0f});
  }
  if (sizes.command_log_height) {
    out.push_back(HandlePlace{LayoutSlot::CommandLog, std::nullopt, inset(log - kHandleInset),
                              sizes.sidebar_visible ? sizes.sidebar_width : 0.0f, 0.0f});
  }
  return out;
}

}  // namespace zorv_app::shell
