#pragma once

// Where the main window's three splitter handles sit, as insets from the window root's edges:
// over the sidebar's right edge, the inspector's left edge (below the top bar, above the
// command log) and the command log's top edge.

#include <optional>
#include <vector>

#include "zorv_app/shell/panel_layout.h"

namespace zorv_app::shell {

struct HandlePlace {
  LayoutSlot slot;
  std::optional<float> top, bottom, left, right;  // none: that side is not pinned
};

// The handles present, in slot order.
std::vector<HandlePlace> handle_places(const PanelSizes& sizes, bool repo_shown, bool compare_mode);

}  // namespace zorv_app::shell
