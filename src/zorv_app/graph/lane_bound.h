#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zorv_app::graph {

// The lane clamped to `limit`, and whether it reached it: (min(lane, limit), lane >= limit).
// Inline: every stroke of every visible row passes through these.
inline std::pair<uint16_t, bool> lane_bound(uint16_t lane, uint16_t limit) {
  return {std::min(lane, limit), lane >= limit};
}

// With m = limit - 1 (0 when limit is 0): (min(lane, m) + 1, lane >= m).
inline std::pair<uint16_t, bool> lane_bound_after(uint16_t lane, uint16_t limit) {
  const uint16_t last = limit == 0 ? 0 : static_cast<uint16_t>(limit - 1);
  return {static_cast<uint16_t>(std::min(lane, last) + 1), lane >= last};
}

}  // namespace zorv_app::graph
