/*
 * Works out which lanes the rows in view occupy and which strokes they carry. The lane query,
 * limited by query_limit, yields a slice, and a RowBuilder turns that slice into one model per
 * commit or stash row. The builder holds the history, the list model and the slice by reference
 * and only reads them, so they must outlive it. Above HEAD the work-in-progress line takes lane 0
 * and the other lanes move over by one.
 */
#include "zorv_app/graph/row_model.h"

#include <algorithm>
#include <limits>

namespace zorv_app::graph {

using zorv_graph::GraphSegment;
using zorv_graph::SegmentKind;

namespace {

uint16_t saturate16(uint64_t v) { return static_cast<uint16_t>(std::min<uint64_t>(v, 65535)); }

LaneStroke stroke_of(const GraphSegment& s) {
  return LaneStroke{static_cast<uint8_t>(s.kind), s.colour, s.lane, s.to_lane};
}

}  // namespace

std::optional<HeadLine> head_line(const History& history) {
  if (!history.head_row || *history.head_row >= history.row_count || *history.head_row >= history.layout.rows()) {
    return std::nullopt;
  }
  const auto& node = history.layout.node(*history.head_row);
  return HeadLine{*history.head_row, node.lane, node.colour};
}

uint16_t lanes_needed(const History& history, const GraphListModel& model, const std::optional<HeadLine>& head) {
  uint64_t run = 0, longest = 0;
  const auto& stashes = model.stashes();
  for (size_t i = 0; i < stashes.size(); ++i) {
    // Only a neighbour with the same anchor extends a run, so the stashes of one row must be
    // adjacent. Two stashes on row 3 of a one-lane history with HEAD on top need 2 + 1 + 0 = 3
    // lanes.
    run = (i > 0 && stashes[i].anchor == stashes[i - 1].anchor) ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  uint64_t lanes = longest + std::max<uint64_t>(history.layout.width(), 1) + (head && head->row != 0 ? 1 : 0);
  return saturate16(lanes);
}

std::pair<uint32_t, uint32_t> history_range(const GraphListModel& model, uint64_t first_index, uint64_t end_index) {
  // For the end of the range the result is one past the item's row. With stashes of row 3 at
  // indices 4 and 5 and commit 3 at index 6, indices [4, 7) give rows [3, 4); the work-in-progress
  // row alone gives an empty range.
  auto row_of = [&](uint64_t index, bool end) -> uint64_t {
    auto item = model.item_at(index);
    if (!item) return end ? model.commit_rows() : 0;
    if (const auto* c = std::get_if<CommitItem>(&*item)) return c->row + (end ? 1u : 0u);
    if (const auto* s = std::get_if<StashItem>(&*item)) return model.stashes()[s->index].anchor + (end ? 1u : 0u);
    return 0;
  };
  const uint64_t a = row_of(first_index, false);
  uint64_t b = end_index > first_index ? row_of(end_index - 1, true) : a;
  b = std::clamp<uint64_t>(b, a, std::max<uint64_t>(a, model.commit_rows()));
  const auto cap = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
  return {cap(a), cap(b)};
}

uint16_t query_limit(uint16_t limit, uint32_t first_row, const std::optional<HeadLine>& head) {
  if (head && first_row < head->row && limit > 0) return static_cast<uint16_t>(limit - 1);
  return limit;
}

uint8_t wip_state(uint32_t row, const std::optional<HeadLine>& head) {
  if (!head || row > head->row) return 0;
  // With HEAD on the top row the line runs in HEAD's own lane, so nothing has to shift and the
  // state stays 0.
  if (row == head->row) return head->row == 0 ? 0 : 2;
  return 1;
}

RowBuilder::RowBuilder(const History& history, const GraphListModel& model, const zorv_graph::GraphSlice& slice,
                       std::optional<HeadLine> head, uint16_t limit)
    : history_(history), model_(model), slice_(slice), head_(head), limit_(limit) {}

std::pair<size_t, size_t> RowBuilder::segments_of(uint32_t row) const {
  const auto& segs = slice_.segments;
  // Both searches need the slice's segments sorted by row; a row without segments gives an empty
  // range.
  auto lo = std::lower_bound(segs.begin(), segs.end(), row, [](const GraphSegment& s, uint32_t r) { return s.row < r; });
  auto hi = std::upper_bound(lo, segs.end(), row, [](uint32_t r, const GraphSegment& s) { return r < s.row; });
  return {static_cast<size_t>(lo - segs.begin()), static_cast<size_t>(hi - segs.begin())};
}

uint16_t RowBuilder::first_stash_lane(uint32_t row) const {
  uint16_t widest = row < history_.layout.rows() ? history_.layout.node(row).lane : 0;
  auto [lo, hi] = segments_of(row);
  for (size_t i = lo; i < hi; ++i) {
    // Lines that start at this row's node do not reach the stash rows above it, so they take no
    // room there.
    if (slice_.segments[i].kind != SegmentKind::Start) widest = std::max(widest, slice_.segments[i].lane);
  }
  return saturate16(uint64_t{widest} + 1);
}

CommitRowModel RowBuilder::commit_row(uint32_t r, std::optional<int64_t> time, DayLabeller& dates) const {
  CommitRowModel m;
  m.row = r;
  if (r < history_.layout.rows()) {
    m.layout_lane = history_.layout.node(r).lane;
    m.colour = history_.layout.node(r).colour;
  }
  const uint8_t state = wip_state(r, head_);
  const uint16_t row_limit = state == 1 ? static_cast<uint16_t>(std::max<uint16_t>(limit_, 1) - 1) : limit_;

  auto [lo, hi] = segments_of(r);
  int starts = 0;
  m.strokes.reserve(hi - lo);
  for (size_t i = lo; i < hi; ++i) {
    const GraphSegment& s = slice_.segments[i];
    // Counted before clamping, so a merge keeps its dot even when its lines are hidden.
    if (s.kind == SegmentKind::Start) ++starts;
    if (auto c = clamp_lanes(stroke_of(s), state, limit_)) m.strokes.push_back(*c);
  }
  // A row's marks are in lane order: the hidden ones are those from the row's limit to the next row.
  const auto& marks = slice_.marks;
  auto hidden = std::lower_bound(marks.begin(), marks.end(), zorv_graph::LaneMark{r, row_limit});
  auto next = std::lower_bound(hidden, marks.end(), zorv_graph::LaneMark{r + 1, 0});
  m.hidden_lanes = static_cast<decltype(m.hidden_lanes)>(next - hidden);

  m.time = time;
  m.date = dates.label(time);

  if (auto fold = history_.fold_at(r)) m.fold = FoldMark{fold->count, fold->expanded != 0};
  m.dot_node = starts >= 2 || m.fold.has_value();

  const uint64_t before = model_.stashes_up_to(r);
  uint64_t p = 0;
  // Stashes are sorted by anchor, so this row's own are the last ones counted in `before`.
  for (uint64_t i = before; i > 0 && model_.stashes()[i - 1].anchor == r; --i) ++p;
  const uint16_t base = p > 0 ? first_stash_lane(r) : 0;
  for (uint64_t k = 0; k < p; ++k) {
    LaneStroke s{kEndsAtNode, m.colour, saturate16(uint64_t{base} + k), m.layout_lane};
    if (auto c = clamp_lanes(s, state, limit_)) m.dashed.push_back(*c);
  }

  if (head_) {
    const uint16_t l = std::min(limit_, head_->lane);
    if (r == head_->row) {
      // Below the top row the line arrives in lane 0 and bends to HEAD's lane; on the top row it
      // stays in HEAD's lane.
      m.wip = LaneStroke{kEndsAtNode, head_->colour, head_->row == 0 ? l : uint16_t{0}, l};
    } else if (r < head_->row) {
      m.wip = LaneStroke{kStraight, head_->colour, 0, 0};
    }
  }
  // With a limit of 4 and the line passing, row_limit is 3: layout lane 0 is drawn in lane 1 and
  // layout lane 5 in lane 4.
  m.node_lane = state == 1 ? static_cast<uint16_t>(std::min<uint16_t>(row_limit, m.layout_lane) + 1)
                           : std::min(limit_, m.layout_lane);
  return m;
}

StashRowModel RowBuilder::stash_row(uint32_t index) const {
  StashRowModel m;
  m.index = index;
  const auto& stashes = model_.stashes();
  const uint32_t s = stashes[index].anchor;
  auto [lo, hi] = segments_of(s);
  for (size_t i = lo; i < hi; ++i) {
    const GraphSegment& seg = slice_.segments[i];
    if (seg.kind != SegmentKind::Start) m.pass_through.emplace_back(seg.lane, seg.colour);
  }
  uint32_t p = 0;
  for (uint32_t i = index; i > 0 && stashes[i - 1].anchor == s; --i) ++p;
  const uint16_t base = first_stash_lane(s);
  // Earlier stashes of the same anchor stand higher in the list, so their connectors cross this
  // row on the way to the node. The second stash of a row gets one connector at base and its own
  // lane at base + 1.
  for (uint32_t i = 0; i < p; ++i) m.connectors.push_back(saturate16(uint64_t{base} + i));
  m.stash_lane = saturate16(uint64_t{base} + p);
  m.anchor_colour = s < history_.layout.rows() ? history_.layout.node(s).colour : 0;
  // Stash rows stand above their anchor, so the line to HEAD crosses them even when HEAD is the
  // anchor itself.
  if (head_ && head_->row >= s) {
    m.wip = LaneStroke{kStraight, head_->colour, head_->row == 0 ? std::min(limit_, head_->lane) : uint16_t{0}, 0};
    m.clamp_mode = head_->row != 0 ? kClampShift : kClampNone;
  }
  return m;
}

}  // namespace zorv_app::graph
