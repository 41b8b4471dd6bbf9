/*
 * Fits a stroke into the lanes on show: strokes with both ends folded away are dropped, and a
 * single end past the limit is pulled in to it. Without a work-in-progress line the lanes are only
 * capped; otherwise the stroke's kind decides which ends are shifted.
 */
#include "zorv_app/graph/lane_stroke.h"

#include <algorithm>

#include "zorv_app/graph/lane_bound.h"

namespace zorv_app::graph {

namespace {

std::optional<LaneStroke> capped(LaneStroke s, uint16_t limit) {
  if (s.kind == kStraight) {
    if (s.lane < limit) return s;
    return std::nullopt;
  }
  if (s.lane >= limit && s.to_lane >= limit) return std::nullopt;
  s.lane = std::min(s.lane, limit);
  s.to_lane = std::min(s.to_lane, limit);
  return s;
}

}  // namespace

namespace detail {

std::optional<LaneStroke> fit_lanes(LaneStroke s, uint8_t mode, uint16_t limit) {
  if (!s.present()) return std::nullopt;
  if (mode == kClampNone) return capped(s, limit);

  // A shifted entry lands one lane to the right, so folding begins one lane earlier than for a
  // capped end.
  const uint16_t last = limit == 0 ? 0 : static_cast<uint16_t>(limit - 1);
  // The end that is not an entry from the row above.
  auto other_end = [&](uint16_t lane) {
    return mode == kClampShift ? lane_bound_after(lane, limit) : lane_bound(lane, limit);
  };
  switch (s.kind) {
    case kStartsAtNode: {
      auto [x1, folded1] = other_end(s.lane);
      auto [x2, folded2] = other_end(s.to_lane);
      if (folded1 && folded2) return std::nullopt;
      return LaneStroke{kStartsAtNode, s.colour, x1, x2};
    }
    case kShifted:
    case kEndsAtNode: {
      auto [x2, folded2] = other_end(s.to_lane);
      if (s.lane >= last && folded2) return std::nullopt;
      return LaneStroke{s.kind, s.colour, lane_bound_after(s.lane, limit).first, x2};
    }
    case kStraight: {
      auto [x, folded] = other_end(s.lane);
      if (s.lane >= last && folded) return std::nullopt;
      uint16_t top = lane_bound_after(s.lane, limit).first;
      if (top == x) return LaneStroke{kStraight, s.colour, top, 0};
      // In fold mode the top shifts and the bottom does not, so a straight stroke turns slanted:
      // lane 2 becomes 3 to 2.
      return LaneStroke{kShifted, s.colour, top, x};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace detail

}  // namespace zorv_app::graph
