/*
 * Builds the row for uncommitted work from a WipRow and the layout. node_lane and head_slot settle
 * the position and colour, lane_paint turns them into the band and the dashed line, and wip_row
 * puts the cells together from left to right: refs with the branch chip, graph with the node, then
 * the message. The chip, its line, the node and the band take their colour from head_slot, so they
 * match.
 */
#include "zorv_app/graph/wip.h"

#include <fmt/format.h>

#include <algorithm>

#include "frame/canvas.h"
#include "frame/div.h"
#include "frame/window.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/graph/row.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_ui/components/ref_label.h"

namespace zorv_app::graph::wip {

using frame::px;

// Kinds with a count of 0 are skipped, and the separator is added only once there is text before
// it: 2 staged and 1 untracked give "2 staged · 1 untracked". The order of the calls below is the
// order shown.
std::optional<std::string> summary(const WipRow& row) {
  std::string out;
  auto part = [&](uint64_t count, std::string_view word) {
    if (count == 0) return;
    if (!out.empty()) out += " \u00b7 ";
    out += fmt::format("{} {}", count, word);
  };
  part(row.conflicted, "conflicted");
  part(row.staged, "staged");
  part(row.changed, "changed");
  part(row.untracked, "untracked");
  if (out.empty()) return std::nullopt;
  return out;
}

uint8_t head_slot(const WipRow& row) { return row.head ? lane_slot(row.head->colour) : 0; }

// With a limit of 3, a HEAD on row 0 in lane 5 gives lane 3. A HEAD on row 4 gives lane 0 whatever
// its own lane is, as does having no HEAD row.
uint16_t node_lane(const WipRow& row, uint16_t limit) {
  if (row.head && row.head->row == 0) return std::min(limit, row.head->lane);
  return 0;
}

LanePaint lane_paint(const WipRow& row, const RowContext& cx, bool connector) {
  LanePaint paint;
  const uint16_t lane = node_lane(row, cx.layout.lane_limit());
  // Without a HEAD row there is no commit for the line to lead to, so the stroke keeps its
  // default. Both ends use the node's clamped lane, which keeps the line under the node.
  if (row.head) paint.wip = LaneStroke{kStartsAtNode, row.head->colour, lane, lane};
  paint.band_start = lane_x(lane);
  paint.band_end = cx.layout.pane_width - (cx.layout.refs_shown ? cx.layout.refs_width : 0);
  paint.slot = head_slot(row);
  paint.connector = connector;
  return paint;
}

frame::AnyElement wip_row(WipRow row, const RowContext& cx) {
  const auto& layout = cx.layout;
  const auto& theme = cx.theme;
  const frame::Hsla head_colour = theme.lane(head_slot(row));
  auto out = row::row_cells();
  const bool chip = row.chip != WipChip::None;
  if (layout.refs_shown) {
    auto cell = frame::h_flex().w(px(layout.refs_width)).h_full().flex_none().pl(px(8)).gap(px(4));
    if (chip) {
      using zorv_ui::components::ref_label::RefLabel;
      using zorv_ui::components::ref_label::RefLabelKind;
      auto chip_box = frame::h_flex().id("branch-chip").min_w(px(0)).flex_shrink(1).cursor_pointer().child(
          RefLabel{.max_width = layout.refs_width,
                   .label = row.chip_text,
                   .kind = row.chip == WipChip::Branch ? RefLabelKind::Current : RefLabelKind::Detached,
                   .lane = head_slot(row)});
      // The handler is optional; without one the chip is drawn but gets no click action.
      if (row.on_chip) chip_box = std::move(chip_box).on_click(std::move(row.on_chip));
      // The thin line fills what the chip leaves of the cell, at least 4 px, and so runs from the
      // chip to the graph's edge.
      cell = std::move(cell)
                 .child(std::move(chip_box))
                 .child(frame::div().flex_1().min_w(px(4)).h(px(1)).bg(head_colour.alpha_scaled(0.45f)));
    }
    out = std::move(out).child(std::move(cell));
  }
  if (layout.graph_shown()) {
    // The connector is wanted only when the chip is really drawn, which takes both a chip and a
    // visible refs column; otherwise it would start from nothing.
    LanePaint paint = lane_paint(row, cx, chip && layout.refs_shown);
    // Read before paint is moved into the canvas callback below. The node is 24 px wide and is
    // placed 12 px to the left of this to centre on the lane.
    const float x = paint.band_start;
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
            .child(frame::div()
                       .id("wip-node")
                       .absolute()
                       .top(px(4))
                       .left(px(x - 12))
                       .w(px(24))
                       .h(px(24))
                       .rounded_full()
                       .border(2)
                       .border_dashed()
                       .border_color(head_colour)
                       .bg(theme.background)));
  }
  if (layout.graph_state == columns::GraphState::Narrowed) {
    out = std::move(out).child(frame::div().w(px(columns::kGutter)).flex_none());
  }
  auto message = frame::h_flex().flex_1().min_w(px(0)).gap(px(8)).pl(px(8)).overflow_hidden().whitespace_nowrap();
  // The order of these branches matters: a failed read wins over one in progress, and both win
  // over the counts. So "Nothing to commit" appears only when neither flag is set and all four
  // counts are 0, and not merely because the status is yet to arrive.
  if (row.unreadable) {
    message = std::move(message).child(
        frame::div().id("wip-unreadable").text_color(theme.danger).child(frame::SharedString(kUnreadableChanges)));
  } else if (row.reading) {
    message = std::move(message).child(
        frame::div().id("wip-reading").text_color(theme.text_muted).child(frame::SharedString(repo::kReadingChanges)));
  } else if (auto text = summary(row)) {
    // The title keeps its width and the summary is cut short when room runs out.
    message = std::move(message)
                  .child(frame::div().flex_none().font_weight(frame::FontWeight::Medium).child("Uncommitted changes"))
                  .child(frame::div().flex_1().min_w(px(0)).overflow_hidden().truncate().text_color(theme.text_muted).child(
                      frame::SharedString(*text)));
  } else {
    message = std::move(message).child(frame::div().text_color(theme.text_muted).child("Nothing to commit"));
  }
  return row::list_row("wip", row.selected, false, std::move(row.on_click), std::move(out).child(std::move(message)));
}

}  // namespace zorv_app::graph::wip
