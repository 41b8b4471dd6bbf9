/*
 * Checks the explore view's decision functions against small hand-built records, mainly through
 * tables of inputs and expected results. The helpers below derive commits and ids from a small
 * number, so a result can be recognised by comparing ids. The splitter test goes further and sends
 * drags through the shared layout record of a headless app; its expectations build on the value
 * stored by the drag before, so their order matters. Some other tests also change one record step
 * by step between expectations.
 */
#include "zorv_app/explore/rules.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "frame/headless/headless.h"

namespace zorv_app::explore {
namespace {

using zorv_git::history::BlameHunk;
using zorv_git::loader::RefKind;

// Fills the whole id with one byte value, so equal numbers give equal ids and different numbers
// different ones.
Oid rule_oid(uint8_t n) {
  Oid id;
  id.bytes.fill(n);
  return id;
}

// Only the summary and the id vary with `n`; tests tell commits apart by the id.
CommitSummary commit(uint8_t n) { return {"summary " + std::to_string(n), "Ann", 0, rule_oid(n)}; }

// Three commits: lines 0-4 by commit 0, 5-6 by commit 1, 8 by commit 2 (7 not blamed yet).
BlameResult blame_of(std::string text) {
  // The hunks and commits are fixed whatever the text is, so a caller may pass a text shorter than
  // the lines they cover.
  BlameResult b;
  b.text = std::make_shared<const zorv_git::diff::text::FileText>(std::move(text));
  b.hunks = {BlameHunk{std::nullopt, 0, 0, 0, 5}, BlameHunk{std::nullopt, 1, 0, 5, 2}, BlameHunk{std::nullopt, 2, 0, 8, 1}};
  // Hunks refer to commits by position: index 0 is commit(1), so an expected shown commit of 2
  // means commit(3).
  b.commits = {commit(1), commit(2), commit(3)};
  return b;
}

TEST(BlameLines, TheGutterNamesTheCommitAtHunkStartsAndOnTheFirstVisibleRow) {
  const BlameResult b = blame_of("a\nb\nc\nd\ne\nf\ng\nh\ni\n");
  struct Case {
    uint64_t line, first_visible;
    bool covered, starts;
    std::optional<uint32_t> shown;
  };
  const Case cases[] = {
      {0, 0, true, true, 0u},                // the first line of the first hunk
      {1, 0, true, false, std::nullopt},     // inside it, below the top
      {2, 2, true, false, 0u},               // scrolled: the top row inside a hunk names it
      {3, 2, true, false, std::nullopt},     //
      {5, 0, true, true, 1u},                // the next hunk
      {6, 6, true, false, 1u},               //
      {7, 7, false, false, std::nullopt},    // not blamed yet, even at the top
      {8, 0, true, true, 2u},                //
      {9, 0, false, false, std::nullopt},    // past the last hunk
      {500, 0, false, false, std::nullopt},  // past the end of the file
  };
  for (const auto& c : cases) {
    const BlameLine line = blame_line(b, c.line, c.first_visible);
    EXPECT_EQ(line.covered, c.covered) << c.line;
    EXPECT_EQ(line.starts_hunk, c.starts) << c.line;
    // The message adds the first visible row, since the same line can give a different result
    // after scrolling.
    EXPECT_EQ(line.shown_commit, c.shown) << c.line << " from " << c.first_visible;
  }

  // A hunk whose commit index is past the commit list shows no commit but is covered.
  BlameResult broken = b;
  // Leaves indexes 0 and 1, so the last hunk's index 2 is now just past the end.
  broken.commits.resize(2);
  EXPECT_TRUE(blame_line(broken, 8, 0).covered);
  EXPECT_EQ(blame_line(broken, 8, 0).shown_commit, std::nullopt);
}

TEST(BlameLines, LineTextsDropTheirEndingsAndTheWidestCountsColumns) {
  // Mixes CRLF endings, a leading tab and a last line without an ending, so that each way a line
  // can end is measured.
  const zorv_git::diff::text::FileText crlf(std::string("one\r\n\tab\r\nlast without newline"));
  EXPECT_EQ(crlf.line(0), "one");
  EXPECT_EQ(crlf.line(1), "\tab");
  EXPECT_EQ(crlf.line(2), "last without newline");
  EXPECT_EQ(crlf.line(3), "") << "an index past the end";
  // The last line has 20 characters; the tabbed one only reaches 4 + 2 = 6 columns.
  EXPECT_EQ(widest_line(crlf), 20u);
  // A tab advances to column 4; a line over 2000 columns counts 2001.
  EXPECT_EQ(widest_line(zorv_git::diff::text::FileText(std::string("\tx\n"))), 5u);
  EXPECT_EQ(widest_line(zorv_git::diff::text::FileText(std::string(5000, 'x'))), 2001u);
  EXPECT_EQ(widest_line(zorv_git::diff::text::FileText(std::string())), 0u);
}

TEST(BlameScroll, TheOffsetStaysBetweenTheLeftEdgeAndTheWidestLinesEnd) {
  // 100 columns of 8 px + 16 px margin = 816; visible 1000 - 300 - 40 = 660; largest 156.
  struct Case {
    float current, delta;
    uint32_t widest;
    float viewport, expected;
  };
  // A negative delta increases the offset, because the function subtracts it. In the row with 10
  // columns the text needs 96 px of the 660 visible, so the largest offset is 0.
  const Case cases[] = {
      {0, -50, 100, 1000, 50},       // the wheel moves the text left
      {50, 20, 100, 1000, 30},       // and back
      {0, 30, 100, 1000, 0},         // never right of the left edge
      {100, -500, 100, 1000, 156},   // never past the widest line's end
      {0, -50, 10, 1000, 0},         // a viewport wider than every line keeps 0
      {0, -50000, 2001, 1000, 15364},  // 2001 columns at most: 8 * 2001 + 16 - 660
  };
  // The digit width of 8 and the gutter of 300 stay the same for the whole table, and the number
  // column takes its default of 40.
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(blame_text_offset(c.current, c.delta, 8, c.widest, c.viewport, 300), c.expected)
        << c.current << " " << c.delta;
  // The 7.2 px fallback column: 100 * 7.2 + 16 - 660 = 76.
  EXPECT_FLOAT_EQ(blame_text_offset(0, -500, kDigitFallback, 100, 1000, 300), 76);
  // A wider number column leaves less room, so the text scrolls that much further.
  EXPECT_FLOAT_EQ(blame_text_offset(0, -500, 8, 100, 1000, 300, 52), 168);
}

TEST(ExploreWidths, GutterListColumnAndSplittersFollowTheLayoutRecord) {
  // Covers the three sources of the width: nothing saved, a saved size below the range, and one
  // above it.
  EXPECT_EQ(gutter_width(std::nullopt), 300);
  EXPECT_EQ(gutter_width(50u), 120);
  EXPECT_EQ(gutter_width(900u), 520);
  // The blame splitter handle sits 4 px inside the gutter's edge.
  EXPECT_EQ(gutter_width(50u) - 4, 116);
  EXPECT_EQ(gutter_width(900u) - 4, 516);
  EXPECT_EQ(gutter_width(std::nullopt) - 4, 296);

  using layout::LayoutSlot;
  // Builds a layout record from just the sizes a case cares about; slots left out keep the
  // record's initial state, which the function reads as not saved.
  auto with = [](std::initializer_list<std::pair<LayoutSlot, uint32_t>> sizes, bool sidebar_hidden = false,
                 bool inspector_hidden = false) {
    layout::WindowLayout l;
    // The sizes are stored by the slot's numeric value, hence the cast.
    for (auto [slot, size] : sizes) l.sizes[static_cast<size_t>(slot)] = size;
    l.sidebar_hidden = sidebar_hidden;
    l.inspector_hidden = inspector_hidden;
    return l;
  };
  struct Case {
    float window;
    layout::WindowLayout layout;
    float expected;
  };
  // In the 900 px row the excess is 400 + 390 + 480 - 900 = 370. The inspector gives 90 and the
  // sidebar 200, which leaves 900 - 200 - 300 - 240 = 160, raised to the least width of 240.
  const Case cases[] = {
      {1600, with({}), 420},                                  // room: the default 420
      {1600, with({{LayoutSlot::Lists, 900}}), 640},          // saved, clamped to 640
      {1600, with({{LayoutSlot::Lists, 100}}), 240},          // and to 240
      {1200, with({}), 310},                                  // 1200 - 260 - 390 - 240
      {1000, with({}), 240},                                  // the inspector gives up 90, the sidebar 40
      {900, with({{LayoutSlot::Sidebar, 400}}), 240},         // the sidebar gives up next, never below 240
      {1200, with({}, true, true), 420},                      // both hidden: 1200 - 240 = 960, the default wins
      {700, with({{LayoutSlot::Lists, 400}}, true, true), 400},  // 700 - 240 = 460
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(list_column_width(c.window, c.layout), c.expected) << c.window;
}

TEST(ExploreWidths, TheCompareColumnShareIsClampedAndDragsKeep132PxForEitherPart) {
  EXPECT_EQ(file_share(std::nullopt), 500u);
  EXPECT_EQ(file_share(100u), 200u);
  EXPECT_EQ(file_share(950u), 800u);
  EXPECT_EQ(file_share(640u), 640u);

  frame::headless::TestApp t;
  // Sets up the shared record with an empty layout before the first drag writes to it.
  layout::Shared::load({}, std::nullopt, t.app());
  // Plays one drag from start to end: pixels become a share and a margin, the shared record stores
  // them, and the stored thousandths are read back.
  auto drag_to = [&](float offset, float height) {
    auto [share, margin] = drag_share(offset, height);
    layout::Shared::set_fraction(layout::LayoutSlot::CompareCommits, share, margin, t.app());
    return layout::Shared::current(t.app()).size(layout::LayoutSlot::CompareCommits);
  };
  // The share asked for is 0, but the margin is 132 / 400 = 0.33, so 330 is stored.
  EXPECT_EQ(drag_to(0, 400), 330u) << "the file part keeps 132 px";
  // Here 132 / 800 is only 0.165, and the stored value stops at 200 instead.
  EXPECT_EQ(drag_to(0, 800), 200u) << "the margin is at least a fifth";
  // At 264 px the margin is exactly one half, so both limits meet in the middle.
  EXPECT_EQ(drag_to(260, 264), 500u) << "a column of 264 px or less stores 500";
  EXPECT_EQ(drag_to(100, 200), 500u);
  // 300 / 400 asks for 0.75, while the other part's margin allows at most 1 - 0.33 = 0.67.
  EXPECT_EQ(drag_to(300, 400), 670u) << "the commit part keeps 132 px";
  // The share is NaN here, and the 670 expected is the value left by the drag before, so this line
  // has to follow it.
  EXPECT_EQ(drag_to(5, 0), 670u) << "a column without height changes nothing";
  // A drag with a real height is stored again after the one that changed nothing.
  EXPECT_EQ(drag_to(200, 400), 500u);
}

TEST(HistoryTexts, RevisionLabelsCountsAndProgress) {
  using zorv_git::diff::ChangeKind;
  // The path is the same for all cases; the label depends only on the kind and the old path.
  auto change = [](ChangeKind kind, std::optional<std::string> old_path) {
    ChangedFile f;
    f.path = "docs/guide/intro.md";
    f.kind = kind;
    f.old_path = std::move(old_path);
    return f;
  };
  EXPECT_EQ(revision_label(change(ChangeKind::Added, std::nullopt)), "added");
  EXPECT_EQ(revision_label(change(ChangeKind::Deleted, std::nullopt)), "deleted");
  EXPECT_EQ(revision_label(change(ChangeKind::Renamed, "docs/intro.md")), "renamed from docs/intro.md");
  EXPECT_EQ(revision_label(change(ChangeKind::Renamed, std::nullopt)), std::nullopt);
  // An old path alone makes no label: it is read only for a rename.
  EXPECT_EQ(revision_label(change(ChangeKind::Modified, "x")), std::nullopt);

  // The entries are blank commits, since the subtitle only counts them.
  auto history = [](size_t n, bool complete) {
    zorv_git::history::PathHistory h;
    for (size_t i = 0; i < n; ++i)
      h.entries.push_back(std::make_shared<const zorv_git::history::PathCommit>());
    h.complete = complete;
    return PathHistoryState{zorv_git::history::PathHistoryRecord{"a", rule_oid(1), std::move(h)}};
  };
  const PathHistoryState one = history(1, true), two = history(2, true), walking = history(0, false);
  const PathHistoryState empty;
  // A record that is present but holds an error. Like the empty state and the null pointer, it has
  // no loaded history and so gives an empty subtitle.
  const PathHistoryState failed{
      zorv_git::history::PathHistoryRecord{"a", rule_oid(1), std::unexpected(zorv_git::ContentError(zorv_git::ContentError::Directory{"a"}))}};
  EXPECT_EQ(history_subtitle(&one), "1 commit");
  EXPECT_EQ(history_subtitle(&two), "2 commits");
  EXPECT_EQ(history_subtitle(&walking), "0 commits · searching…");
  EXPECT_EQ(history_subtitle(&empty), "");
  EXPECT_EQ(history_subtitle(&failed), "");
  EXPECT_EQ(history_subtitle(nullptr), "");

  // Three lines of text give the total in the message; the hunks play no part in it.
  BlameResult partial = blame_of("a\nb\nc\n");
  partial.lines_done = 2;
  // Keeps lines_done at 2 of 3, which shows that the `complete` flag alone ends the progress text.
  BlameResult whole = partial;
  whole.complete = true;
  const BlameState p{zorv_git::history::BlameRecord{"a", rule_oid(1), partial}};
  const BlameState w{zorv_git::history::BlameRecord{"a", rule_oid(1), whole}};
  EXPECT_EQ(blame_progress(&p), "2 of 3 lines blamed…");
  EXPECT_EQ(blame_progress(&w), "");
}

TEST(HistorySelection, FirstChoiceAndStepsThroughTheRevisions) {
  zorv_git::history::PathHistory h;
  // The ids 5, 6 and 7 take indexes 0, 1 and 2, so an index cannot be mistaken for an id.
  for (uint8_t n : {5, 6, 7}) {
    auto r = std::make_shared<zorv_git::history::PathCommit>();
    r->summary.id = rule_oid(n);
    h.entries.push_back(std::move(r));
  }
  EXPECT_EQ(first_selection(h, std::nullopt), 0u);
  EXPECT_EQ(first_selection(h, rule_oid(7)), 2u);
  EXPECT_EQ(first_selection(h, rule_oid(9)), std::nullopt) << "not found yet while walking";
  // The same lookup is repeated with only this flag changed: what was undecided while walking now
  // falls back to the first entry.
  h.complete = true;
  EXPECT_EQ(first_selection(h, rule_oid(9)), 0u) << "never found: the newest";
  EXPECT_EQ(first_selection(zorv_git::history::PathHistory{}, std::nullopt), std::nullopt);

  struct Case {
    size_t count;
    std::optional<size_t> selected;
    bool forward;
    std::optional<size_t> expected;
  };
  // Without a selection both directions choose the first revision. At either end a step in the
  // same direction gives none, as does an empty list.
  const Case cases[] = {
      {3, std::nullopt, true, 0u}, {3, std::nullopt, false, 0u}, {3, 0u, true, 1u},  {3, 1u, false, 0u},
      {3, 2u, true, std::nullopt}, {3, 0u, false, std::nullopt}, {0, std::nullopt, true, std::nullopt},
      {3, 7u, false, 2u},  // a stale index past the end comes back to the last
  };
  // The 99 only stands for "no selection" in the failure message.
  for (const auto& c : cases)
    EXPECT_EQ(step_revision(c.count, c.selected, c.forward), c.expected)
        << c.count << " " << c.selected.value_or(99) << " " << c.forward;
}

TEST(HistorySelection, AWorkingChangeIsExploredUnderItsPathAtHead) {
  using zorv_git::status::StatusEntry;
  using zorv_git::status::StatusKind;
  struct Case {
    StatusEntry entry;
    std::optional<std::string> expected;
  };
  // The renamed and the copied entry both carry a source path, but only the rename yields it: a
  // copy is a new file that HEAD does not have.
  const Case cases[] = {
      {{"a.txt", false, StatusKind::Modified, std::nullopt}, "a.txt"},
      {{"a.txt", true, StatusKind::Deleted, std::nullopt}, "a.txt"},
      {{"a.txt", false, StatusKind::Conflicted, std::nullopt}, "a.txt"},
      {{"new/b.txt", true, StatusKind::Renamed, "old/b.txt"}, "old/b.txt"},
      {{"b.txt", true, StatusKind::Added, std::nullopt}, std::nullopt},
      {{"c.txt", false, StatusKind::Untracked, std::nullopt}, std::nullopt},
      {{"copy.txt", true, StatusKind::Copied, "a.txt"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(head_path(c.entry), c.expected) << c.entry.path;
}

TEST(CompareSections, SecondSideFirstWithCountedHeadersAndOneRowWithoutCommits) {
  const CompareSide left{CompareTarget{CompareTarget::Ref{"main", RefKind::LocalBranch}}, "main"};
  const CompareSide right{CompareTarget{CompareTarget::Ref{"topic", RefKind::LocalBranch}}, "topic"};
  Comparison c;
  // Starts with no commits on either side, then fills in one side after the other, so each step
  // adds to the comparison before it.
  EXPECT_TRUE(commit_sections(left, right, c).empty());
  EXPECT_EQ(commit_row_count(commit_sections(left, right, c)), 1u);
  EXPECT_EQ(commit_row(commit_sections(left, right, c), 0)->header, "No commits only on either side");
  EXPECT_FALSE(commit_row(commit_sections(left, right, c), 1));

  c.only_a = {commit(1)};
  // The sections view the vectors inside `c`, so they are built anew after each change to it.
  auto only_left = commit_sections(left, right, c);
  ASSERT_EQ(only_left.size(), 1u);
  EXPECT_EQ(commit_row_count(only_left), 2u);
  EXPECT_EQ(commit_row(only_left, 0)->header, "1 commit only on main");
  EXPECT_EQ(commit_row(only_left, 1)->commit->id, rule_oid(1));

  c.only_b = {commit(2), commit(3)};
  c.only_b_more = true;
  auto both = commit_sections(left, right, c);
  // Two headings and three commits: the right side takes rows 0 to 2, the left side rows 3 and 4.
  EXPECT_EQ(commit_row_count(both), 5u);
  EXPECT_EQ(commit_row(both, 0)->header, "The newest 2 commits only on topic");
  EXPECT_EQ(commit_row(both, 2)->commit->id, rule_oid(3));
  EXPECT_EQ(commit_row(both, 3)->header, "1 commit only on main");
  EXPECT_EQ(commit_row(both, 4)->commit->id, rule_oid(1));
  EXPECT_FALSE(commit_row(both, 5));

  EXPECT_EQ(section_header(1, true, "x"), "1 commit only on x") << "one commit reads so even when cut";
  EXPECT_EQ(section_header(4, false, "x"), "4 commits only on x");
}

TEST(CompareEntries, TheSubmenuListsTheCurrentBranchFirstAndFortyOthers) {
  EXPECT_FALSE(offers_ref_compare(RefKind::Head, "HEAD"));
  EXPECT_FALSE(offers_ref_compare(RefKind::RemoteBranch, "origin/HEAD"));
  EXPECT_TRUE(offers_ref_compare(RefKind::RemoteBranch, "origin/main"));
  EXPECT_TRUE(offers_ref_compare(RefKind::Tag, "v1"));

  auto branch = [](std::string name, bool head = false) {
    zorv_git::refs_view::BranchEntry b;
    b.name = std::move(name);
    b.is_head = head;
    return b;
  };
  // The branch "v1" shares its name with the tag used below, to tell a match by name from a match
  // by kind and name.
  const std::vector<zorv_git::refs_view::BranchEntry> few = {branch("a"), branch("main", true), branch("v1")};
  using V = std::vector<std::string>;
  EXPECT_EQ(compare_branch_names(few, RefKind::LocalBranch, "main"), (V{"a", "v1"})) << "the current branch's own menu";
  EXPECT_EQ(compare_branch_names(few, RefKind::LocalBranch, "a"), (V{"main", "v1"}));
  EXPECT_EQ(compare_branch_names(few, RefKind::Tag, "v1"), (V{"main", "a", "v1"})) << "a branch named as the tag stays";
  EXPECT_EQ(compare_branch_names(few, RefKind::RemoteBranch, "origin/a"), (V{"main", "a", "v1"}));
  // With the ref's own branch left out, a repository of one branch has nothing to list; for a tag
  // that branch remains.
  EXPECT_TRUE(compare_branch_names(std::vector{branch("main", true)}, RefKind::LocalBranch, "main").empty());
  EXPECT_EQ(compare_branch_names(std::vector{branch("main", true)}, RefKind::Tag, "v1"), (V{"main"}));

  std::vector<zorv_git::refs_view::BranchEntry> many;
  // Two-digit names b00 to b49 make a position easy to read from a name; b07 is the current
  // branch.
  for (int i = 0; i < 50; ++i) many.push_back(branch(fmt::format("b{:02}", i), i == 7));
  const V tag = compare_branch_names(many, RefKind::Tag, "v1");
  // The current branch plus 40 others. Those run from b00 to b40 without b07, so the last name is
  // b40, not b39.
  ASSERT_EQ(tag.size(), 41u);
  EXPECT_EQ(tag.front(), "b07");
  EXPECT_EQ(tag[1], "b00");
  EXPECT_EQ(tag.back(), "b40") << "b07 is listed first, not again";
  // From the current branch's own menu b07 disappears altogether, and the same 40 others remain.
  const V own = compare_branch_names(many, RefKind::LocalBranch, "b07");
  ASSERT_EQ(own.size(), 40u);
  EXPECT_EQ(own.front(), "b00");
  EXPECT_EQ(own.back(), "b40");
}

}  // namespace
}  // namespace zorv_app::explore
