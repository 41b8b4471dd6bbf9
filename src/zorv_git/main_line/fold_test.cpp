#include "zorv_git/main_line/fold.h"

#include <gtest/gtest.h>

namespace zorv_git::main_line {
namespace {

const std::function<bool()> kNever = [] { return false; };

// A walked graph whose walk indices are its rows (top first); keys are 100 + the index.
struct TestGraph {
  explicit TestGraph(const std::vector<std::vector<uint32_t>>& parents) {
    for (uint32_t c = 0; c < parents.size(); ++c) {
      order.push_back(c);
      row_of.push_back(c);
      keys.push_back(100 + c);
      if (parents[c].empty()) {
        starts.push_back(kNoLine);
        continue;
      }
      starts.push_back(static_cast<uint32_t>(list.size()));
      for (uint32_t p : parents[c]) list.push_back(p);
      list.back() |= 0x80000000u;
    }
  }
  Graph graph() const { return {order, row_of, starts, list, keys}; }

  std::vector<uint32_t> order, row_of, starts, list, keys;
};

struct Outcome {
  std::vector<uint32_t> order;  // the visible commits
  FoldTable table;
};

Outcome fold(const std::vector<std::vector<uint32_t>>& parents, std::vector<uint32_t> branch_tips,
             std::vector<uint32_t> tag_tips, std::vector<uint32_t> expanded) {
  TestGraph g(parents);
  auto folds = fold_merged(g.graph(), branch_tips, tag_tips, std::move(expanded), kNever);
  EXPECT_TRUE(folds.has_value());
  Outcome out;
  out.order = g.order;
  std::vector<uint32_t> row_of = g.row_of;
  out.table = assign_rows(out.order, row_of, g.keys, *folds);
  for (uint32_t r = 0; r < out.order.size(); ++r) EXPECT_EQ(row_of[out.order[r]], r);
  return out;
}

using Entries = std::vector<FoldEntry>;
using Folded = std::vector<FoldedCommit>;

TEST(Fold, ALinearHistoryFoldsNothing) {
  Outcome o = fold({{1}, {2}, {3}, {}}, {0}, {}, {});
  EXPECT_EQ(o.order, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_TRUE(o.table.entries.empty());
  EXPECT_TRUE(o.table.folded.empty());
}

// 0 merge of 1 (main) and 2 (the last of three feature commits 2, 3, 4); 5 the base.
const std::vector<std::vector<uint32_t>> kFeature = {{1, 2}, {5}, {3}, {4}, {5}, {}};

TEST(Fold, AMergedFeatureFoldsIntoItsMergeUntilOpened) {
  Outcome closed = fold(kFeature, {0}, {}, {});
  EXPECT_EQ(closed.order, (std::vector<uint32_t>{0, 1, 5}));
  EXPECT_EQ(closed.table.entries, (Entries{{0, 3, 0}}));
  EXPECT_EQ(closed.table.folded, (Folded{{102, 0}, {103, 0}, {104, 0}}));
  EXPECT_EQ(closed.table.at(0), (FoldEntry{0, 3, 0}));
  EXPECT_EQ(closed.table.at(1), std::nullopt);

  Outcome open = fold(kFeature, {0}, {}, {0});
  EXPECT_EQ(open.order, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(open.table.entries, (Entries{{0, 3, 1}}));
  EXPECT_TRUE(open.table.folded.empty());
}

TEST(Fold, ABranchMergedTwiceFoldsEachPartIntoTheMergeThatBroughtItIn) {
  // 0 M2 (1, 2); 1 P2; 2 F4; 3 M1 (5, 6); 4 F3; 5 P1; 6 F2; 7 F1; 8 base.
  Outcome o = fold({{1, 2}, {3}, {4}, {5, 6}, {6}, {8}, {7}, {8}, {}}, {0}, {}, {});
  EXPECT_EQ(o.order, (std::vector<uint32_t>{0, 1, 3, 5, 8}));
  EXPECT_EQ(o.table.entries, (Entries{{0, 2, 0}, {2, 2, 0}}));
  EXPECT_EQ(o.table.folded, (Folded{{102, 0}, {104, 0}, {106, 2}, {107, 2}}));
}

TEST(Fold, NestedMergesPassTheirFoldsUp) {
  // 0 outer merge O (1, 2); 1 P; 2 inner merge I (3, 4); 3 S1; 4 T1; 5 base.
  const std::vector<std::vector<uint32_t>> g = {{1, 2}, {5}, {3, 4}, {5}, {5}, {}};
  Outcome closed = fold(g, {0}, {}, {});
  EXPECT_EQ(closed.order, (std::vector<uint32_t>{0, 1, 5}));
  EXPECT_EQ(closed.table.entries, (Entries{{0, 3, 0}}));
  EXPECT_EQ(closed.table.folded, (Folded{{102, 0}, {103, 0}, {104, 0}}));

  Outcome outer_open = fold(g, {0}, {}, {0});
  EXPECT_EQ(outer_open.order, (std::vector<uint32_t>{0, 1, 2, 3, 5}));
  EXPECT_EQ(outer_open.table.entries, (Entries{{0, 3, 1}, {2, 1, 0}}));
  EXPECT_EQ(outer_open.table.folded, (Folded{{104, 2}}));

  // The inner merge is opened, but it lies inside a closed one.
  Outcome inner_open = fold(g, {0}, {}, {2});
  EXPECT_EQ(inner_open.order, (std::vector<uint32_t>{0, 1, 5}));
  EXPECT_EQ(inner_open.table.entries, (Entries{{0, 3, 0}}));
  EXPECT_EQ(inner_open.table.folded, closed.table.folded);
}

TEST(Fold, TagsStartLinesOfTheirOwnOnlyWhereNothingIsMarkedYet) {
  // A tag on a folded feature commit adds nothing.
  Outcome on_feature = fold(kFeature, {0}, {3}, {});
  EXPECT_EQ(on_feature.order, (std::vector<uint32_t>{0, 1, 5}));
  EXPECT_EQ(on_feature.table.entries, (Entries{{0, 3, 0}}));

  // 3 is reachable only through a tag: a line of its own, whose merge folds its side.
  // 0 M (1, 2); 1 P; 2 F1; 3 X (4, 5); 4 Y; 5 Z; 6 base.
  Outcome own = fold({{1, 2}, {6}, {6}, {4, 5}, {6}, {6}, {}}, {0}, {3}, {});
  EXPECT_EQ(own.order, (std::vector<uint32_t>{0, 1, 3, 4, 6}));
  EXPECT_EQ(own.table.entries, (Entries{{0, 1, 0}, {2, 1, 0}}));
  EXPECT_EQ(own.table.folded, (Folded{{102, 0}, {105, 2}}));
}

TEST(Fold, StopsWhenSuperseded) {
  TestGraph g(kFeature);
  std::vector<uint32_t> tips = {0};
  auto folds = fold_merged(g.graph(), tips, {}, {}, [] { return true; });
  ASSERT_FALSE(folds.has_value());
  EXPECT_EQ(folds.error().kind(), GitError::Kind::Cancelled);
}

}  // namespace
}  // namespace zorv_git::main_line
