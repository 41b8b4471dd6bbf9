/*
 * Checks the counter's wording and the stepping rules with hand-made results over small real
 * histories. Most cases share one straight history loaded as generation 7, so a result or
 * selection marked 6 stands for an older load. The fold case needs a merge and loads its own
 * history in the main-line view. Only the result is made up; rows and commit ids come from the
 * loaded history.
 */
#include "zorv_app/search/matches.h"

#include <gtest/gtest.h>

#include "zorv_app/graph/history_testing.h"

namespace zorv_app::search {
namespace {

using graph::SelectedCommit;
using graph::SelectionValue;
using zorv_git::loader::History;

// The text must parse to a query, because the result is dereferenced without a check.
SearchQuery query_of(std::string_view text) { return *zorv_git::search::query::parse_now(text); }

// Builds a result as a search would publish it. The folded rows must be given in ascending order,
// since they are looked up by binary search.
SearchResult result_for(const SearchQuery& q, uint64_t generation, std::vector<uint32_t> hits, bool done,
                        std::vector<uint32_t> folded = {}, uint64_t unreadable = 0) {
  SearchResult r;
  r.unreadable = unreadable;
  r.query = std::make_shared<const SearchQuery>(q);
  r.generation = generation;
  if (!hits.empty()) r.hits.append(std::move(hits));
  r.folded_rows = std::make_shared<const std::vector<uint32_t>>(std::move(folded));
  r.done = done;
  return r;
}

// The generation is passed apart from the history so that a case can build a selection that is out
// of date. The row must name a commit, as its id is dereferenced.
SelectionValue at_row(const History& h, uint32_t row, uint64_t generation) {
  return SelectedCommit{generation, *graph::commit_at(h, row), row};
}

// A straight line of ten commits, so that every row names a commit.
struct Line {
  zorv_testing::GitRepo repo;
  std::shared_ptr<const History> history;
  Line() {
    for (int i = 0; i < 10; ++i) repo.commit_file("a.txt", std::to_string(i), "commit " + std::to_string(i));
    // The 7 is the load number that results and selections must carry to belong to this history.
    history = graph::testing::load(repo, {}, 7);
  }
  // One line serves every test here.
  static const Line& shared() {
    static const Line line;
    return line;
  }
};

TEST(MatchStatus, CountsTheHitsOfTheResultThatAnswersTheQuery) {
  const History& h = *Line::shared().history;
  const SearchQuery fix = query_of("fix");
  const SearchQuery other = query_of("other");
  struct Case {
    const char* what;
    std::optional<SearchQuery> query;
    const History* history;
    SearchResult latest;
    SelectionValue selection;
    std::optional<std::string> label;
  };
  // The first four cases separate no query, which gives no label, from a result that does not
  // answer yet, which gives "Searching…". In the last case row 4 is selected among hits 1 and 4,
  // so one hit comes before it and the label starts "2 of 2+".
  const Case cases[] = {
      {"no query", std::nullopt, &h, result_for(fix, 7, {1}, true), {}, std::nullopt},
      {"no history yet", fix, nullptr, result_for(fix, 7, {1}, true), {}, "Searching\u2026"},
      {"a result for another query", fix, &h, result_for(other, 7, {1}, true), {}, "Searching\u2026"},
      {"a result for another history", fix, &h, result_for(fix, 6, {1}, true), {}, "Searching\u2026"},
      {"none, complete", fix, &h, result_for(fix, 7, {}, true), {}, "No matches"},
      {"one, complete", fix, &h, result_for(fix, 7, {4}, true), {}, "1 match"},
      {"one, running", fix, &h, result_for(fix, 7, {4}, false), {}, "1+ matches"},
      {"three, running", fix, &h, result_for(fix, 7, {1, 4, 8}, false), {}, "3+ matches"},
      {"the selection is the second of five", fix, &h, result_for(fix, 7, {1, 3, 4, 8, 9}, false), at_row(h, 3, 7),
       "2 of 5+"},
      {"the selection is no hit", fix, &h, result_for(fix, 7, {1, 3, 4, 8, 9}, true), at_row(h, 2, 7), "5 matches"},
      {"the selection belongs to an older history", fix, &h, result_for(fix, 7, {1, 3, 4, 8, 9}, true), at_row(h, 3, 6),
       "5 matches"},
      // Commits that could not be read: the count is no more than what could be searched.
      {"none found, one commit unreadable",
       fix,
       &h,
       result_for(fix, 7, {}, true, {}, 1),
       {},
       "No matches \u00b7 1 commit unreadable"},
      {"running, commits unreadable", fix, &h, result_for(fix, 7, {1, 4}, false, {}, 12), at_row(h, 4, 7),
       "2 of 2+ \u00b7 12 commits unreadable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(match_count_label(match_status(c.query, c.history, c.latest, c.selection)), c.label) << c.what;
  }
}

TEST(StepTarget, StepsWrapAroundAndStartFromTheEnds) {
  const History& h = *Line::shared().history;
  const SearchQuery fix = query_of("fix");
  const SearchResult hits = result_for(fix, 7, {2, 5, 8}, true);
  struct Case {
    const char* what;
    SelectionValue selection;
    Direction direction;
    std::optional<uint32_t> row;
  };
  // Expected rows follow from hits 2, 5 and 8. Row 6 is not a hit, and Next from it finds 8;
  // Previous from 9 also finds 8, without wrapping. The entries that count as no selection start
  // from the first hit for Next and from the last for Previous.
  const Case cases[] = {
      {"next without a selection", {}, Direction::Next, 2},
      {"previous without a selection", {}, Direction::Previous, 8},
      {"the working changes count as no selection", graph::WorkingChanges{}, Direction::Next, 2},
      {"an older history's commit counts as no selection", at_row(h, 5, 6), Direction::Previous, 8},
      {"next from a hit", at_row(h, 2, 7), Direction::Next, 5},
      {"next from between hits", at_row(h, 6, 7), Direction::Next, 8},
      {"next from the last hit wraps", at_row(h, 8, 7), Direction::Next, 2},
      {"previous from the first hit wraps", at_row(h, 2, 7), Direction::Previous, 8},
      {"previous from below every hit", at_row(h, 9, 7), Direction::Previous, 8},
  };
  for (const Case& c : cases) {
    auto target = step_target(fix, &h, hits, c.selection, h.filter, c.direction);
    ASSERT_TRUE(target.has_value()) << c.what;
    EXPECT_EQ(target->selection, std::get<SelectedCommit>(at_row(h, *c.row, 7))) << c.what;
    // The result names no folded rows, so a step has no fold to open.
    EXPECT_FALSE(target->filter.has_value()) << c.what;
  }
  // Nothing to step to, or a result that belongs elsewhere: no step.
  EXPECT_FALSE(step_target(fix, &h, result_for(fix, 7, {}, true), {}, h.filter, Direction::Next));
  // The hit is there, but the result carries generation 6 while the history is 7.
  EXPECT_FALSE(step_target(fix, &h, result_for(fix, 6, {2}, true), {}, h.filter, Direction::Next));
  EXPECT_FALSE(step_target(std::nullopt, &h, hits, {}, h.filter, Direction::Next));
}

// In the main-line view a merge whose closed fold hides a match is a hit: stepping onto it
// opens the fold, and stepping on from it while it is still closed opens it in place.
TEST(StepTarget, AClosedFoldHidingAHitIsOpened) {
  graph::testing::MergedRepo fixture;
  zorv_git::loader::HistoryFilter filter;
  filter.main_line_only = true;
  auto history = graph::testing::load(fixture.repo, filter, 3);
  const History& h = *history;
  const uint32_t merge = *h.row_of(*zorv_git::Oid::from_hex(fixture.m));
  // These two checks make sure that the merge has a fold and that it is closed; otherwise the
  // steps below would not reach the code that opens one.
  ASSERT_TRUE(h.fold_at(merge).has_value());
  ASSERT_EQ(h.fold_at(merge)->expanded, 0);
  const SearchQuery side = query_of("side");
  // The merge row is listed both as a hit and as a folded row: the first makes it a target, the
  // second says that the match lies inside its fold.
  const SearchResult result = result_for(side, 3, {merge}, true, {merge});

  // With no selection, Next goes to the first hit, the merge, and the returned filter has its
  // commit among the expanded ones.
  auto onto = step_target(side, &h, result, {}, filter, Direction::Next);
  ASSERT_TRUE(onto.has_value());
  EXPECT_EQ(onto->selection.row, merge);
  ASSERT_TRUE(onto->filter.has_value());
  EXPECT_TRUE(onto->filter->expanded.contains(*zorv_git::Oid::from_hex(fixture.m)));

  // Now the merge is already selected and this history still has its fold closed. Next returns the
  // same row with the opening filter instead of wrapping round to it as the only hit.
  auto in_place = step_target(side, &h, result, at_row(h, merge, 3), filter, Direction::Next);
  ASSERT_TRUE(in_place.has_value());
  EXPECT_EQ(in_place->selection.row, merge);
  EXPECT_TRUE(in_place->filter.has_value());
}

}  // namespace
}  // namespace zorv_app::search
