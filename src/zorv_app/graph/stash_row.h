#pragma once

// A stash drawn as a row of its own just above the commit it was made on: the lines passing
// by, a round stash tile with a dashed line down to its commit, the message with its
// stash@{n} name, and the stash's short id; its cells line up with the commit rows'.

#include <cstdint>

#include "frame/element.h"
#include "zorv_app/graph/lanes.h"
#include "zorv_app/graph/row_context.h"

namespace zorv_app::graph::stash_row {

// The lane the tile is drawn in, fitted into the lane limit.
uint16_t tile_lane(uint8_t clamp_mode, uint16_t limit, uint16_t stash_lane);
LanePaint lane_paint(const StashGraphRow& row, const RowContext& cx);
frame::AnyElement stash_row(StashGraphRow row, const RowContext& cx);

}  // namespace zorv_app::graph::stash_row
