/*
 * Checks a layout that gives each row of a graph, and each edge from a row to a later parent row,
 * a numbered lane and a colour. Small hand-made graphs pin exact nodes, edges, shifts and
 * segments. Seeded random graphs compare two ways to one answer: a whole build against a
 * row-by-row sweep, a query from any row against one from its checkpoint, and a query through a
 * cursor against one without. Several tests reuse one GraphSlice between queries, so leftovers of
 * an earlier query would show as a mismatch.
 */
#include "zorv_graph/lane_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace zorv_graph {
namespace {

// Row numbers come from the order of the pushes, so a row without parents is still pushed as an
// empty range; skipping it would renumber the rows after it.
RowParents parents_of(const std::vector<std::vector<uint32_t>>& rows) {
  RowParents p;
  for (const auto& r : rows) p.push_row_range(r);
  return p;
}

LaneLayout build_ok(const std::vector<std::vector<uint32_t>>& rows, std::optional<Row> main) {
  auto result = LaneLayout::build(rows.size(), main, parents_of(rows));
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return std::move(*result);
}

using K = SegmentKind;

TEST(LaneLayout, EmptyGraph) {
  LaneLayout layout = build_ok({}, std::nullopt);
  EXPECT_TRUE(layout.nodes().empty());
  EXPECT_TRUE(layout.edges().empty());
  EXPECT_EQ(layout.row_edges(), std::vector<uint32_t>{0});
  EXPECT_EQ(layout.checkpoint_edge_starts(), std::vector<uint32_t>{0});
  EXPECT_TRUE(layout.checkpoint_shift_starts().empty());
  EXPECT_EQ(layout.width(), 0);
  GraphSlice slice;
  // A leftover segment is put in first, so the query has to empty the slice even though it finds
  // no rows.
  slice.segments.push_back({});
  layout.segments(0, 10, 0, slice);
  EXPECT_TRUE(slice.segments.empty());
  EXPECT_EQ(slice.first, 0u);
  EXPECT_EQ(slice.end, 0u);
}

TEST(LaneLayout, DiamondWithMainLine) {
  LaneLayout layout = build_ok({{1, 2}, {3}, {3}, {}}, Row{0});
  EXPECT_EQ(layout.nodes(), (std::vector<LaneNode>{{0, 0}, {0, 0}, {1, 1}, {0, 0}}));
  EXPECT_EQ(layout.edges(), (std::vector<LaneEdge>{
                                {0, 1, 0, 0, 0, 0},
                                {0, 2, 1, 0, 1, 1},
                                {1, 3, 0, 0, 0, 0},
                                {2, 3, 0, 1, 0, 1},
                            }));
  EXPECT_EQ(layout.row_edges(), (std::vector<uint32_t>{0, 2, 3, 4, 4}));
  EXPECT_TRUE(layout.shifts().empty());
  EXPECT_EQ(layout.width(), 2);

  GraphSlice slice;
  layout.segments(0, 4, 0, slice);
  std::vector<GraphSegment> row1;
  std::vector<LaneMark> marks1;
  for (const auto& s : slice.segments)
    if (s.row == 1) row1.push_back(s);
  for (const auto& m : slice.marks)
    if (m.row == 1) marks1.push_back(m);
  // In row 1 the main edge from row 0 ends and the one to row 3 starts, while the branch edge from
  // 0 to 2 passes by in lane 1. The segments of colour 0 come last.
  EXPECT_EQ(row1, (std::vector<GraphSegment>{
                      {1, K::Straight, 1, 1, 0},
                      {1, K::Start, 0, 0, 0},
                      {1, K::End, 0, 0, 0},
                  }));
  EXPECT_EQ(marks1, (std::vector<LaneMark>{{1, 0}, {1, 1}}));
}

TEST(LaneLayout, HoleIsCompactedAway) {
  // Row 3 ends the edge that held lane 0, and its own edge joins lane 1, where the edge from row 2
  // is already on its way to row 4. Lane 0 is then empty, so a shift at row 4 moves lane 1 down to
  // 0: both edges into row 4 come in on lane 1 and end in lane 0. Without a main row the colours
  // here start at 1.
  LaneLayout layout = build_ok({{3}, {2}, {4}, {4}, {}}, std::nullopt);
  EXPECT_EQ(layout.nodes(), (std::vector<LaneNode>{{0, 1}, {1, 2}, {1, 2}, {0, 1}, {0, 2}}));
  const LaneEdge e34 = layout.edge(3);
  EXPECT_EQ(e34.child, 3u);
  EXPECT_EQ(e34.lane, 1);
  EXPECT_EQ(e34.colour, 2);
  EXPECT_EQ(e34.start_lane, 0);
  EXPECT_EQ(e34.end_lane, 0);
  EXPECT_EQ(layout.edges()[2].end_lane, 0);
  EXPECT_EQ(layout.shifts(), (std::vector<LaneShift>{{4, 0}}));

  GraphSlice slice;
  layout.segments(4, 5, 0, slice);
  EXPECT_EQ(slice.segments, (std::vector<GraphSegment>{{4, K::End, 2, 1, 0}, {4, K::End, 2, 1, 0}}));
  EXPECT_TRUE(slice.active.empty());
}

TEST(LaneLayout, QueryRangesAreClamped) {
  LaneLayout layout = build_ok({{1}, {}}, std::nullopt);
  GraphSlice slice;
  layout.segments(5, 9, 0, slice);
  EXPECT_TRUE(slice.segments.empty());
  EXPECT_EQ(slice.first, 2u);
  EXPECT_EQ(slice.end, 2u);
  layout.segments(1, 1, 3, slice);
  EXPECT_TRUE(slice.segments.empty());
  EXPECT_EQ(slice.first, 1u);
  EXPECT_EQ(slice.end, 1u);
  EXPECT_EQ(slice.lane_limit, 3);
  layout.segments(0, 100, 0, slice);
  EXPECT_EQ(slice.end, 2u);
  EXPECT_FALSE(slice.segments.empty());
}

TEST(LaneLayout, Failures) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint32_t>> rows;
    LayoutError error;
  };
  const Case cases[] = {
      {"parent at same row", {{0}}, LayoutError::bad_parent(0, 0)},
      {"parent above", {{}, {0}}, LayoutError::bad_parent(1, 0)},
      {"parent past the end", {{1}, {2}}, LayoutError::bad_parent(1, 2)},
  };
  for (const auto& c : cases) {
    auto result = LaneLayout::build(c.rows.size(), std::nullopt, parents_of(c.rows));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
  EXPECT_EQ(LaneLayout::build(1ull << 32, std::nullopt, RowParents{}).error(), LayoutError::too_large());
}

TEST(LaneLayout, TooWideNamesTheRow) {
  // 65,537 tips, each with a parent of its own further down: the last tip needs lane 65,536.
  const uint32_t tips = 65537;
  RowParents p;
  // Tip i holds a lane from row i until row 65,537 + i, so no lane frees up before all tips are
  // placed. The first 65,536 tips take lanes 0 to 65,535, and the next one, row 65,536 counted
  // from 0, is the row named in the error.
  for (uint32_t i = 0; i < tips; ++i) p.push_row({tips + i});
  for (uint32_t i = 0; i < tips; ++i) p.push_row({});
  auto result = LaneLayout::build(2 * tips, std::nullopt, p);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), LayoutError::too_wide(65536));
}

TEST(LaneLayout, ErrorTexts) {
  EXPECT_EQ(LayoutError::too_large().message(), "the graph has more rows or edges than a layout can index");
  EXPECT_EQ(LayoutError::too_wide(7).message(), "row 7 needs more lanes than a layout can hold");
  EXPECT_EQ(LayoutError::bad_parent(3, 1).message(),
            "row 3 lists row 1 as a parent, which is not a later row of the graph");
  EXPECT_EQ(LayoutError::bad_parent(3, 1).debug(), "BadParent { child: 3, parent: 1 }");
}

// A random history: a main line, branches that fork and merge, some octopus merges.
std::vector<std::vector<uint32_t>> random_graph(uint32_t n, uint64_t seed) {
  // The remainders are taken straight from the engine, whose output the standard fixes for a given
  // seed, so a failing seed gives the same graph with another standard library.
  std::mt19937_64 rng(seed);
  std::vector<std::vector<uint32_t>> rows(n);
  // The last row stays without parents, since no later row exists. Any other row gets a first
  // parent 1 to 3 rows down, cut to the last row, so it still lies below its child.
  for (uint32_t r = 0; r + 1 < n; ++r) {
    uint32_t span = static_cast<uint32_t>(1 + rng() % 40);
    rows[r].push_back(std::min(n - 1, r + 1 + static_cast<uint32_t>(rng() % 3)));
    int extra = rng() % 5 == 0 ? 1 + static_cast<int>(rng() % 3) : 0;
    for (int k = 0; k < extra; ++k) {
      uint32_t p = std::min(n - 1, r + 1 + static_cast<uint32_t>(rng() % span));
      // Short spans and the cut to the last row can pick one parent twice; it is listed once.
      if (std::find(rows[r].begin(), rows[r].end(), p) == rows[r].end()) rows[r].push_back(p);
    }
    if (rng() % 50 == 0) rows[r].clear();
  }
  return rows;
}

void expect_same_layout(const LaneLayout& a, const LaneLayout& b) {
  EXPECT_EQ(a.nodes(), b.nodes());
  EXPECT_EQ(a.edges(), b.edges());
  EXPECT_EQ(a.row_edges(), b.row_edges());
  EXPECT_EQ(a.shifts(), b.shifts());
  EXPECT_EQ(a.checkpoint_edges(), b.checkpoint_edges());
  EXPECT_EQ(a.checkpoint_edge_starts(), b.checkpoint_edge_starts());
  EXPECT_EQ(a.checkpoint_shift_starts(), b.checkpoint_shift_starts());
  EXPECT_EQ(a.width(), b.width());
}

TEST(LaneSweep, RowByRowWithTheMainRowToldLateIsTheWholeLayout) {
  // The main row told up front, a few rows ahead, or only just before its own row.
  for (uint64_t seed : {1u, 2u, 3u}) {
    const auto rows = random_graph(1500, seed);
    for (Row main : {Row{0}, Row{1}, Row{257}, Row{1499}}) {
      for (uint32_t ahead : {main, 3u, 0u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " main " << main << " ahead " << ahead);
        // The sweep is made while this is still empty and next_row takes no arguments, so the rows
        // are read from here; the object has to outlive the sweep.
        RowParents parents;
        // A sweep prepared with room for more rows than come lays out the same; so does one
        // made for exactly the rows.
        const bool prepared = ahead == 3u;
        LaneSweep sweep = prepared ? LaneSweep(LaneSweep::Prepare{static_cast<uint32_t>(rows.size() + 700)}, parents)
                                   : LaneSweep(static_cast<uint32_t>(rows.size()), parents);
        if (prepared) sweep.set_rows(static_cast<uint32_t>(rows.size()));
        for (Row r = 0; r < rows.size(); ++r) {
          parents.push_row_range(rows[r]);
          // With main 257 and 3 rows ahead this holds at row 254. The min covers a lead longer
          // than the way to the main row: for main 1 and 3 ahead the row is told at row 0, where r
          // + 3 == 1 would never hold.
          if (r + std::min(ahead, main) == main) sweep.set_main_row(main);
          ASSERT_TRUE(sweep.next_row()) << sweep.error().message();
        }
        auto swept = sweep.finish();
        ASSERT_TRUE(swept.has_value());
        expect_same_layout(*swept, build_ok(rows, main));
      }
    }
  }
  RowParents none;
  LaneSweep empty(0, none);
  auto swept = empty.finish();
  ASSERT_TRUE(swept.has_value());
  expect_same_layout(*swept, build_ok({}, std::nullopt));
}

TEST(LaneSweep, FailsAsTheWholeLayoutDoes) {
  // Row 1 names itself as a parent, so the sweep gets through row 0 and stops at row 1, with the
  // same error as the build that has all rows at once.
  const std::vector<std::vector<uint32_t>> rows = {{1}, {1}, {}};
  auto whole = LaneLayout::build(rows.size(), std::nullopt, parents_of(rows));
  ASSERT_FALSE(whole.has_value());
  RowParents parents;
  LaneSweep sweep(3, parents);
  parents.push_row_range(rows[0]);
  EXPECT_TRUE(sweep.next_row());
  parents.push_row_range(rows[1]);
  EXPECT_FALSE(sweep.next_row());
  EXPECT_EQ(sweep.error(), whole.error());
  // A sweep that did not reach the last row has no layout.
  EXPECT_FALSE(sweep.finish().has_value());
}

TEST(LaneLayout, QueryFromAnyRowMatchesQueryFromItsCheckpoint) {
  const auto rows = random_graph(2000, 42);
  LaneLayout layout = build_ok(rows, Row{0});
  GraphSlice whole, part;
  for (Row first : {Row{1}, Row{255}, Row{256}, Row{300}, Row{777}, Row{1999}}) {
    Row end = std::min<Row>(first + 90, 2000);
    // Checkpoints are taken to be 256 rows apart: row 300 goes back to 256 and row 255 to 0.
    Row checkpoint = first / 256 * 256;
    layout.segments(checkpoint, end, 2, whole);
    layout.segments(first, end, 2, part);
    std::vector<GraphSegment> expected;
    for (const auto& s : whole.segments)
      if (s.row >= first) expected.push_back(s);
    std::vector<LaneMark> expected_marks;
    for (const auto& m : whole.marks)
      if (m.row >= first) expected_marks.push_back(m);
    EXPECT_EQ(part.segments, expected) << "first " << first;
    EXPECT_EQ(part.marks, expected_marks) << "first " << first;
    // Both windows end at the same row, so the edges still open there must agree without any
    // filtering.
    EXPECT_EQ(part.active, whole.active) << "first " << first;
  }
}

// The random history with about 150 branches that stay open over hundreds of rows and close
// one by one, so that rows are wide and lanes shift often.
std::vector<std::vector<uint32_t>> wide_graph(uint32_t n, uint64_t seed) {
  // Rows 0, 5 and so on to 745 gain a parent at row 900 or later. Random parents lie at most 40
  // rows down, so with more than 900 rows the added one can't repeat a parent already listed. With
  // 3,000 rows the branches close 9 rows apart, the last in row 2,241; with 1,500 rows those from
  // tip 67 on all close in row 1,499.
  auto rows = random_graph(n, seed);
  for (uint32_t tip = 0; tip < 150; ++tip) {
    const uint32_t r = tip * 5;
    rows[r].push_back(std::min(n - 1, 900 + tip * 9));
  }
  return rows;
}

void expect_same_slice(const GraphSlice& got, const GraphSlice& want) {
  EXPECT_EQ(got.segments, want.segments);
  EXPECT_EQ(got.marks, want.marks);
  EXPECT_EQ(got.active, want.active);
  EXPECT_EQ(got.first, want.first);
  EXPECT_EQ(got.end, want.end);
  EXPECT_EQ(got.lane_limit, want.lane_limit);
}

TEST(LaneLayout, QueriesContinuedThroughACursorMatchFreshQueries) {
  const uint32_t n = 3000;
  const auto rows = wide_graph(n, 5);
  const LaneLayout layout = build_ok(rows, Row{0});
  // In a narrow graph with few shifts a cursor could carry wrong lanes unnoticed, so the test
  // first makes sure that there is enough to get wrong.
  ASSERT_GT(layout.width(), 100);
  ASSERT_GT(layout.shifts().size(), 300u);

  using Windows = std::vector<std::pair<Row, Row>>;
  auto stepping = [](Row from, Row to, int step, Row height) {
    Windows w;
    // The position is signed: the backward walk goes from 12 to -1 and stops there, where an
    // unsigned one would wrap to a huge row and go on.
    for (int64_t f = from; step > 0 ? f < to : f > to; f += step) {
      w.emplace_back(static_cast<Row>(f), static_cast<Row>(f + height));
    }
    return w;
  };
  // The walks differ in how the cursor has to move: over overlapping windows, windows that touch,
  // gaps of 111 rows, steps back, and ranges that are empty, reversed or past the last row.
  const struct {
    const char* name;
    Windows windows;
  } walks[] = {
      {"forward by small steps", stepping(3, 1400, 7, 60)},
      {"forward a page at a time", stepping(0, n, 60, 60)},
      {"forward by large steps", stepping(40, n, 201, 90)},
      {"backward", stepping(2950, 0, -13, 60)},
      {"jumps across checkpoints",
       {{700, 760}, {100, 160}, {1500, 1560}, {260, 300}, {255, 256}, {256, 300}, {511, 512}, {512, 700}, {2999, 3000},
        {0, 40}, {250, 600}, {300, 330}, {1023, 1100}}},
      {"empty and past the end",
       {{40, 100}, {40, 40}, {90, 45}, {60, 120}, {2990, 3100}, {3100, 3200}, {2995, 3000}, {10, 70}}},
  };
  const Lane limits[] = {0, 2, 70};
  SliceCursor last;
  for (const auto& walk : walks) {
    SliceCursor cursor;
    GraphSlice through, fresh;
    for (size_t i = 0; i < walk.windows.size(); ++i) {
      const auto [first, end] = walk.windows[i];
      // The limit changes from one window to the next, so a cursor that carried over the limit of
      // the query before would be caught.
      const Lane limit = limits[i % 3];
      SCOPED_TRACE(::testing::Message() << walk.name << ": rows " << first << ".." << end << " limit " << limit);
      layout.segments(first, end, limit, through, cursor);
      layout.segments(first, end, limit, fresh);
      expect_same_slice(through, fresh);
    }
    last = cursor;
  }

  // A cursor left by this layout, asked of a layout of as many rows, and of the layout after new
  // rows came on top, which moves every old row down.
  const LaneLayout other = build_ok(wide_graph(n, 6), Row{0});
  auto grown_rows = rows;
  const uint32_t added = 37;
  for (auto& parents : grown_rows) {
    for (auto& p : parents) p += added;
  }
  // Inserting at the front for r = 36 down to 0 leaves the new rows in order, each with the next
  // row as its parent; row 36 leads to row 37, the old row 0.
  for (uint32_t r = added; r-- > 0;) grown_rows.insert(grown_rows.begin(), {r + 1});
  const LaneLayout grown = build_ok(grown_rows, Row{0});
  for (const LaneLayout* next : {&other, &grown}) {
    SliceCursor cursor = last;
    GraphSlice through, fresh;
    for (const auto& [first, end] : stepping(30, 600, 45, 60)) {
      SCOPED_TRACE(::testing::Message() << (next == &other ? "another layout" : "grown layout") << ": rows " << first);
      next->segments(first, end, 2, through, cursor);
      next->segments(first, end, 2, fresh);
      expect_same_slice(through, fresh);
    }
  }
}

TEST(LaneLayout, SegmentsFollowEveryEdge) {
  // Each edge starts at its child's row, runs through every row between and ends at its parent
  // at the parent's node lane; the main line is coloured 0 all along its first parents.
  const auto rows = random_graph(1500, 7);
  LaneLayout layout = build_ok(rows, Row{0});
  GraphSlice slice;
  layout.segments(0, static_cast<Row>(rows.size()), 0, slice);
  size_t starts = 0, ends = 0;
  for (const auto& s : slice.segments) {
    if (s.kind == K::Start) {
      ++starts;
      EXPECT_EQ(s.lane, layout.node(s.row).lane);
    }
    if (s.kind == K::End) {
      ++ends;
      EXPECT_EQ(s.to_lane, layout.node(s.row).lane);
    }
  }
  // A window over all rows cuts no edge, so each one has both its start and its end in it and none
  // is left active.
  EXPECT_EQ(starts, layout.edges().size());
  EXPECT_EQ(ends, layout.edges().size());
  EXPECT_TRUE(slice.active.empty());
  Row r = 0;
  while (!rows[r].empty()) {
    EXPECT_EQ(layout.node(r).colour, 0) << r;
    r = rows[r][0];
  }
  EXPECT_EQ(layout.node(r).colour, 0);
  for (const auto& n : layout.nodes()) EXPECT_LT(n.lane, layout.width());
}

TEST(LaneLayout, TheMainLineIsLastInEveryRow) {
  // A main row ends one main-line edge and starts the next, both of colour 0: in each row the
  // segments of colour 0 come after all the others, whatever row the window starts at.
  const LaneLayout narrow = build_ok(random_graph(1500, 3), Row{0});
  const LaneLayout wide = build_ok(wide_graph(1500, 4), Row{0});
  for (const LaneLayout* layout : {&narrow, &wide}) {
    size_t main_segments = 0;
    for (Row first : {Row{0}, Row{130}, Row{256}, Row{700}}) {
      GraphSlice slice;
      layout->segments(first, first + 400, 0, slice);
      // Comparing neighbours is enough: if another colour followed colour 0 anywhere in a row,
      // some pair of neighbours would show it.
      for (size_t i = 1; i < slice.segments.size(); ++i) {
        const GraphSegment& before = slice.segments[i - 1];
        const GraphSegment& s = slice.segments[i];
        main_segments += s.colour == 0;
        EXPECT_FALSE(s.row == before.row && before.colour == 0 && s.colour != 0)
            << "row " << s.row << " first " << first;
      }
    }
    EXPECT_GT(main_segments, 100u);
  }
}

TEST(LaneLayout, MarksAreEveryLaneAtOrPastTheLimitOnceInLaneOrder) {
  // About 150 branches that stay open over most of the rows, so that rows span more than two
  // 64-lane words, over the random history's forks and merges.
  auto rows = random_graph(1200, 11);
  for (uint32_t tip = 0; tip < 150; ++tip) {
    const uint32_t r = tip * 3;
    rows[r].push_back(std::min<uint32_t>(1199, 1000 + tip));
  }
  LaneLayout layout = build_ok(rows, Row{0});
  ASSERT_GT(layout.width(), 130);
  GraphSlice slice;
  // Limits 63, 64 and 65 lie around the border between the first two 64-lane words, and 128 is the
  // first lane of the third.
  for (Lane limit : {Lane{0}, Lane{1}, Lane{63}, Lane{64}, Lane{65}, Lane{128}, Lane{200}, Lane{400}, Lane{65535}}) {
    layout.segments(300, 700, limit, slice);
    std::vector<LaneMark> expected;
    for (Row r = 300; r < 700; ++r) {
      std::vector<LaneMark> row;
      for (const auto& s : slice.segments) {
        if (s.row != r) continue;
        // A start leaves its node for to_lane and is marked there; the other kinds are marked in
        // the lane they come in on. The node's own lane is added separately below, and the repeats
        // this can give are removed after sorting.
        Lane lane = s.kind == K::Start ? s.to_lane : s.lane;
        if (lane >= limit) row.push_back({r, lane});
      }
      if (layout.node(r).lane >= limit) row.push_back({r, layout.node(r).lane});
      std::sort(row.begin(), row.end());
      row.erase(std::unique(row.begin(), row.end()), row.end());
      expected.insert(expected.end(), row.begin(), row.end());
    }
    EXPECT_EQ(slice.marks, expected) << "limit " << limit;
  }
}

}  // namespace
}  // namespace zorv_graph
