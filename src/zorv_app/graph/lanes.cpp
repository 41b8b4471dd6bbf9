/*
 * Turns a row's lane strokes into rectangles and curves in window coordinates, keeping no state
 * between paints. paint_lanes drives the work: it lays the band down first so that strokes cover
 * it, then passes each stroke through stroke_points, whose end points decide between a rectangle
 * and a curve. Payload offsets count from the cell's left edge, so the cell's origin is added
 * here.
 */
#include "zorv_app/graph/lanes.h"

#include <algorithm>

#include "frame/div.h"
#include "frame/path.h"
#include "frame/window.h"

namespace zorv_app::graph {

using frame::Bounds;
using frame::Hsla;
using frame::Point;

namespace {

Hsla tint(const LaneColours& lanes, uint8_t slot, float tint_alpha) {
  return lanes[slot].alpha_scaled(std::clamp(tint_alpha, 0.0f, 1.0f));
}

}  // namespace

// Each kind runs downwards, so b.y is not above a.y and the painters can use b.y - a.y as a
// height. The node sits at mid-height, ym.
std::pair<Point<float>, Point<float>> stroke_points(const Bounds& cell, const LaneStroke& s) {
  const float x = cell.origin.x, y0 = cell.origin.y, h = cell.size.height;
  const float y1 = y0 + h, ym = y0 + h * 0.5f;
  const float xa = x + lane_x(s.lane), xb = x + lane_x(s.to_lane);
  switch (s.kind) {
    case kStartsAtNode:
      return {{xa, ym}, {xb, y1}};
    case kStraight:
      // to_lane is not read, so both x values are equal and the stroke stays a rectangle.
      return {{xa, y0}, {xa, y1}};
    case kShifted:
      return {{xa, y0}, {xb, y1}};
    default:
      return {{xa, y0}, {xb, ym}};
  }
}

void paint_stroke(Hsla colour, frame::Window& window, Point<float> a, Point<float> b) {
  // Exact comparison works because equal lanes go through the same arithmetic in stroke_points.
  if (a.x == b.x) {
    window.paint_rect(Bounds{{a.x - kStrokeWidth / 2, a.y}, {kStrokeWidth, b.y - a.y}}, colour);
    return;
  }
  // Each control point lies straight above or below its end, so the curve meets the neighbouring
  // rows' strokes vertically, without a kink.
  const float yc = (a.y + b.y) * 0.5f;
  auto builder = frame::PathBuilder::stroke(kStrokeWidth);
  builder.move_to(a);
  builder.cubic_bezier_to(b, {a.x, yc}, {b.x, yc});
  // A path that cannot be built is left out; the rest of the row still paints.
  if (auto path = std::move(builder).build()) window.paint_path(*path, colour);
}

void paint_dashed_stroke(const Bounds& cell, const LaneStroke& stroke, const LaneColours& lanes,
                         frame::Window& window) {
  auto [a, b] = stroke_points(cell, stroke);
  const Hsla colour = lanes[lane_slot(stroke.colour)];
  if (a.x != b.x) {
    paint_stroke(colour, window, a, b);
    return;
  }
  // The dashes are anchored to the row's top edge, so consecutive rows continue the pattern.
  const float top = cell.origin.y;
  // Dashes are counted from the row's top and clipped to the stroke. In a 32 px row a stroke
  // starting at the node begins 16 px down: k = 0 and 1 come out with no positive length and are
  // skipped, k = 2 paints 16 to 20.
  for (int k = 0;; ++k) {
    const float start = top + kDashPeriod * static_cast<float>(k);
    if (!(start < b.y)) break;
    const float from = std::max(start, a.y), to = std::min(start + kDashLength, b.y);
    if (to - from <= 0) continue;
    window.paint_rect(Bounds{{a.x - kStrokeWidth / 2, from}, {kStrokeWidth, to - from}}, colour);
  }
}

void paint_band(float band_start, float band_end, uint8_t slot, bool connector, const Bounds& cell,
                const LaneColours& lanes, float tint_alpha, frame::Window& window) {
  const float x = cell.origin.x, y = cell.origin.y, h = cell.size.height;
  window.paint_rect(Bounds{{x + band_start, y}, {band_end - band_start, h}}, tint(lanes, slot, tint_alpha));
  if (connector) {
    // The line is 1 px high, hence h - 1: in a 32 px row it spans 15.5 to 16.5, centred on the
    // node.
    window.paint_rect(Bounds{{x, y + (h - 1) * 0.5f}, {band_start, 1}}, lanes[slot].alpha_scaled(kConnectorAlpha));
  }
}

void paint_lanes(const LanePaint& paint, const Bounds& cell, const LaneColours& lanes, float tint_alpha,
                 frame::Window& window) {
  paint_band(paint.band_start, paint.band_end, paint.slot, paint.connector, cell, lanes, tint_alpha, window);
  for (const LaneStroke& s : paint.strokes) {
    auto [a, b] = stroke_points(cell, s);
    paint_stroke(lanes[lane_slot(s.colour)], window, a, b);
  }
  if (paint.wip.present()) paint_dashed_stroke(cell, paint.wip, lanes, window);
  for (const LaneStroke& s : paint.dashed) paint_dashed_stroke(cell, s, lanes, window);
}

frame::AnyElement lane_tint(const columns::ColumnLayout& layout, const LaneColours& lanes, uint8_t slot,
                            float tint_alpha) {
  const float left = (layout.refs_shown ? layout.refs_width : 0) + layout.graph_extent();
  return frame::into_element(
      frame::div().absolute().top(frame::px(0)).bottom(frame::px(0)).right(frame::px(0)).left(frame::px(left)).bg(tint(lanes, slot, tint_alpha)));
}

}  // namespace zorv_app::graph
