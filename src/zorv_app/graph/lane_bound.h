#pragma once

#include <cstdint>
#include <utility>

namespace zorv_app::graph {

// The lane clamped to `limit`, and whether it reached it: (min(lane, limit), lane >= limit).
std::pair<uint16_t, bool> lane_bound(uint16_t lane, uint16_t limit);

// With m = limit - 1 (0 when limit is 0): (min(lane, m) + 1, lane >= m).
std::pair<uint16_t, bool> lane_bound_after(uint16_t lane, uint16_t limit);

}  // namespace zorv_app::graph
