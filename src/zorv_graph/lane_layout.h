#pragma once

// The lane layout of the commit graph: which lane (column) every row's commit sits in and
// through which lanes every parent edge runs. The result is a replay log with a checkpoint of
// the crossing edges every 256 rows, so that any window of rows can be drawn without laying
// out the whole graph again. It knows nothing of Git: rows are numbered top (newest, 0) to
// bottom, and every parent lies at a later row.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zorv_base/large_table.h"

namespace zorv_graph {

using Row = uint32_t;
using Lane = uint16_t;

inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr uint32_t kLastEntry = 0x80000000u;
inline constexpr uint32_t kCheckpointInterval = 256;

// Each row's parent rows, as flat runs: `starts[row]` is the index of the row's first entry in
// `entries` (kNone for no parents); an entry's low 31 bits are a parent row and bit 31 marks
// the row's last entry. Parents are in the commit's order, first parent first.
// A sized table's elements are left unwritten, so that a caller that sizes it before filling
// it from another thread holds only the pages written so far.
struct RowParents {
  zorv_base::UnwrittenVector<uint32_t> starts;
  zorv_base::UnwrittenVector<uint32_t> entries;

  // Appends the next row's parents (rows must be added in order).
  void push_row(std::initializer_list<uint32_t> parents);
  template <class Range>
  void push_row_range(const Range& parents) {
    if (std::begin(parents) == std::end(parents)) {
      starts.push_back(kNone);
      return;
    }
    starts.push_back(static_cast<uint32_t>(entries.size()));
    for (uint32_t p : parents) entries.push_back(p);
    entries.back() |= kLastEntry;
  }
};

// The layout's records are packed: a history of millions of rows holds one node per row and
// about as many edges, and padding would be a fifth of them.
struct __attribute__((packed)) LaneNode {
  Lane lane = 0;
  uint8_t colour = 0;
  bool operator==(const LaneNode&) const = default;
};

// One edge as a layout answers for it. It keeps less of each (EdgeRecord below): the rest is
// read from the rows it joins.
struct LaneEdge {
  Row child = 0;
  Row parent = 0;
  Lane lane = 0;        // the lane the edge runs in, numbered at the child's row
  Lane start_lane = 0;  // the child's node lane
  Lane end_lane = 0;    // the parent's node lane
  uint8_t colour = 0;
  bool operator==(const LaneEdge&) const = default;
};

// What a layout stores of an edge: its child is the row whose run of edges holds it, its
// start lane the child's node lane and its end lane the parent's node lane.
struct __attribute__((packed)) EdgeRecord {
  Row parent = 0;
  Lane lane = 0;
  uint8_t colour = 0;
};

struct __attribute__((packed)) LaneShift {
  Row row = 0;    // the row at whose top the compaction ran
  Lane lane = 0;  // the removed lane, numbered before the compaction
  bool operator==(const LaneShift&) const = default;
};

struct __attribute__((packed)) ActiveEdge {
  uint32_t edge = 0;
  Lane lane = 0;
  bool operator==(const ActiveEdge&) const = default;
};

enum class SegmentKind : uint8_t { Start = 0, Straight = 1, Shift = 2, End = 3 };

struct GraphSegment {
  Row row = 0;
  SegmentKind kind = SegmentKind::Straight;
  uint8_t colour = 0;
  Lane lane = 0;
  Lane to_lane = 0;
  bool operator==(const GraphSegment&) const = default;
};

struct LaneMark {
  Row row = 0;
  Lane lane = 0;
  bool operator==(const LaneMark&) const = default;
  auto operator<=>(const LaneMark&) const = default;
};

// The output of a query, owned by the caller and reused from call to call.
struct GraphSlice {
  std::vector<GraphSegment> segments;
  std::vector<LaneMark> marks;
  std::vector<ActiveEdge> active;
  Row first = 0;
  Row end = 0;
  Lane lane_limit = 0;
};

// Where earlier queries of a layout stood, owned by the caller and passed to each query: a
// query whose first row is at or after a kept row in the same 256-row block continues from
// there instead of replaying from the checkpoint, and gives the same slice. A cursor made for
// another layout, or another block, is ignored.
class SliceCursor {
 private:
  friend class LaneLayout;
  // What a query needs of an active edge's record, kept beside the active list.
  struct Live {
    Row parent = 0;
    uint8_t colour = 0;
  };
  // The crossing edges at the top of `row`, with `shift` the first shift at or after it, as a
  // query from the checkpoint of block `block` finds them.
  struct Point {
    uint64_t stamp = 0;
    Row row = 0;
    uint32_t block = kNone;
    uint32_t shift = 0;
    std::vector<ActiveEdge> active;
    std::vector<Live> live;
  };
  // Not a character type, so that writing one is not taken to change the query's other data.
  enum class Flag : uint8_t {};
  Point at_first_;
  Point at_end_;
  // A query's scratch: its active edges' records, the lanes its current row touched and where
  // the row's main-line segments are.
  std::vector<Live> live_;
  std::vector<Flag> touched_;
  std::vector<uint32_t> mains_;
};

class LayoutError {
 public:
  enum class Kind : uint8_t { TooLarge = 0, TooWide = 1, BadParent = 2 };

  static LayoutError too_large() { return LayoutError(Kind::TooLarge, 0, 0); }
  static LayoutError too_wide(Row row) { return LayoutError(Kind::TooWide, row, 0); }
  static LayoutError bad_parent(Row child, Row parent) { return LayoutError(Kind::BadParent, child, parent); }

  Kind kind() const { return kind_; }
  Row row() const { return row_; }  // TooWide's row, BadParent's child
  Row parent() const { return parent_; }

  std::string message() const;
  std::string debug() const;
  bool operator==(const LayoutError&) const = default;

 private:
  LayoutError(Kind kind, Row row, Row parent) : kind_(kind), row_(row), parent_(parent) {}
  Kind kind_;
  Row row_;
  Row parent_;
};

class LaneBuilder;

class LaneLayout {
 public:
  // Lays out `rows` rows. `main_row` is where the main line starts (coloured 0 along its
  // first parents), if any.
  static std::expected<LaneLayout, LayoutError> build(uint64_t rows, std::optional<Row> main_row,
                                                      const RowParents& parents);

  LaneLayout() = default;

  // Fills `out` with the segments and marks of rows [first, end), clamped to the rows.
  void segments(Row first, Row end, Lane lane_limit, GraphSlice& out) const;
  // The same, continuing from `cursor` where it can and updating it: for a caller that asks
  // for windows near each other, as a scrolled list does.
  void segments(Row first, Row end, Lane lane_limit, GraphSlice& out, SliceCursor& cursor) const;

  uint32_t rows() const { return static_cast<uint32_t>(nodes_.size()); }
  const LaneNode& node(Row row) const { return nodes_[row]; }
  Lane width() const { return width_; }

  const std::vector<LaneNode>& nodes() const { return nodes_; }
  uint32_t edge_count() const { return static_cast<uint32_t>(edges_.size()); }
  // Edge `i` (below edge_count()), as it was created.
  LaneEdge edge(uint32_t i) const;
  // Every edge in creation order, made afresh on each call: for checks, not for drawing.
  std::vector<LaneEdge> edges() const;
  const std::vector<uint32_t>& row_edges() const { return row_edges_; }
  const std::vector<LaneShift>& shifts() const { return shifts_; }
  const std::vector<ActiveEdge>& checkpoint_edges() const { return checkpoint_edges_; }
  const std::vector<uint32_t>& checkpoint_edge_starts() const { return checkpoint_edge_starts_; }
  const std::vector<uint32_t>& checkpoint_shift_starts() const { return checkpoint_shift_starts_; }

  // Bytes held by the layout's lists.
  size_t memory_bytes() const;

 private:
  friend class LaneBuilder;

  // The steps of a query. Where the replay for a window from `first` starts: the cursor's latest
  // point of the window's block at or before it, else the block's checkpoint. Fills `out.active`
  // and `live` with the edges crossing there that reach `first`, and `shift` with the first
  // shift from there.
  Row replay_start(Row first, const SliceCursor& cursor, GraphSlice& out, std::vector<SliceCursor::Live>& live,
                   size_t& shift) const;
  // Row `r`'s marks, appended to `out.marks` past `marks_used`: every lane `touched` flags from
  // `lane_limit` to `top`, once, in lane order. Room is made ahead for the rows up to `end`.
  static void add_marks(Row r, Row end, Lane top, Lane lane_limit, const SliceCursor::Flag* touched, GraphSlice& out,
                        size_t& marks_used);

  std::vector<LaneNode> nodes_;
  std::vector<EdgeRecord> edges_;
  std::vector<uint32_t> row_edges_{0};
  std::vector<LaneShift> shifts_;
  std::vector<ActiveEdge> checkpoint_edges_;
  std::vector<uint32_t> checkpoint_edge_starts_{0};
  std::vector<uint32_t> checkpoint_shift_starts_;
  Lane width_ = 0;
  // Told apart from every other layout made in the process, for the cursors of its queries.
  uint64_t stamp_ = 0;
};

// The layout built one row at a time, for a caller that learns each row's parents while the
// rows below are still being ordered: before `next_row`, the row's parent run must be in
// `parents` (which the caller appends to). The main row may be told late, but before its own
// row is laid out. The same rows give the same layout as LaneLayout::build.
class LaneSweep {
 public:
  LaneSweep(uint32_t rows, const RowParents& parents);
  // Room for up to `room` rows, its pages written now: for a sweep made on a spare thread
  // before the number of rows is known, which `set_rows` tells before the first row.
  struct Prepare {
    uint32_t room = 0;
  };
  LaneSweep(Prepare prepare, const RowParents& parents);
  LaneSweep(const LaneSweep&) = delete;
  LaneSweep& operator=(const LaneSweep&) = delete;
  ~LaneSweep();

  // At most the room prepared; before the first row only.
  void set_rows(uint32_t rows);
  uint32_t room() const { return room_; }
  // The byte ranges of the tables' room, taken before the first row: another thread may write
  // their pages ahead (zorv_base::write_pages_ahead) while the rows are laid out.
  std::vector<std::pair<const void*, size_t>> room_ranges() const;
  void set_main_row(Row row);
  // Lays out the next row; false when it cannot, and then `error` tells why (a row past the
  // last is TooLarge).
  bool next_row();
  LayoutError error() const;
  // The layout, once every row was laid out.
  std::expected<LaneLayout, LayoutError> finish();

 private:
  std::unique_ptr<LaneBuilder> builder_;
  uint32_t rows_;
  uint32_t room_;
  uint32_t next_ = 0;
};

}  // namespace zorv_graph
