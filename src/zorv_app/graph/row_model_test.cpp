/*
 * Checks row models against small repositories made on the spot: lane counts and limits, stash
 * lanes, the line to HEAD, dots and hidden lanes. Built runs the steps in the order the builder
 * needs them, from the loaded history through HEAD's row and the limited lane query to the slice,
 * and the tests then ask its builder for single rows. Commit rows are built without a time, since
 * no date is checked here.
 */
#include "zorv_app/graph/row_model.h"

#include <gtest/gtest.h>

#include "zorv_app/graph/history_testing.h"

namespace zorv_app::graph {
namespace {

// The anchors must be given in ascending order, because the list model finds stashes by binary
// search.
StashRows stashes_at(std::vector<uint32_t> anchors) {
  auto rows = std::make_shared<std::vector<StashRow>>();
  for (size_t i = 0; i < anchors.size(); ++i) rows->push_back({"s", i, anchors[i], Oid{}});
  return rows;
}

// Members are initialised in declaration order: the model and HEAD's line read `history`, which
// therefore comes first. The slice is filled in the constructor's body, once limit and head are
// known.
struct Built {
  std::shared_ptr<const History> history;
  GraphListModel model;
  zorv_graph::GraphSlice slice;
  std::optional<HeadLine> head;
  uint16_t limit;

  Built(std::shared_ptr<const History> h, StashRows stashes, uint16_t limit_)
      : history(std::move(h)), model(std::move(stashes), history->row_count), head(head_line(*history)), limit(limit_) {
    history->layout.segments(0, static_cast<uint32_t>(history->row_count), query_limit(limit, 0, head), slice);
  }
  // The builder refers to this object's history, model and slice, so it must not outlive the
  // Built.
  RowBuilder builder() const { return RowBuilder(*history, model, slice, head, limit); }
};

// Six commits on one line with HEAD detached `head_row` rows below the newest.
std::shared_ptr<const History> line_with_head_at(int head_row) {
  zorv_testing::GitRepo repo;
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(repo.commit_file("f", std::to_string(i), "c" + std::to_string(i)));
  // The ids run from oldest to newest while row 0 is the newest commit, so a head_row of 3 picks
  // ids[2]; the value must lie between 0 and 5.
  repo.git({"checkout", "-q", "--detach", ids[static_cast<size_t>(5 - head_row)]});
  return testing::load(repo);
}

TEST(RowModel, HeadAtTheTopTakesNoExtraLane) {
  Built b(line_with_head_at(0), stashes_at({}), 4);
  ASSERT_TRUE(b.head);
  EXPECT_EQ(b.head->row, 0u);
  EXPECT_EQ(lanes_needed(*b.history, b.model, b.head), 1);
  DayLabeller dates(TimeZone::utc(), 0);
  CommitRowModel top = b.builder().commit_row(0, std::nullopt, dates);
  EXPECT_EQ(top.node_lane, 0);
  EXPECT_EQ(top.wip, (LaneStroke{kEndsAtNode, b.head->colour, 0, 0}));
  CommitRowModel below = b.builder().commit_row(1, std::nullopt, dates);
  EXPECT_FALSE(below.wip.present());
  EXPECT_EQ(below.node_lane, 0);
}

TEST(RowModel, RowsAboveHeadCarryTheWorkInProgressLineInLaneZero) {
  Built b(line_with_head_at(3), stashes_at({}), 4);
  ASSERT_TRUE(b.head);
  EXPECT_EQ(b.head->row, 3u);
  EXPECT_EQ(lanes_needed(*b.history, b.model, b.head), 2);
  EXPECT_EQ(query_limit(4, 0, b.head), 3);
  DayLabeller dates(TimeZone::utc(), 0);
  for (uint32_t r = 0; r < 3; ++r) {
    CommitRowModel m = b.builder().commit_row(r, std::nullopt, dates);
    EXPECT_EQ(m.wip, (LaneStroke{kStraight, b.head->colour, 0, 0})) << r;
    EXPECT_EQ(m.node_lane, 1) << r;
    // Lane 0 belongs to the line to HEAD here, so the history's own lane is drawn from lane 1 on.
    for (const auto& s : m.strokes) EXPECT_GE(s.lane, 1) << r;
  }
  CommitRowModel head = b.builder().commit_row(3, std::nullopt, dates);
  EXPECT_EQ(head.wip, (LaneStroke{kEndsAtNode, b.head->colour, 0, 0}));
  EXPECT_EQ(head.node_lane, 0);
  EXPECT_FALSE(b.builder().commit_row(4, std::nullopt, dates).wip.present());
}

TEST(RowModel, StashesOnOneRowGetLanesAndConnectors) {
  Built b(line_with_head_at(0), stashes_at({3, 3}), 8);
  EXPECT_EQ(lanes_needed(*b.history, b.model, b.head), 3);
  // List indices 4 and 5 are the stashes, 6 is commit row 3.
  EXPECT_EQ(b.model.item_at(4), GraphItem{StashItem{0}});
  EXPECT_EQ(b.model.item_at(6), GraphItem{CommitItem{3}});
  EXPECT_EQ(history_range(b.model, 4, 7), (std::pair<uint32_t, uint32_t>{3, 4}));

  StashRowModel first = b.builder().stash_row(0);
  StashRowModel second = b.builder().stash_row(1);
  EXPECT_TRUE(first.connectors.empty());
  EXPECT_EQ(first.stash_lane, 1);
  // The first stash's connector runs through the second stash's row in lane 1, which pushes the
  // second stash to lane 2.
  EXPECT_EQ(second.connectors, std::vector<uint16_t>{1});
  EXPECT_EQ(second.stash_lane, 2);
  // The line from the commit above passes through both stash rows.
  ASSERT_EQ(first.pass_through.size(), 1u);
  EXPECT_EQ(first.pass_through[0].first, 0);
  // HEAD at row 0 is above the stashes: no work-in-progress line crosses them.
  EXPECT_FALSE(first.wip.present());

  DayLabeller dates(TimeZone::utc(), 0);
  CommitRowModel anchor = b.builder().commit_row(3, std::nullopt, dates);
  // Both connectors end in the node's lane 0. HEAD is above this row, so no lane is shifted.
  EXPECT_EQ(std::vector<LaneStroke>(anchor.dashed.begin(), anchor.dashed.end()), (std::vector<LaneStroke>{{kEndsAtNode, anchor.colour, 1, 0}, {kEndsAtNode, anchor.colour, 2, 0}}));
}

// The stash is anchored on row 1 and HEAD is on row 3, so the line to HEAD crosses the stash row
// in lane 0 and its other lanes have to shift.
TEST(RowModel, StashBelowHeadCarriesTheLine) {
  Built b(line_with_head_at(3), stashes_at({1}), 4);
  StashRowModel s = b.builder().stash_row(0);
  EXPECT_EQ(s.clamp_mode, kClampShift);
  EXPECT_EQ(s.wip, (LaneStroke{kStraight, b.head->colour, 0, 0}));
}

TEST(RowModel, MergesAndFoldsDrawADot) {
  testing::MergedRepo r;
  zorv_git::loader::HistoryFilter main_line;
  main_line.main_line_only = true;
  Built folded(testing::load(r.repo, main_line), stashes_at({}), 4);
  DayLabeller dates(TimeZone::utc(), 0);
  CommitRowModel merge = folded.builder().commit_row(0, std::nullopt, dates);
  // The fold mark is enough for the dot, however many lines start at the row.
  ASSERT_TRUE(merge.fold);
  EXPECT_EQ(merge.fold->count, 2u);
  EXPECT_FALSE(merge.fold->open);
  EXPECT_TRUE(merge.dot_node);

  Built plain(testing::load(r.repo), stashes_at({}), 4);
  EXPECT_TRUE(plain.builder().commit_row(0, std::nullopt, dates).dot_node);  // two lines start at the merge
  EXPECT_FALSE(plain.builder().commit_row(1, std::nullopt, dates).dot_node);
}

TEST(RowModel, LanesBeyondTheLimitAreCounted) {
  zorv_testing::GitRepo repo;
  repo.commit_file("f", "0", "root");
  for (int i = 0; i < 4; ++i) {
    repo.git({"checkout", "-q", "-b", "b" + std::to_string(i), "main"});
    repo.commit_file("g" + std::to_string(i), "x", "tip " + std::to_string(i));
  }
  // HEAD returns to the root commit, below the four tips, so the line to it takes lane 0 in the
  // tip rows and leaves them a limit of 1.
  repo.git({"checkout", "-q", "main"});
  Built b(testing::load(repo), stashes_at({}), 2);
  DayLabeller dates(TimeZone::utc(), 0);
  uint32_t hidden = 0;
  for (uint32_t r = 0; r + 1 < b.history->row_count; ++r) hidden += b.builder().commit_row(r, std::nullopt, dates).hidden_lanes;
  EXPECT_GT(hidden, 0u);
  for (uint32_t r = 0; r < b.history->row_count; ++r) {
    for (const auto& s : b.builder().commit_row(r, std::nullopt, dates).strokes) {
      // A clamped stroke may lie in lane 2, the limit itself, but not past it.
      EXPECT_LE(s.lane, 2);
      EXPECT_LE(s.to_lane, 2);
    }
  }
}

}  // namespace
}  // namespace zorv_app::graph
