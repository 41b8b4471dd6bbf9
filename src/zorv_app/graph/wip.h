#pragma once

// The work-in-progress row at the top of the graph: whether there is anything to commit, the
// changes summarised by kind, the current branch (or the detached commit) as a chip, and the
// start of the dashed line that leads down to HEAD's commit.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/element.h"
#include "zorv_app/graph/lanes.h"
#include "zorv_app/graph/row_context.h"

namespace zorv_app::graph::wip {

// What the row says while the working-tree status cannot be read.
inline constexpr std::string_view kUnreadableChanges = "Could not read the changes";

// "1 conflicted · 3 changed"; nothing when every count is 0.
std::optional<std::string> summary(const WipRow& row);
// HEAD's colour slot: 0 without a HEAD row.
uint8_t head_slot(const WipRow& row);
// The lane of the row's node: directly above HEAD's node when HEAD is the top row, else 0.
uint16_t node_lane(const WipRow& row, uint16_t limit);
LanePaint lane_paint(const WipRow& row, const RowContext& cx, bool connector);

frame::AnyElement wip_row(WipRow row, const RowContext& cx);

}  // namespace zorv_app::graph::wip
