/*
 * Draws a stash in two steps: lane_paint works out the strokes and the tinted band from the row's
 * model and the layout, then stash_row builds the cells and hands that paint to a canvas.
 * tile_lane picks the lane, and both band and tile are placed from its result, so they stay
 * together. Cells are added from left to right, and which ones appear depends on the layout.
 */
#include "zorv_app/graph/stash_row.h"

#include <algorithm>

#include <fmt/format.h>

#include "frame/canvas.h"
#include "frame/div.h"
#include "frame/window.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/graph/row.h"
#include "zorv_ui/components/icon.h"

namespace zorv_app::graph::stash_row {

using frame::px;

// In shift mode lanes move one to the right: with a limit of 4, lane 2 gives 3 and lane 7 gives 4.
// Otherwise lane 2 stays 2 and lane 7 gives 4. A limit of 0 is handled apart because 0 - 1 would
// wrap to 65535 and leave the lane unclamped; shift mode then gives 1.
uint16_t tile_lane(uint8_t clamp_mode, uint16_t limit, uint16_t stash_lane) {
  if (clamp_mode == kClampShift) {
    const uint16_t last = limit == 0 ? 0 : static_cast<uint16_t>(limit - 1);
    return static_cast<uint16_t>(std::min(last, stash_lane) + 1);
  }
  return std::min(limit, stash_lane);
}

LanePaint lane_paint(const StashGraphRow& row, const RowContext& cx) {
  const auto& m = row.model;
  const uint16_t limit = cx.layout.lane_limit();
  LanePaint paint;
  // A stroke for which clamp_lanes returns nothing is left out.
  auto add = [&](StrokeList& to, LaneStroke s) {
    if (auto c = clamp_lanes(s, m.clamp_mode, limit)) to.push_back(*c);
  };
  for (auto [lane, colour] : m.pass_through) add(paint.strokes, LaneStroke{kStraight, colour, lane, lane});
  for (uint16_t lane : m.connectors) add(paint.dashed, LaneStroke{kStraight, m.anchor_colour, lane, lane});
  add(paint.dashed, LaneStroke{kStartsAtNode, m.anchor_colour, m.stash_lane, m.stash_lane});
  // This stroke bypasses clamp_lanes and keeps the lanes the model gives it.
  if (m.wip.present()) paint.dashed.push_back(m.wip);
  paint.band_start = lane_x(tile_lane(m.clamp_mode, limit, m.stash_lane));
  // Measured from the left edge of the graph cell, which comes after the refs cell: a 900 px pane
  // with 200 px of refs ends the band at 700.
  paint.band_end = cx.layout.pane_width - (cx.layout.refs_shown ? cx.layout.refs_width : 0);
  paint.slot = lane_slot(m.anchor_colour);
  paint.connector = false;
  return paint;
}

frame::AnyElement stash_row(StashGraphRow row, const RowContext& cx) {
  const auto& layout = cx.layout;
  const auto& theme = cx.theme;
  const uint8_t slot = lane_slot(row.model.anchor_colour);
  auto out = row::row_cells();
  // With no graph column there is no canvas to paint the band, so this tint carries the lane's
  // colour instead.
  if (!layout.graph_shown()) out = std::move(out).child(lane_tint(layout, theme.lanes, slot, theme.lane_tint_alpha));
  if (layout.refs_shown) out = std::move(out).child(frame::div().w(px(layout.refs_width)).h_full().flex_none());
  if (layout.graph_shown()) {
    LanePaint paint = lane_paint(row, cx);
    // Half of the 24 px tile, which centres it on its lane. It has to be read before paint is
    // moved into the canvas callback. The tile is added after the canvas so that its background
    // covers the lines beneath it.
    const float left = paint.band_start - 12;
    const LaneColours lanes = theme.lanes;
    const float tint = theme.lane_tint_alpha;
    out = std::move(out).child(
        frame::div()
            .relative()
            .w(px(layout.graph_width))
            .h_full()
            .flex_none()
            .child(frame::canvas([paint = std::move(paint), lanes, tint](const frame::Bounds& bounds, frame::Window& w,
                                                                           frame::App&) {
                     paint_lanes(paint, bounds, lanes, tint, w);
                   }).size_full())
            .child(frame::h_flex()
                       .id(frame::ElementId("stash-tile", row.number))
                       .absolute()
                       .left(px(left))
                       .top(px(4))
                       .w(px(24))
                       .h(px(24))
                       .justify_center()
                       .rounded_full()
                       .bg(theme.background)
                       .border(2)
                       .border_dashed()
                       .border_color(theme.lane(slot))
                       .child(zorv_ui::components::Icon(zorv_ui::IconName::Stash, 13, theme.lane(slot)))));
  }
  if (layout.graph_state == columns::GraphState::Narrowed) {
    out = std::move(out).child(frame::div().w(px(columns::kGutter)).flex_none());
  }
  auto message = frame::h_flex().flex_1().min_w(px(0)).mr(px(8)).overflow_hidden().whitespace_nowrap();
  if (!layout.graph_shown()) message = std::move(message).pl(px(8));
  // Short of room the message gives way, and the stash's name stays whole.
  out = std::move(out).child(
      std::move(message)
          .child(frame::div().flex_shrink(1).min_w(px(0)).truncate().child(row.message))
          .child(frame::div().flex_none().text_color(theme.text_muted).child(
              frame::SharedString(fmt::format("  stash@{{{}}}", row.number)))));
  // Author and date have nothing to show for a stash, but their blank cells keep the id in its own
  // column.
  if (layout.author_shown) out = std::move(out).child(frame::div().w(px(layout.author_width)).flex_none());
  if (layout.date_shown) out = std::move(out).child(frame::div().w(px(layout.date_width)).flex_none());
  if (layout.sha_shown) {
    out = std::move(out).child(frame::h_flex()
                                   .w(px(layout.sha_width))
                                   .flex_none()
                                   .justify_end()
                                   .overflow_hidden()
                                   .font_family("Geist Mono")
                                   .text_size(px(12))
                                   .text_color(theme.text_muted)
                                   .child(row.short_id));
  }
  return row::list_row(frame::ElementId("stash-row", row.number), row.selected, false, std::move(row.on_click),
                       std::move(out));
}

}  // namespace zorv_app::graph::stash_row
