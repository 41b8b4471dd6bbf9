/*
 * Checks how list indices map to items, where keys move the selection, and what a reload does to
 * it. The mapping and key tests need only made-up stash rows and a row count; the history tests
 * build small git repositories and load them under chosen generation numbers, which the expected
 * selections must then carry. The reconcile test feeds one result into the next call, so its loads
 * and calls have to stay in order.
 */
#include "zorv_app/graph/selection.h"

#include <gtest/gtest.h>

#include "zorv_app/graph/history_testing.h"

namespace zorv_app::graph {
namespace {

// Makes one stash per anchor, in the order given, numbered by position. All of them share the
// default id, so a lookup by id can't tell two apart; the test that looks one up uses a single
// stash.
StashRows stash_rows_at(std::vector<uint32_t> anchors) {
  auto rows = std::make_shared<std::vector<StashRow>>();
  for (size_t i = 0; i < anchors.size(); ++i) rows->push_back({"s", i, anchors[i], Oid{}});
  return rows;
}

TEST(GraphListModel, MapsIndicesAndItemsBothWays) {
  struct Case {
    const char* what;
    std::vector<uint32_t> anchors;
    uint64_t rows;
    // Ends with a nullopt for the first index past the list, so the expected length is one less
    // than this size. Anchors 5 and 5 with 7 rows make 1 + 2 + 7 = 10 items: commits 0 to 4 at
    // indices 1 to 5, the stashes at 6 and 7, commit 5 at 8.
    std::vector<std::optional<GraphItem>> items;  // by list index
  };
  using I = std::optional<GraphItem>;
  const Case cases[] = {
      {"no stashes", {}, 3, {I{WipItem{}}, I{CommitItem{0}}, I{CommitItem{1}}, I{CommitItem{2}}, std::nullopt}},
      {"stash at row 0", {0}, 2, {I{WipItem{}}, I{StashItem{0}}, I{CommitItem{0}}, I{CommitItem{1}}, std::nullopt}},
      {"two stashes at row 5",
       {5, 5},
       7,
       {I{WipItem{}}, I{CommitItem{0}}, I{CommitItem{1}}, I{CommitItem{2}}, I{CommitItem{3}}, I{CommitItem{4}},
        I{StashItem{0}}, I{StashItem{1}}, I{CommitItem{5}}, I{CommitItem{6}}, std::nullopt}},
      {"stashes at rows 0 and 1",
       {0, 1},
       2,
       {I{WipItem{}}, I{StashItem{0}}, I{CommitItem{0}}, I{StashItem{1}}, I{CommitItem{1}}, std::nullopt}},
      {"empty history", {}, 0, {I{WipItem{}}, std::nullopt}},
  };
  for (const Case& c : cases) {
    GraphListModel model(stash_rows_at(c.anchors), c.rows);
    EXPECT_EQ(model.length(), c.items.size() - 1) << c.what;
    for (uint64_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(model.item_at(i), c.items[i]) << c.what << " index " << i;
      // The closing nullopt has no item to map back to an index.
      if (c.items[i]) {
        EXPECT_EQ(model.index_of(*c.items[i]), i) << c.what << " index " << i;
      }
    }
  }
}

TEST(MoveTarget, KeysMoveWithinTheList) {
  GraphListModel model(stash_rows_at({}), 100);  // indices 0..100
  struct Case {
    const char* what;
    Move mode;
    MoveInput in;
    GraphItem target;
  };
  // Without stashes a commit's index is its row plus 1. A 320 px page moves ten rows, so index 5
  // goes to 15, which is commit 14. A 31 px page still moves one row, from index 5 to 4, commit 3.
  // With nothing selected and index 40 first visible, Next takes that row itself, commit 39.
  const Case cases[] = {
      {"previous at the top stays", Move::Previous, {0, 0, 320, false}, WipItem{}},
      {"next at the end stays", Move::Next, {100, 0, 320, false}, CommitItem{99}},
      {"page down near the end", Move::PageDown, {95, 0, 320, false}, CommitItem{99}},
      {"page of ten rows", Move::PageDown, {5, 0, 320, false}, CommitItem{14}},
      {"a 31 px viewport pages by one", Move::PageUp, {5, 0, 31, false}, CommitItem{3}},
      {"page up past the top", Move::PageUp, {3, 0, 320, false}, WipItem{}},
      {"first", Move::First, {50, 0, 320, true}, WipItem{}},
      {"last", Move::Last, {std::nullopt, 0, 320, false}, CommitItem{99}},
      {"nothing selected, scrolled down", Move::Next, {std::nullopt, 40, 320, false}, CommitItem{39}},
      {"nothing selected, dirty tree", Move::Next, {std::nullopt, 0, 320, false}, WipItem{}},
  };
  for (const Case& c : cases) EXPECT_EQ(move_target(model, c.mode, c.in), c.target) << c.what;

  // Nothing selected, clean tree, at the top: every key but First lands below the
  // work-in-progress row.
  for (Move m : {Move::Next, Move::Previous, Move::PageUp, Move::PageDown}) {
    EXPECT_EQ(move_target(model, m, {std::nullopt, 0, 320, true}), GraphItem{CommitItem{0}});
    // With a stash on row 0, index 1 is the stash and not commit 0.
    EXPECT_EQ(move_target(GraphListModel(stash_rows_at({0}), 3), m, {std::nullopt, 0, 320, true}),
              GraphItem{StashItem{0}});
  }
  EXPECT_EQ(move_target(model, Move::First, {std::nullopt, 0, 320, true}), GraphItem{WipItem{}});
  // An empty history with a clean tree has nothing below the work-in-progress row.
  EXPECT_EQ(move_target(GraphListModel(stash_rows_at({}), 0), Move::Next, {std::nullopt, 0, 320, true}),
            GraphItem{WipItem{}});
}

TEST(Selection, EqualValuesChangeNothing) {
  Selection s;
  SelectedCommit c{1, Oid{}, 3};
  EXPECT_TRUE(s.replace(c));
  EXPECT_FALSE(s.replace(c));
  // Only the generation differs, which is enough to count as a change.
  EXPECT_TRUE(s.replace(SelectedCommit{2, Oid{}, 3}));
  EXPECT_TRUE(s.replace(WorkingChanges{}));
  EXPECT_FALSE(s.replace(WorkingChanges{}));
  EXPECT_TRUE(s.replace(std::monostate{}));
}

TEST(Selection, ItemsAndValuesFollowTheHistory) {
  zorv_testing::GitRepo repo;
  std::string a = repo.commit_file("f", "1", "one");
  std::string b = repo.commit_file("f", "2", "two");
  auto history = testing::load(repo, {}, 7);
  GraphListModel model(stash_rows_at({0}), history->row_count);

  SelectionValue top = value_of(CommitItem{0}, *history, model);
  EXPECT_EQ(top, SelectionValue(SelectedCommit{7, *Oid::from_hex(b), 0}));
  EXPECT_EQ(selected_item(top, *history, model), GraphItem{CommitItem{0}});
  // A row of another history is not in this list.
  EXPECT_EQ(selected_item(SelectedCommit{6, *Oid::from_hex(b), 0}, *history, model), std::nullopt);
  // The history has two commits, so row 5 is past its end and gives the empty selection.
  EXPECT_EQ(value_of(CommitItem{5}, *history, model), SelectionValue{});
  EXPECT_EQ(value_of(WipItem{}, *history, model), SelectionValue{WorkingChanges{}});
  EXPECT_EQ(selected_item(SelectedStash{Oid{}}, *history, model), GraphItem{StashItem{0}});
  EXPECT_EQ(selected_item(SelectedStash{*Oid::from_hex(a)}, *history, model), std::nullopt);
}

TEST(Reconcile, FollowsTheCommitThroughReloadsAndFolds) {
  testing::MergedRepo r;
  auto all = testing::load(r.repo, {}, 1);
  zorv_git::loader::HistoryFilter main_line;
  main_line.main_line_only = true;
  auto folded = testing::load(r.repo, main_line, 2);
  auto again = testing::load(r.repo, {}, 3);
  const Oid s1 = *Oid::from_hex(r.s1), m = *Oid::from_hex(r.m), c1 = *Oid::from_hex(r.c1);
  // The scenario holds only if the full load shows the commit and the main-line load hides it; the
  // first check also guards the dereference below.
  ASSERT_TRUE(all->row_of(s1));
  ASSERT_FALSE(folded->row_of(s1));

  SelectedCommit picked{1, s1, *all->row_of(s1)};
  // Main-line mode folds it away: the merge is selected and the commit remembered.
  Reconciled in_fold = reconcile(picked, std::nullopt, *folded);
  EXPECT_EQ(in_fold.selection, SelectionValue(SelectedCommit{2, m, *folded->row_of(m)}));
  EXPECT_EQ(in_fold.remembered, s1);
  // Turning it off brings the folded commit back.
  Reconciled back = reconcile(in_fold.selection, in_fold.remembered, *again);
  EXPECT_EQ(back.selection, SelectionValue(SelectedCommit{3, s1, *again->row_of(s1)}));
  EXPECT_EQ(back.remembered, std::nullopt);

  // A commit that moved takes its new row and generation.
  r.repo.commit_file("a.txt", "2", "newer");
  // The new commit goes on top and pushes c1 down, so its old row plus 1 is expected.
  auto moved = testing::load(r.repo, {}, 4);
  Reconciled shifted = reconcile(SelectedCommit{3, c1, *again->row_of(c1)}, std::nullopt, *moved);
  EXPECT_EQ(shifted.selection, SelectionValue(SelectedCommit{4, c1, *again->row_of(c1) + 1}));

  // Dropped outside main-line mode: nothing is selected.
  EXPECT_EQ(reconcile(SelectedCommit{9, Oid{}, 0}, std::nullopt, *moved).selection, SelectionValue{});
  // Non-commit selections stay.
  EXPECT_EQ(reconcile(WorkingChanges{}, std::nullopt, *moved).selection, SelectionValue{WorkingChanges{}});
}

}  // namespace
}  // namespace zorv_app::graph
