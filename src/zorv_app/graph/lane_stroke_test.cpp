/*
 * Checks how strokes are fitted into the visible lanes, and how colour numbers map to slots. A
 * table fixes results for the three modes, then two sweeps cover a limit of zero and the agreement
 * between `clamp_lanes`, which has an early exit in its header, and the full rule behind it.
 */
#include "zorv_app/graph/lane_stroke.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv_app::graph {
namespace {

struct ClampCase {
  uint8_t mode;
  uint16_t limit;
  LaneStroke in;
  std::optional<LaneStroke> out;
};

TEST(ClampLanes, FitsStrokesIntoTheLimit) {
  // With limit 4 in shift mode, the stroke from 3 to 4 passes the early exit because 3 is below
  // the limit; `fit_lanes` then drops it, as an entry counts as folded from lane 3 on.
  const std::vector<ClampCase> cases = {
      // Capped: a straight stroke survives only below the limit; others end on the limit.
      {kClampNone, 4, {kStraight, 9, 3, 0}, LaneStroke{kStraight, 9, 3, 0}},
      {kClampNone, 4, {kStraight, 9, 4, 0}, std::nullopt},
      {kClampNone, 4, {kShifted, 9, 6, 2}, LaneStroke{kShifted, 9, 4, 2}},
      {kClampNone, 4, {kShifted, 9, 5, 7}, std::nullopt},
      {kClampNone, 4, {kStartsAtNode, 2, 1, 6}, LaneStroke{kStartsAtNode, 2, 1, 4}},
      // Shift and fold: everything moves one lane right, lanes from m = 3 on are folded.
      {kClampShift, 4, {kStartsAtNode, 1, 0, 5}, LaneStroke{kStartsAtNode, 1, 1, 4}},
      {kClampShift, 4, {kStraight, 1, 2, 0}, LaneStroke{kStraight, 1, 3, 0}},
      {kClampShift, 4, {kStraight, 1, 3, 0}, std::nullopt},
      {kClampShift, 4, {kEndsAtNode, 1, 3, 4}, std::nullopt},
      // Fold: tops come in shifted, other ends are only capped.
      {kClampFold, 4, {kEndsAtNode, 5, 9, 1}, LaneStroke{kEndsAtNode, 5, 4, 1}},
      {kClampFold, 4, {kEndsAtNode, 5, 4, 8}, std::nullopt},
      {kClampFold, 4, {kShifted, 5, 1, 2}, LaneStroke{kShifted, 5, 2, 2}},
      {kClampFold, 4, {kStartsAtNode, 5, 1, 2}, LaneStroke{kStartsAtNode, 5, 1, 2}},
      {kClampFold, 4, {kStraight, 5, 2, 0}, LaneStroke{kShifted, 5, 3, 2}},
      {kClampFold, 4, {kStraight, 5, 3, 0}, LaneStroke{kShifted, 5, 4, 3}},
      {kClampFold, 4, {kStraight, 5, 4, 0}, std::nullopt},
      // No stroke stays no stroke.
      {kClampNone, 4, {kNoStroke, 0, 0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clamp_lanes(c.in, c.mode, c.limit), c.out)
        << "mode " << int(c.mode) << " kind " << int(c.in.kind) << " " << c.in.lane << "->" << c.in.to_lane;
  }
}

TEST(ClampLanes, ALimitOfZeroDropsEverything) {
  for (uint8_t mode : {kClampNone, kClampShift, kClampFold}) {
    for (uint8_t kind : {kStartsAtNode, kStraight, kShifted, kEndsAtNode}) {
      for (uint16_t lane : {0, 1, 7}) {
        // Both ends are at or past a limit of 0, so the early exit answers here. The next test
        // also puts limit 0 to `fit_lanes` directly.
        EXPECT_EQ(clamp_lanes({kind, 0, lane, 0}, mode, 0), std::nullopt)
            << "mode " << int(mode) << " kind " << int(kind) << " lane " << lane;
      }
    }
  }
}

TEST(ClampLanes, TheShortcutForStrokesPastTheLimitAgreesWithTheFullRule) {
  for (uint8_t mode : {kClampNone, kClampShift, kClampFold}) {
    for (uint8_t kind : {kStartsAtNode, kStraight, kShifted, kEndsAtNode}) {
      // Limits 0 to 5 against lanes 0 to 8 put each end below, at and past the limit, wherever
      // such a lane exists.
      for (uint16_t limit = 0; limit < 6; ++limit) {
        for (uint16_t lane = 0; lane < 9; ++lane) {
          for (uint16_t to = 0; to < 9; ++to) {
            const LaneStroke s{kind, 3, lane, to};
            EXPECT_EQ(clamp_lanes(s, mode, limit), detail::fit_lanes(s, mode, limit))
                << "mode " << int(mode) << " kind " << int(kind) << " limit " << limit << " " << lane << "->" << to;
          }
        }
      }
    }
  }
}

TEST(LaneSlot, ColourNumbersCycleThroughSlotsOneToSeven) {
  // For 255, 254 % 7 is 2, plus one gives slot 3; 8 is the first number to wrap back to slot 1.
  const std::vector<std::pair<uint8_t, uint8_t>> cases = {{0, 0}, {1, 1}, {7, 7}, {8, 1}, {14, 7}, {255, 3}};
  for (auto [colour, slot] : cases) EXPECT_EQ(lane_slot(colour), slot) << int(colour);
}

}  // namespace
}  // namespace zorv_app::graph
