#include "zorv_app/graph/lanes.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "frame/canvas.h"
#include "frame/div.h"
#include "frame/headless/headless.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::graph {
namespace {

using frame::Bounds;
using frame::Hsla;
using frame::Point;

// The cell the painter is given: 200 × 32 px at (10, 40).
constexpr Bounds kCell{{10, 40}, {200, 32}};

struct Painted {
  std::vector<frame::Quad> rects;
  struct Curve {
    Point<float> from, to, control1, control2;
    Hsla colour;
    float width;
  };
  std::vector<Curve> curves;
};

// Paints `paint` into kCell of a headless window and reads back what the scene recorded.
Painted paint_cell(const LanePaint& paint, const LaneColours& lanes, float tint_alpha) {
  frame::headless::TestApp t;
  auto w = t.open_view({300, 120}, [&](frame::Window&, frame::App&) {
    return frame::div().size_full().child(
        frame::canvas([&](const Bounds&, frame::Window& window, frame::App&) {
          paint_lanes(paint, kCell, lanes, tint_alpha, window);
        }).size_full());
  });
  w.draw();
  Painted out;
  for (const frame::Quad& q : w.scene().quads()) out.rects.push_back(q);
  for (const frame::PathPrimitive& p : w.scene().paths()) {
    auto commands = w.scene().path_commands(p);
    EXPECT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].kind, frame::PathCommand::Kind::MoveTo);
    EXPECT_EQ(commands[1].kind, frame::PathCommand::Kind::CubicTo);
    out.curves.push_back({commands[0].to, commands[1].to, commands[1].control1, commands[1].control2, p.color,
                          p.stroke_width});
  }
  return out;
}

LaneColours test_lanes() {
  LaneColours lanes;
  for (size_t i = 0; i < lanes.size(); ++i) lanes[i] = frame::hsla(float(i) / 8, 0.5f, 0.5f, 1);
  return lanes;
}

StrokeList stroke_list(std::initializer_list<LaneStroke> strokes) {
  StrokeList out;
  for (const LaneStroke& s : strokes) out.push_back(s);
  return out;
}

// A payload with a band from the first lane's centre, which every paint starts with.
LanePaint with_band() {
  LanePaint paint;
  paint.band_start = 24;
  paint.band_end = 100;
  return paint;
}

// Everything but the band.
std::vector<Bounds> stroke_rects(const Painted& p) {
  std::vector<Bounds> out;
  for (size_t i = 1; i < p.rects.size(); ++i) out.push_back(p.rects[i].bounds);
  return out;
}

TEST(LanePainting, StraightStrokesAreRectanglesAndLaneChangesCurves) {
  const LaneColours lanes = test_lanes();
  LanePaint paint = with_band();
  paint.strokes = stroke_list({
      {kShifted, 2, 1, 2},     // lane 1 at the top to lane 2 at the bottom: a curve
      {kEndsAtNode, 9, 3, 3},  // the same lane: a rectangle down to mid-height
      {kStraight, 7, 0, 5},    // to_lane is ignored
      {kStartsAtNode, 1, 4, 3},
  });
  const Painted p = paint_cell(paint, lanes, 0.06f);
  ASSERT_EQ(p.curves.size(), 2u);
  // x(lane) = 10 + 24 + 28 × lane; the control points sit at the vertical middle of each end.
  const auto& shift = p.curves[0];
  EXPECT_EQ(shift.from, (Point<float>{62, 40}));
  EXPECT_EQ(shift.to, (Point<float>{90, 72}));
  EXPECT_EQ(shift.control1, (Point<float>{62, 56}));
  EXPECT_EQ(shift.control2, (Point<float>{90, 56}));
  EXPECT_EQ(shift.colour, lanes[2]);
  EXPECT_EQ(shift.width, 2);
  const auto& start = p.curves[1];
  EXPECT_EQ(start.from, (Point<float>{146, 56}));
  EXPECT_EQ(start.to, (Point<float>{118, 72}));
  EXPECT_EQ(start.control1, (Point<float>{146, 64}));
  EXPECT_EQ(start.control2, (Point<float>{118, 64}));

  const auto rects = stroke_rects(p);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0], (Bounds{{117, 40}, {2, 16}}));  // colour 9 is slot 2
  EXPECT_EQ(p.rects[1].background.color, lanes[2]);
  EXPECT_EQ(rects[1], (Bounds{{33, 40}, {2, 32}}));
  EXPECT_EQ(p.rects[2].background.color, lanes[7]);
}

TEST(LanePainting, DashesFollowTheRowsTopEdge) {
  const LaneColours lanes = test_lanes();
  struct Case {
    const char* what;
    LaneStroke stroke;
    std::vector<std::pair<float, float>> dashes;  // from the top edge
  };
  const Case cases[] = {
      {"straight", {kStraight, 1, 0, 0}, {{0, 4}, {8, 12}, {16, 20}, {24, 28}}},
      {"ends at the node", {kEndsAtNode, 1, 0, 0}, {{0, 4}, {8, 12}}},
      {"starts at the node", {kStartsAtNode, 1, 0, 0}, {{16, 20}, {24, 28}}},
  };
  for (const Case& c : cases) {
    for (bool as_wip : {false, true}) {
      LanePaint paint = with_band();
      if (as_wip) {
        paint.wip = c.stroke;
      } else {
        paint.dashed = stroke_list({c.stroke});
      }
      const Painted p = paint_cell(paint, lanes, 0.06f);
      std::vector<Bounds> expected;
      for (auto [from, to] : c.dashes) expected.push_back(Bounds{{33, 40 + from}, {2, to - from}});
      EXPECT_EQ(stroke_rects(p), expected) << c.what;
      EXPECT_TRUE(p.curves.empty()) << c.what;
    }
  }
  // A dashed stroke that changes lanes is drawn as a solid curve.
  LanePaint paint = with_band();
  paint.dashed = stroke_list({{kEndsAtNode, 3, 2, 0}});
  const Painted p = paint_cell(paint, lanes, 0.06f);
  EXPECT_EQ(p.curves.size(), 1u);
  EXPECT_TRUE(stroke_rects(p).empty());
}

TEST(LanePainting, TheBandAndTheConnectorUseTheRowsSlot) {
  const LaneColours lanes = test_lanes();
  struct Case {
    float tint_alpha;
    float band_alpha;
  } cases[] = {{0.06f, 0.06f}, {-1, 0}, {2, 1}};
  for (const Case& c : cases) {
    LanePaint paint;
    paint.band_start = 24;
    paint.band_end = 180;
    paint.slot = 5;
    paint.connector = true;
    const Painted p = paint_cell(paint, lanes, c.tint_alpha);
    ASSERT_EQ(p.rects.size(), 2u);
    EXPECT_EQ(p.rects[0].bounds, (Bounds{{34, 40}, {156, 32}}));
    EXPECT_FLOAT_EQ(p.rects[0].background.color.a, c.band_alpha);
    EXPECT_EQ(p.rects[0].background.color.h, lanes[5].h);
    // The connector runs from the cell's left edge to the node's centre.
    EXPECT_EQ(p.rects[1].bounds, (Bounds{{10, 55.5f}, {24, 1}}));
    EXPECT_FLOAT_EQ(p.rects[1].background.color.a, 0.45f);
  }
}

}  // namespace
}  // namespace zorv_app::graph
