/*
 * Checks both clamps on lanes below, at and past the limit, with 0 and 65535 as the extremes.
 */
#include "zorv_app/graph/lane_bound.h"

#include <gtest/gtest.h>

namespace zorv_app::graph {
namespace {

TEST(LaneBound, ClampsAndTellsWhetherTheLimitWasReached) {
  struct Case {
    uint16_t lane, limit;
    std::pair<uint16_t, bool> bound, after;
  };
  // Lane 7 of 8 separates the two: plain it is still inside, shifted it has already reached the
  // end.
  const Case cases[] = {
      {0, 0, {0, true}, {1, true}},
      {3, 8, {3, false}, {4, false}},
      {7, 8, {7, false}, {8, true}},
      {8, 8, {8, true}, {8, true}},
      {20, 8, {8, true}, {8, true}},
      {65535, 65535, {65535, true}, {65535, true}},
      {65534, 65535, {65534, false}, {65535, true}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lane_bound(c.lane, c.limit), c.bound) << c.lane << " " << c.limit;
    EXPECT_EQ(lane_bound_after(c.lane, c.limit), c.after) << c.lane << " " << c.limit;
  }
}

}  // namespace
}  // namespace zorv_app::graph
