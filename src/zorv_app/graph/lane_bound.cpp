/*
 * Caps a lane at a limit and tells whether it got there; the second form caps one lower, then
 * moves one right.
 */
#include "zorv_app/graph/lane_bound.h"

#include <algorithm>

namespace zorv_app::graph {

std::pair<uint16_t, bool> lane_bound(uint16_t lane, uint16_t limit) { return {std::min(lane, limit), lane >= limit}; }

std::pair<uint16_t, bool> lane_bound_after(uint16_t lane, uint16_t limit) {
  uint16_t last = limit == 0 ? 0 : static_cast<uint16_t>(limit - 1);
  return {static_cast<uint16_t>(std::min(lane, last) + 1), lane >= last};
}

}  // namespace zorv_app::graph
