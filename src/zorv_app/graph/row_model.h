#pragma once

// What one build of the visible rows computes for the painters: the lane count and lane
// limit, the lane strokes of every commit and stash row, the work-in-progress line that
// leads from the first row down to HEAD's commit, and the Date cells. Only the rows in view
// are built, from the lane layout's segments of those rows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorv_app/graph/columns.h"
#include "zorv_app/graph/lane_stroke.h"
#include "zorv_app/graph/row_dates.h"
#include "zorv_app/graph/selection.h"
#include "zorv_graph/lane_layout.h"

namespace zorv_app::graph {

// HEAD's row with its node's lane and colour, when HEAD's commit is a row of the history.
struct HeadLine {
  uint32_t row = 0;
  uint16_t lane = 0;
  uint8_t colour = 0;
};
std::optional<HeadLine> head_line(const History& history);

// The lanes the visible rows need: the longest run of stashes on one row, the layout's lanes
// (at least 1) and one more for the work-in-progress line when HEAD is below the top row.
uint16_t lanes_needed(const History& history, const GraphListModel& model, const std::optional<HeadLine>& head);

// The history rows [first, end) behind the list indices [first_index, end_index).
std::pair<uint32_t, uint32_t> history_range(const GraphListModel& model, uint64_t first_index, uint64_t end_index);

// The limit handed to the lane query: one less while the work-in-progress line takes lane 0.
uint16_t query_limit(uint16_t limit, uint32_t first_row, const std::optional<HeadLine>& head);

struct FoldMark {
  uint32_t count = 0;
  bool open = false;
  bool operator==(const FoldMark&) const = default;
};

struct CommitRowModel {
  uint32_t row = 0;
  StrokeList strokes;
  StrokeList dashed;  // stash connectors into the node
  LaneStroke wip;                  // kind kNoStroke when none
  std::optional<FoldMark> fold;
  DateText date;
  std::optional<int64_t> time;  // the commit time the date came from
  uint32_t hidden_lanes = 0;
  uint16_t layout_lane = 0;
  uint8_t colour = 0;
  uint16_t node_lane = 0;
  bool dot_node = false;
};

struct StashRowModel {
  uint32_t index = 0;  // into the stash rows
  std::vector<std::pair<uint16_t, uint8_t>> pass_through;
  std::vector<uint16_t> connectors;
  uint16_t stash_lane = 0;
  uint8_t anchor_colour = 0;
  uint8_t clamp_mode = kClampNone;
  LaneStroke wip;
};

// The work-in-progress state of a commit row: 0 no line, 1 the line passes in lane 0,
// 2 the line ends at this row's node.
uint8_t wip_state(uint32_t row, const std::optional<HeadLine>& head);

// Builds the rows of one call. `slice` holds the lane layout's segments of the call's rows.
class RowBuilder {
 public:
  RowBuilder(const History& history, const GraphListModel& model, const zorv_graph::GraphSlice& slice,
             std::optional<HeadLine> head, uint16_t limit);

  CommitRowModel commit_row(uint32_t row, std::optional<int64_t> time, DayLabeller& dates) const;
  StashRowModel stash_row(uint32_t index) const;

 private:
  std::pair<size_t, size_t> segments_of(uint32_t row) const;
  // The stash lanes of a row: the widest lane of the lines entering it or its node, plus one.
  uint16_t first_stash_lane(uint32_t row) const;

  const History& history_;
  const GraphListModel& model_;
  const zorv_graph::GraphSlice& slice_;
  std::optional<HeadLine> head_;
  uint16_t limit_;
};

}  // namespace zorv_app::graph
