#pragma once

// Painting the Graph cell of a row: the tint in the row's lane colour from its node to the
// pane's right edge, the connector from the label column to the node, and the row's lane
// strokes, solid or dashed. Straight strokes, dashes, the tint and the connector are plain
// rectangles; only a stroke that changes lanes is a curve.

#include <array>
#include <cstdint>
#include <vector>

#include "frame/color.h"
#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/geometry.h"
#include "zorv_app/graph/columns.h"
#include "zorv_app/graph/lane_stroke.h"

namespace zorv_app::graph {

inline constexpr float kStrokeWidth = 2;
inline constexpr float kDashLength = 4;
inline constexpr float kDashPeriod = 8;
inline constexpr float kConnectorAlpha = 0.45f;

using LaneColours = std::array<frame::Hsla, 8>;

// What one row hands its Graph cell's canvas; consumed by one paint.
struct LanePaint {
  StrokeList strokes;  // solid
  StrokeList dashed;   // stash connectors (and, on stash rows, the WIP line)
  LaneStroke wip;                   // the row's piece of the work-in-progress line, dashed
  float band_start = 0;             // from the cell's left edge
  float band_end = 0;
  uint8_t slot = 0;  // the row's own lane colour slot
  bool connector = false;
};

// The x of a lane's centre from the cell's left edge.
inline float lane_x(uint16_t lane) { return columns::kFirstLane + columns::kLanePitch * static_cast<float>(lane); }

// The two end points of a stroke in a cell.
std::pair<frame::Point<float>, frame::Point<float>> stroke_points(const frame::Bounds& cell, const LaneStroke& stroke);

void paint_band(float band_start, float band_end, uint8_t slot, bool connector, const frame::Bounds& cell,
                const LaneColours& lanes, float tint_alpha, frame::Window& window);
void paint_stroke(frame::Hsla colour, frame::Window& window, frame::Point<float> from, frame::Point<float> to);
void paint_dashed_stroke(const frame::Bounds& cell, const LaneStroke& stroke, const LaneColours& lanes,
                         frame::Window& window);
// The band and connector, then the solid strokes, the WIP piece and the dashed strokes.
void paint_lanes(const LanePaint& paint, const frame::Bounds& cell, const LaneColours& lanes, float tint_alpha,
                 frame::Window& window);

// The tint of a row whose Graph column is hidden: from the Message cell to the row's right edge.
frame::AnyElement lane_tint(const columns::ColumnLayout& layout, const LaneColours& lanes, uint8_t slot,
                            float tint_alpha);

}  // namespace zorv_app::graph
