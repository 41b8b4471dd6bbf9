#pragma once

// One stroke of a graph row's lanes, and its fitting into the lanes the Graph column shows.

#include <cstdint>
#include <optional>

#include "frame/arena.h"

namespace zorv_app::graph {

// Stroke kinds, numbered as the lane layout's segments.
inline constexpr uint8_t kStartsAtNode = 0;  // lane at mid-height to to_lane at the bottom edge
inline constexpr uint8_t kStraight = 1;      // lane from the top to the bottom edge
inline constexpr uint8_t kShifted = 2;       // lane at the top to to_lane at the bottom edge
inline constexpr uint8_t kEndsAtNode = 3;    // lane at the top to to_lane at mid-height
inline constexpr uint8_t kNoStroke = 255;

struct LaneStroke {
  uint8_t kind = kNoStroke;
  uint8_t colour = 0;  // the lane colour number
  uint16_t lane = 0;
  uint16_t to_lane = 0;

  bool present() const { return kind != kNoStroke; }
  bool operator==(const LaneStroke&) const = default;
};

// A row's strokes, in the frame's memory: they live as long as the frame that paints them.
using StrokeList = frame::ArenaVec<LaneStroke>;

// How a row's strokes are fitted: 0 capped at the limit; 1 the work-in-progress line passes
// in lane 0, so every lane moves one to the right; 2 the line ends at this row's node, so
// strokes come in from above shifted and leave capped.
inline constexpr uint8_t kClampNone = 0;
inline constexpr uint8_t kClampShift = 1;
inline constexpr uint8_t kClampFold = 2;

namespace detail {
std::optional<LaneStroke> fit_lanes(LaneStroke stroke, uint8_t mode, uint16_t limit);
}

// The stroke fitted into `limit` lanes, or nothing when it cannot be shown. Lanes from the
// limit on end on lane `limit`, one past the last regular lane. The colour passes through.
inline std::optional<LaneStroke> clamp_lanes(LaneStroke stroke, uint8_t mode, uint16_t limit) {
  // A stroke wholly at or past the limit is dropped in every mode. A row of a wide graph has
  // one for nearly every lane, so they are told apart here without a call.
  if (stroke.lane >= limit && (stroke.kind == kStraight || stroke.to_lane >= limit)) return std::nullopt;
  return detail::fit_lanes(stroke, mode, limit);
}

// Lane colour number to a slot of the Theme's eight lane colours: 0 stays 0, every other
// number cycles through slots 1 to 7.
inline uint8_t lane_slot(uint8_t colour) {
  return colour == 0 ? 0 : static_cast<uint8_t>((colour - 1) % 7 + 1);
}

}  // namespace zorv_app::graph
