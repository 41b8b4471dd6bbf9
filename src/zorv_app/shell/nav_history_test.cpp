/*
 * Checks how the navigation history merges, walks and trims its places. Small builders make places
 * whose commit row serves as a label, so a test can record a run of rows and then read back which
 * place the cursor is on. The page size handed to record, 10 in these tests, decides whether a
 * nearby selection replaces the current place or a new one is appended.
 */
#include "zorv_app/shell/nav_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::shell {
namespace {

using graph::SelectedCommit;
using graph::SelectedStash;
using graph::WorkingChanges;

zorv_git::Oid oid(uint8_t n) {
  zorv_git::Oid id;
  id.bytes[0] = n;
  return id;
}

// The row is cut to 8 bits for the id, so rows 256 apart share one: row 300 gives byte 44. Compare
// places by row_of, not by id.
NavPlace at_row(uint32_t row, std::string repo = "/r", uint64_t generation = 1) {
  return NavPlace{repo, {}, SelectedCommit{generation, oid(static_cast<uint8_t>(row)), row}, std::nullopt};
}

NavPlace file_place(std::string path) {
  NavPlace p = at_row(0);
  p.view = NavView{NavView::Kind::CommitFile, std::move(path), {}, false};
  return p;
}

// Throws std::bad_variant_access when the selection is not a commit, so use it on places built
// from at_row.
uint32_t row_of(const NavPlace& p) { return std::get<SelectedCommit>(p.selection).row; }

TEST(NavSelections, CloseSelectionsMergeIntoOnePlace) {
  constexpr uint32_t kPage = 10;
  struct Case {
    const char* what;
    graph::SelectionValue a, b;
    bool close;
  };
  // The page is inclusive: 15 - 5 = 10 is close, 16 - 5 = 11 is not. The working changes behave
  // like a row just above row 0, so row 9 is 10 away and row 10 is 11 away.
  const Case cases[] = {
      {"rows a page apart", SelectedCommit{1, oid(1), 5}, SelectedCommit{1, oid(2), 15}, true},
      {"rows more than a page apart", SelectedCommit{1, oid(1), 5}, SelectedCommit{1, oid(2), 16}, false},
      {"rows of different histories", SelectedCommit{1, oid(1), 0}, SelectedCommit{2, oid(2), 500}, true},
      {"the changes and row 9", WorkingChanges{}, SelectedCommit{1, oid(1), 9}, true},
      {"the changes and row 10", WorkingChanges{}, SelectedCommit{1, oid(1), 10}, false},
      {"the changes twice", WorkingChanges{}, WorkingChanges{}, true},
      {"the same stash", SelectedStash{oid(3)}, SelectedStash{oid(3)}, true},
      {"two stashes", SelectedStash{oid(3)}, SelectedStash{oid(4)}, false},
      {"a stash and a row", SelectedStash{oid(3)}, SelectedCommit{1, oid(3), 0}, false},
      {"nothing selected", std::monostate{}, SelectedStash{oid(3)}, true},
  };
  for (const Case& c : cases) {
    // Both orders are checked because closeness has to be symmetric.
    EXPECT_EQ(selections_close(c.a, c.b, kPage), c.close) << c.what;
    EXPECT_EQ(selections_close(c.b, c.a, kPage), c.close) << c.what << ", swapped";
  }
}

TEST(NavHistory, RowByRowFollowsTheSelectionAndAJumpAppends) {
  NavHistory nav;
  // Each row is compared with the current place, not with the one where the run began, so row 29
  // still merges although it is far from row 0.
  for (uint32_t row = 0; row < 30; ++row) nav.record(at_row(row), 10);
  ASSERT_EQ(nav.places().size(), 1u);
  EXPECT_EQ(row_of(*nav.current()), 29u);
  // Row 50 is 21 away from row 29, more than a page, so it is appended.
  nav.record(at_row(50), 10);
  EXPECT_EQ(nav.places().size(), 2u);
  // Another view, or another repository, is another place even with the same selection.
  nav.record(file_place("a.txt"), 10);
  nav.record(file_place("a.txt"), 10);
  nav.record(at_row(0, "/other"), 10);
  EXPECT_EQ(nav.places().size(), 4u);
  // The same repository written with a trailing separator is the same place.
  nav.record(at_row(1, "/other/"), 10);
  EXPECT_EQ(nav.places().size(), 4u);
}

TEST(NavHistory, StepsSkipAndDeleteUnreachablePlacesAndANewPlaceDropsTheForwardOnes) {
  NavHistory nav;
  for (uint32_t row : {0u, 100u, 200u, 300u}) nav.record(at_row(row), 10);
  nav.set_pending_scroll(NavScroll{640, 0});
  auto all = [](const NavPlace&) { return true; };
  auto back = nav.step(NavHistory::Direction::Back, all);
  ASSERT_TRUE(back);
  EXPECT_EQ(row_of(*back), 200u);
  EXPECT_EQ(nav.places()[3].scroll, (NavScroll{640, 0}));  // the place left keeps its scroll

  // Row 100 is gone from the repository: deleted on the way, the cursor stays on its place.
  auto not_100 = [](const NavPlace& p) { return row_of(p) != 100; };
  // From index 2 the step refuses row 100, deletes it and lands on row 0, leaving 0, 200 and 300.
  back = nav.step(NavHistory::Direction::Back, not_100);
  ASSERT_TRUE(back);
  EXPECT_EQ(row_of(*back), 0u);
  EXPECT_EQ(nav.places().size(), 3u);
  EXPECT_EQ(nav.cursor(), 0u);
  EXPECT_FALSE(nav.step(NavHistory::Direction::Back, all));

  auto none = [](const NavPlace&) { return false; };
  EXPECT_FALSE(nav.step(NavHistory::Direction::Forward, none));
  EXPECT_EQ(nav.places().size(), 1u);  // every place ahead was unreachable
  EXPECT_EQ(nav.cursor(), 0u);

  // The list is now 0, 100, 200. Stepping back to 100 and recording 900 drops 200, which leaves 0,
  // 100, 900.
  for (uint32_t row : {100u, 200u}) nav.record(at_row(row), 10);
  ASSERT_TRUE(nav.step(NavHistory::Direction::Back, all));
  nav.record(at_row(900), 10);
  ASSERT_EQ(nav.places().size(), 3u);
  EXPECT_EQ(row_of(nav.places()[2]), 900u);
  EXPECT_FALSE(nav.step(NavHistory::Direction::Forward, all));
}

TEST(NavHistory, KeepsTheLastHundredAndRecordsNothingDuringARestore) {
  NavHistory nav;
  // Rows 0 to 14900 are recorded, each too far from the last to merge. The 50 oldest fall out, so
  // the front is 50 * 100 = 5000.
  for (uint32_t i = 0; i < 150; ++i) nav.record(at_row(i * 100), 10);
  ASSERT_EQ(nav.places().size(), NavHistory::kLimit);
  EXPECT_EQ(row_of(nav.places().front()), 5000u);
  EXPECT_EQ(nav.cursor(), 99u);

  // Until the pending restore is taken, record changes nothing and step returns nothing, even with
  // a reachable place behind the cursor.
  nav.set_pending_restore(at_row(7, "/other"));
  nav.record(at_row(123456), 10);
  EXPECT_EQ(row_of(*nav.current()), 14900u);
  EXPECT_FALSE(nav.step(NavHistory::Direction::Back, [](const NavPlace&) { return true; }));
  ASSERT_TRUE(nav.take_pending_restore());
  nav.record(at_row(123456), 10);
  EXPECT_EQ(row_of(*nav.current()), 123456u);
}

}  // namespace
}  // namespace zorv_app::shell
