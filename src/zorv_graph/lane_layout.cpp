#include "zorv_graph/lane_layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

#include "zorv_base/large_table.h"

namespace zorv_graph {

namespace {

constexpr size_t kMaxLanes = 65536;
constexpr uint64_t kU32Limit = 0xFFFFFFFFull;

// A bound lane of the sweep: its target row, where it stands now, and the edges that run in it,
// oldest first. A lane's edges are kept only while it is bound, rather than a link per edge of
// the whole graph. Bound lanes keep their place in a pool while compaction moves them.
struct SweepLane {
  uint32_t target = kNone;
  uint32_t lane = 0;
  uint8_t colour = 0;
  std::vector<uint32_t> edges;
};

// The bound lane (its place in the pool) of each target row, for the rows lanes are bound for
// now: a few dozen at a time where a table by row would hold one entry for every row of the
// graph. Open addressing with linear probing; an erased entry's followers move back into its
// place.
class TargetLanes {
 public:
  TargetLanes() : slots_(64, Slot{}), mask_(63) {}

  uint32_t find(uint32_t target) const {
    for (size_t at = home(target);; at = (at + 1) & mask_) {
      const Slot& s = slots_[at];
      if (s.target == target) return s.lane;
      if (s.target == kNone) return kNone;
    }
  }
  // Binds `target` to `lane`, or moves it there when bound already.
  void set(uint32_t target, uint32_t lane) {
    size_t at = home(target);
    for (; slots_[at].target != kNone; at = (at + 1) & mask_) {
      if (slots_[at].target == target) {
        slots_[at].lane = lane;
        return;
      }
    }
    slots_[at] = Slot{target, lane};
    // At most a quarter full, so that a probe for a row no lane is bound for ends soon.
    if (++used_ * 4 > slots_.size()) grow();
  }
  void erase(uint32_t target) {
    size_t at = home(target);
    while (slots_[at].target != target) {
      if (slots_[at].target == kNone) return;
      at = (at + 1) & mask_;
    }
    --used_;
    for (size_t next = (at + 1) & mask_;; next = (next + 1) & mask_) {
      const Slot s = slots_[next];
      if (s.target == kNone) break;
      // A follower whose home lies cyclically in (at, next] stays; the others fill the hole.
      const size_t h = home(s.target);
      if (((next - h) & mask_) < ((next - at) & mask_)) continue;
      slots_[at] = s;
      at = next;
    }
    slots_[at] = Slot{};
  }

 private:
  struct Slot {
    uint32_t target = kNone;
    uint32_t lane = kNone;
  };
  size_t home(uint32_t target) const { return static_cast<size_t>((target * 0x9E3779B1u) >> shift_); }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    --shift_;
    used_ = 0;
    for (const Slot& s : old)
      if (s.target != kNone) set(s.target, s.lane);
  }

  std::vector<Slot> slots_;
  size_t mask_;
  unsigned shift_ = 32 - 6;  // the hash's top bits index the slots
  size_t used_ = 0;
};

}  // namespace

void RowParents::push_row(std::initializer_list<uint32_t> parents) { push_row_range(parents); }

std::string LayoutError::message() const {
  switch (kind_) {
    case Kind::TooLarge:
      return "the graph has more rows or edges than a layout can index";
    case Kind::TooWide:
      return fmt::format("row {} needs more lanes than a layout can hold", row_);
    case Kind::BadParent:
      return fmt::format("row {} lists row {} as a parent, which is not a later row of the graph", row_, parent_);
  }
  return {};
}

std::string LayoutError::debug() const {
  switch (kind_) {
    case Kind::TooLarge:
      return "TooLarge";
    case Kind::TooWide:
      return fmt::format("TooWide {{ row: {} }}", row_);
    case Kind::BadParent:
      return fmt::format("BadParent {{ child: {}, parent: {} }}", row_, parent_);
  }
  return {};
}

class LaneBuilder {
 public:
  LaneBuilder(uint32_t rows, std::optional<Row> main_row, const RowParents& parents, bool write = false)
      : n_(rows), parents_(parents), pending_main_(main_row), written_(write) {
    LaneLayout& out = layout_;
    out.row_edges_.clear();
    out.checkpoint_edge_starts_.clear();
    zorv_base::reserve_large(out.nodes_, n_, write);
    zorv_base::reserve_large(out.edges_, static_cast<size_t>(n_) + n_ / 8, write);
    zorv_base::reserve_large(out.row_edges_, static_cast<size_t>(n_) + 1, write);
    out.checkpoint_shift_starts_.reserve(n_ / kCheckpointInterval + 1);
    out.checkpoint_edge_starts_.reserve(n_ / kCheckpointInterval + 2);
  }

  // Fewer rows than the builder was made for; before the first row.
  void set_rows(uint32_t rows) { n_ = std::min(n_, rows); }

  std::vector<std::pair<const void*, size_t>> room_ranges() const {
    auto room = [](const auto& v) {
      return std::pair<const void*, size_t>(v.data(), v.capacity() * sizeof(v[0]));
    };
    return {room(layout_.edges_), room(layout_.nodes_), room(layout_.row_edges_)};
  }

  std::expected<LaneLayout, LayoutError> run() {
    for (uint32_t r = 0; r < n_; ++r) {
      if (!step(r)) return std::unexpected(*error_);
    }
    return finish();
  }

  // Why a step failed.
  bool failed() const { return error_.has_value(); }
  const LayoutError& error() const { return *error_; }

  // The main row told after the builder started; rows before it are unaffected, as long as
  // its own row has not been laid out yet.
  void set_main_row(Row row) { pending_main_ = row; }

  // Lays out row `r`, the row after the last one; its parents must be in the parent runs. False,
  // with the error kept, when it cannot (a plain flag: this runs for every row).
  bool step(uint32_t r) {
    LaneLayout& out = layout_;
    if (r % kCheckpointInterval == 0) {
      if (out.checkpoint_edges_.size() > kU32Limit || out.shifts_.size() > kU32Limit) return fail(LayoutError::too_large());
      out.checkpoint_edge_starts_.push_back(static_cast<uint32_t>(out.checkpoint_edges_.size()));
      out.checkpoint_shift_starts_.push_back(static_cast<uint32_t>(out.shifts_.size()));
      for (size_t lane = 0; lane < lanes_.size(); ++lane) {
        if (lanes_[lane] == kNone) continue;
        const std::vector<uint32_t>& edges = pool_[lanes_[lane]].edges;
        for (auto e = edges.rbegin(); e != edges.rend(); ++e) {
          out.checkpoint_edges_.push_back(ActiveEdge{*e, static_cast<Lane>(lane)});
        }
      }
    }
    if (out.edges_.size() > kU32Limit) return fail(LayoutError::too_large());
    out.row_edges_.push_back(static_cast<uint32_t>(out.edges_.size()));

    compact(r);
    Node node;
    if (!place_node(r, node) || !add_edges(r, node)) return false;

    out.nodes_.push_back(LaneNode{node.lane, node.colour});
    size_t used = std::min(lanes_.size(), kMaxLanes - 1);
    if (used > out.width_) out.width_ = static_cast<Lane>(used);
    while (!lanes_.empty() && lanes_.back() == kNone) lanes_.pop_back();
    return true;
  }

  // Ends the layout once every row was laid out.
  std::expected<LaneLayout, LayoutError> finish() {
    LaneLayout& out = layout_;
    if (out.edges_.size() > kU32Limit || out.checkpoint_edges_.size() > kU32Limit) {
      return std::unexpected(LayoutError::too_large());
    }
    out.row_edges_.push_back(static_cast<uint32_t>(out.edges_.size()));
    out.checkpoint_edge_starts_.push_back(static_cast<uint32_t>(out.checkpoint_edges_.size()));
    // The lists were sized for the usual edge count, or for all the rows a prepared sweep had
    // room for; a denser graph may have grown the edges. The layout lives as long as its
    // history. Room never written costs no memory, while cutting it copies the list, which
    // for the edges is the largest table at the load's end: only written pages are given back.
    auto fit = [](auto& v) {
      if (v.capacity() > v.size() + v.size() / 8 + 16) v.shrink_to_fit();
    };
    if (written_) {
      fit(out.edges_);
      fit(out.nodes_);
      fit(out.row_edges_);
    }
    static std::atomic<uint64_t> layouts_made{0};
    out.stamp_ = layouts_made.fetch_add(1, std::memory_order_relaxed) + 1;
    return std::move(layout_);
  }

 private:
  struct Node {
    Lane lane = 0;
    uint8_t colour = 0;
    bool main = false;
  };

  bool fail(LayoutError error) {
    error_ = error;
    return false;
  }

  uint8_t next_colour() {
    colour_ = static_cast<uint8_t>(colour_ + 1);
    if (colour_ == 0) colour_ = 1;
    return colour_;
  }

  void compact(uint32_t r) {
    const size_t from = std::exchange(first_free_since_compact_, kNoLane);
    if (occupied_ >= lanes_.size()) return;
    const size_t start = from < lanes_.size() ? from : 0;
    size_t kept = start;
    for (size_t lane = start; lane < lanes_.size(); ++lane) {
      const uint32_t bound = lanes_[lane];
      if (bound == kNone) {
        layout_.shifts_.push_back(LaneShift{r, static_cast<Lane>(lane)});
      } else {
        if (kept != lane) {
          lanes_[kept] = bound;
          pool_[bound].lane = static_cast<uint32_t>(kept);
        }
        ++kept;
      }
    }
    lanes_.resize(kept);
  }

  void bind(size_t lane, uint32_t target, uint32_t edge, uint8_t colour) {
    uint32_t slot;
    if (!spare_.empty()) {
      slot = spare_.back();
      spare_.pop_back();
    } else {
      slot = static_cast<uint32_t>(pool_.size());
      pool_.emplace_back();
    }
    SweepLane& l = pool_[slot];
    l.target = target;
    l.lane = static_cast<uint32_t>(lane);
    l.colour = colour;
    l.edges.push_back(edge);
    lanes_[lane] = slot;
    lane_of_target_.set(target, slot);
    ++occupied_;
  }

  // Every lane is bound for a different row (edges to one parent share a lane), so at most one
  // lane ends at a row, and the only free lane during a row is the node's own.
  bool place_node(uint32_t r, Node& node) {
    const uint32_t ending = lane_of_target_.find(r);
    const bool main = pending_main_ && *pending_main_ == r;
    if (ending != kNone) {
      SweepLane& l = pool_[ending];
      const size_t lane = l.lane;
      node.lane = static_cast<Lane>(lane);
      node.colour = l.colour;
      l.edges.clear();  // its room stays for the next lane bound in this slot
      spare_.push_back(ending);
      lanes_[lane] = kNone;
      lane_of_target_.erase(r);
      --occupied_;
      note_free(lane);
    } else {
      size_t lane = first_free(0);
      if (lane == lanes_.size()) {
        if (lanes_.size() >= kMaxLanes) return fail(LayoutError::too_wide(r));
        lanes_.push_back(kNone);
      }
      node.lane = static_cast<Lane>(lane);
      note_free(lane);
      // The main line is coloured 0 without taking a colour from the rotation.
      node.colour = main ? 0 : next_colour();
    }
    if (main) {
      node.colour = 0;
      node.main = true;
      pending_main_.reset();
    }
    return true;
  }

  // Lanes fall free only here, at a row's node; compaction starts at the first of them.
  void note_free(size_t lane) { first_free_since_compact_ = std::min(first_free_since_compact_, lane); }

  // The first free lane at or after `from`, or the list's length when there is none.
  size_t first_free(size_t from) const {
    if (occupied_ == lanes_.size()) return lanes_.size();
    for (size_t l = from; l < lanes_.size(); ++l) {
      if (lanes_[l] == kNone) return l;
    }
    return lanes_.size();
  }

  bool add_edges(uint32_t r, const Node& node) {
    uint32_t start = parents_.starts.size() > r ? parents_.starts[r] : kNone;
    if (start == kNone) return true;
    for (size_t i = start, k = 0;; ++i, ++k) {
      if (i >= parents_.entries.size()) break;
      uint32_t entry = parents_.entries[i];
      uint32_t p = entry & ~kLastEntry;
      if (p <= r || p >= n_) return fail(LayoutError::bad_parent(r, p));
      bool first_main = node.main && k == 0;
      if (first_main) pending_main_ = p;
      if (layout_.edges_.size() >= kU32Limit) return fail(LayoutError::too_large());
      uint32_t edge = static_cast<uint32_t>(layout_.edges_.size());

      const uint32_t bound = lane_of_target_.find(p);
      size_t lane;
      uint8_t colour;
      if (bound != kNone) {
        SweepLane& joined = pool_[bound];
        lane = joined.lane;
        colour = first_main ? 0 : (joined.colour != 0 ? joined.colour : node.colour);
        joined.edges.push_back(edge);
      } else {
        if (k == 0 && node.lane < lanes_.size() && lanes_[node.lane] == kNone) {
          lane = node.lane;
          colour = node.colour;
        } else {
          lane = first_free(node.lane);
          if (lane == lanes_.size()) {
            size_t left = first_free(0);
            if (left < node.lane) lane = left;
          }
          if (lane == lanes_.size()) {
            if (lanes_.size() >= kMaxLanes) return fail(LayoutError::too_wide(r));
            lanes_.push_back(kNone);
          }
          colour = first_main ? 0 : next_colour();
        }
        bind(lane, p, edge, colour);
      }
      layout_.edges_.push_back(EdgeRecord{p, static_cast<Lane>(lane), colour});
      if (entry & kLastEntry) break;
    }
    return true;
  }

  uint32_t n_;
  const RowParents& parents_;
  std::optional<LayoutError> error_;
  std::optional<Row> pending_main_;
  bool written_;  // the tables' room was written ahead
  LaneLayout layout_;
  std::vector<uint32_t> lanes_;  // each lane's slot in `pool_`, or kNone when free
  std::vector<SweepLane> pool_;
  std::vector<uint32_t> spare_;  // slots of `pool_` no lane is bound with
  TargetLanes lane_of_target_;
  size_t occupied_ = 0;
  static constexpr size_t kNoLane = SIZE_MAX;
  size_t first_free_since_compact_ = kNoLane;  // no lane before it is free
  uint8_t colour_ = 0;
};

std::expected<LaneLayout, LayoutError> LaneLayout::build(uint64_t rows, std::optional<Row> main_row,
                                                         const RowParents& parents) {
  if (rows > kU32Limit) return std::unexpected(LayoutError::too_large());
  return LaneBuilder(static_cast<uint32_t>(rows), main_row, parents).run();
}

LaneSweep::LaneSweep(uint32_t rows, const RowParents& parents)
    : builder_(std::make_unique<LaneBuilder>(rows, std::nullopt, parents)), rows_(rows), room_(rows) {}

LaneSweep::LaneSweep(Prepare prepare, const RowParents& parents)
    : builder_(std::make_unique<LaneBuilder>(prepare.room, std::nullopt, parents, true)),
      rows_(prepare.room),
      room_(prepare.room) {}

void LaneSweep::set_rows(uint32_t rows) {
  if (next_ != 0) return;
  rows_ = std::min(rows, room_);
  builder_->set_rows(rows_);
}

LaneSweep::~LaneSweep() = default;

std::vector<std::pair<const void*, size_t>> LaneSweep::room_ranges() const { return builder_->room_ranges(); }

void LaneSweep::set_main_row(Row row) { builder_->set_main_row(row); }

bool LaneSweep::next_row() {
  if (next_ >= rows_) return false;
  return builder_->step(next_++);
}

LayoutError LaneSweep::error() const { return builder_->failed() ? builder_->error() : LayoutError::too_large(); }

std::expected<LaneLayout, LayoutError> LaneSweep::finish() {
  if (next_ != rows_) return std::unexpected(LayoutError::too_large());
  return builder_->finish();
}

size_t LaneLayout::memory_bytes() const {
  return nodes_.capacity() * sizeof(LaneNode) + edges_.capacity() * sizeof(EdgeRecord) +
         row_edges_.capacity() * sizeof(uint32_t) + shifts_.capacity() * sizeof(LaneShift) +
         checkpoint_edges_.capacity() * sizeof(ActiveEdge) + checkpoint_edge_starts_.capacity() * sizeof(uint32_t) +
         checkpoint_shift_starts_.capacity() * sizeof(uint32_t);
}

LaneEdge LaneLayout::edge(uint32_t i) const {
  const EdgeRecord& e = edges_[i];
  // The child: the last row whose run of edges starts at or before i.
  const auto child = static_cast<Row>(std::upper_bound(row_edges_.begin(), row_edges_.end(), i) - row_edges_.begin() - 1);
  return LaneEdge{child, e.parent, e.lane, nodes_[child].lane, nodes_[e.parent].lane, e.colour};
}

std::vector<LaneEdge> LaneLayout::edges() const {
  std::vector<LaneEdge> out;
  out.reserve(edges_.size());
  for (Row r = 0; r + 1 < row_edges_.size(); ++r) {
    for (uint32_t i = row_edges_[r]; i < row_edges_[r + 1]; ++i) {
      const EdgeRecord& e = edges_[i];
      out.push_back(LaneEdge{r, e.parent, e.lane, nodes_[r].lane, nodes_[e.parent].lane, e.colour});
    }
  }
  return out;
}

namespace {

// The main line's segments of a row go last so that they are painted over the others: each one
// from the left (at the places `mains` gives) is swapped with the last segment not yet placed
// at the end. Between two of them nothing moves, so only their places are visited.
void put_main_line_last(GraphSegment* row_segments, size_t row_count, const std::vector<uint32_t>& mains) {
  size_t row_end = row_count;
  for (uint32_t z : mains) {
    if (z >= row_end) break;
    while (z < row_end && row_segments[z].colour == 0) {
      --row_end;
      std::swap(row_segments[z], row_segments[row_end]);
    }
  }
}

}  // namespace

Row LaneLayout::replay_start(Row first, const SliceCursor& cursor, GraphSlice& out,
                             std::vector<SliceCursor::Live>& live, size_t& shift) const {
  using Live = SliceCursor::Live;
  // The replay starts at the latest kept point at or before the first row that a query from
  // this block's checkpoint went through: the active list's order is the checkpoint's, so a
  // point reached from an earlier block would order it differently.
  const uint32_t c = first / kCheckpointInterval;
  const SliceCursor::Point* from = nullptr;
  for (const SliceCursor::Point* p : {&cursor.at_first_, &cursor.at_end_}) {
    if (p->stamp != stamp_ || stamp_ == 0 || p->block != c || p->row > first) continue;
    if (!from || p->row > from->row) from = p;
  }
  if (from) {
    for (size_t i = 0; i < from->active.size(); ++i) {
      if (from->live[i].parent < first) continue;
      out.active.push_back(from->active[i]);
      live.push_back(from->live[i]);
    }
    shift = from->shift;
    return from->row;
  }
  for (uint32_t i = checkpoint_edge_starts_[c]; i < checkpoint_edge_starts_[c + 1]; ++i) {
    const ActiveEdge& a = checkpoint_edges_[i];
    const EdgeRecord& e = edges_[a.edge];
    if (e.parent < first) continue;
    out.active.push_back(a);
    live.push_back(Live{e.parent, e.colour});
  }
  shift = checkpoint_shift_starts_[c];
  return c * kCheckpointInterval;
}

void LaneLayout::add_marks(Row r, Row end, Lane top, Lane lane_limit, const SliceCursor::Flag* touched, GraphSlice& out,
                           size_t& marks_used) {
  const size_t most_marks = size_t{top} - lane_limit + 1;
  if (out.marks.size() - marks_used < most_marks) out.marks.resize(marks_used + most_marks * (end - r));
  LaneMark* const marks = out.marks.data() + marks_used;
  size_t made = 0;
  for (uint32_t lane = lane_limit; lane <= top; ++lane) {
    marks[made] = LaneMark{r, static_cast<Lane>(lane)};
    made += static_cast<size_t>(touched[lane]);
  }
  marks_used += made;
}

void LaneLayout::segments(Row first, Row end, Lane lane_limit, GraphSlice& out) const {
  SliceCursor fresh;
  segments(first, end, lane_limit, out, fresh);
}

void LaneLayout::segments(Row first, Row end, Lane lane_limit, GraphSlice& out, SliceCursor& cursor) const {
  out.segments.clear();
  out.marks.clear();
  out.active.clear();
  const uint32_t n = rows();
  const Row first_c = std::min(first, n);
  const Row end_c = std::min(end, n);
  out.first = first_c;
  out.end = std::max(first_c, end_c);
  out.lane_limit = lane_limit;
  if (first >= end_c) return;

  using Live = SliceCursor::Live;
  const EdgeRecord* const edges = edges_.data();
  const LaneShift* const shifts = shifts_.data();
  const size_t shift_count = shifts_.size();
  // The records of the active edges, in step with the active list: a row reads them in order
  // instead of looking each one up in the layout's large edge table.
  std::vector<Live>& live = cursor.live_;
  live.clear();
  // One flag per lane, set for each lane a row touches while its segments are written and read
  // back in lane order for its marks. Every lane of a row, its node's included, is below the
  // width.
  std::vector<SliceCursor::Flag>& touched_list = cursor.touched_;
  touched_list.assign(size_t{width_} + 1, SliceCursor::Flag{0});
  SliceCursor::Flag* const touched = touched_list.data();
  std::vector<uint32_t>& mains = cursor.mains_;

  const uint32_t c = first_c / kCheckpointInterval;
  size_t shift = 0;
  const Row start = replay_start(first_c, cursor, out, live, shift);
  auto keep = [&](SliceCursor::Point& point, Row row) {
    point.stamp = stamp_;
    point.row = row;
    point.block = c;
    point.shift = static_cast<uint32_t>(shift);
    point.active.assign(out.active.begin(), out.active.end());
    point.live.assign(live.begin(), live.end());
  };

  // Room is made ahead for the segments and marks, enough for the remaining rows if they are
  // as wide as the current one; the marks list is cut back to what was written at the end.
  size_t marks_used = 0;
  for (Row r = start; r < end_c; ++r) {
    if (r == first_c) keep(cursor.at_first_, r);
    const size_t shift_begin = shift;
    while (shift < shift_count && shifts[shift].row == r) ++shift;
    const bool shifts_here = shift > shift_begin;
    auto shifted = [&](Lane lane) {
      Lane s = 0;
      for (size_t i = shift_begin; i < shift; ++i) {
        if (shifts[i].lane < lane) ++s;
      }
      return static_cast<Lane>(lane - s);
    };
    const uint32_t created = row_edges_[r], created_end = row_edges_[r + 1];
    if (r < first_c) {
      if (shifts_here) {
        for (ActiveEdge& a : out.active) a.lane = shifted(a.lane);
      }
      for (uint32_t i = created; i < created_end; ++i) {
        const EdgeRecord& e = edges[i];
        if (e.parent < first_c) continue;
        out.active.push_back(ActiveEdge{i, e.lane});
        live.push_back(Live{e.parent, e.colour});
      }
      continue;
    }

    const Lane node_lane = nodes_[r].lane;
    const size_t most = out.active.size() + (created_end - created);
    const size_t row_begin = out.segments.size();
    if (out.segments.capacity() - row_begin < most) {
      out.segments.reserve(std::max(out.segments.capacity() * 2, row_begin + most * (end_c - r)));
    }
    mains.clear();
    Lane top = node_lane;
    touched[node_lane] = SliceCursor::Flag{1};
    ActiveEdge* const active = out.active.data();
    Live* const records = live.data();
    const size_t count = out.active.size();
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
      const ActiveEdge a = active[i];
      const Live e = records[i];
      touched[a.lane] = SliceCursor::Flag{1};
      top = std::max(top, a.lane);
      if (e.colour == 0) [[unlikely]] mains.push_back(static_cast<uint32_t>(out.segments.size() - row_begin));
      if (e.parent == r) {
        out.segments.push_back(GraphSegment{r, SegmentKind::End, e.colour, a.lane, node_lane});
        continue;
      }
      const Lane below = shifts_here ? shifted(a.lane) : a.lane;
      out.segments.push_back(below != a.lane ? GraphSegment{r, SegmentKind::Shift, e.colour, a.lane, below}
                                             : GraphSegment{r, SegmentKind::Straight, e.colour, a.lane, 0});
      records[kept] = e;
      active[kept++] = ActiveEdge{a.edge, below};
    }
    out.active.resize(kept);
    live.resize(kept);
    for (uint32_t i = created; i < created_end; ++i) {
      const EdgeRecord& e = edges[i];
      if (e.parent < first_c) continue;
      out.active.push_back(ActiveEdge{i, e.lane});
      live.push_back(Live{e.parent, e.colour});
      touched[e.lane] = SliceCursor::Flag{1};
      top = std::max(top, e.lane);
      if (e.colour == 0) mains.push_back(static_cast<uint32_t>(out.segments.size() - row_begin));
      out.segments.push_back(GraphSegment{r, SegmentKind::Start, e.colour, node_lane, e.lane});
    }
    GraphSegment* const row_segments = out.segments.data() + row_begin;
    const size_t row_count = out.segments.size() - row_begin;

    put_main_line_last(row_segments, row_count, mains);
    if (top >= lane_limit) add_marks(r, end_c, top, lane_limit, touched, out, marks_used);
    std::fill_n(touched, size_t{top} + 1, SliceCursor::Flag{0});
  }
  out.marks.resize(marks_used);
  // A window that ends inside its block is where the next page down starts.
  if (end_c / kCheckpointInterval == c) keep(cursor.at_end_, end_c);
}

}  // namespace zorv_graph
