/*
 * Tests how the open diff reacts to events, which rows can be picked, and the line lists and texts
 * made from picks. Source only records requests, so the tests pass answers and statuses in by hand
 * and can play events in whatever order they need. The final test works on a real git repository
 * and checks what reaches the index.
 */
#include "zorv_app/changes/open_diff.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/git_repo.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/operation/staging/staging_paths.h"
#include "zorv_git/repo.h"

namespace zorv_app::changes {
namespace {

using zorv_git::diff::WorkingDiffAnswer;
using zorv_git::diff::WorkingMode;
using zorv_git::status::StatusKind;

// Records the diff requests and hands out real watchers.
struct Source : DiffSource {
  // Nothing answers these by itself; tests check the count and the last entry to see whether a
  // step asked for a diff.
  std::vector<StatusEntry> requests;
  zorv_git::refresh::PathWatchers watchers;
  void request_diff(const StatusEntry& entry) override { requests.push_back(entry); }
  std::shared_ptr<zorv_git::refresh::PathWatcher> watch_path(const std::string& path) override {
    return watchers.watch(path);
  }
};

// A text diff of `path` between two texts.
DiffPtr text_diff(const std::string& path, bool staged, std::string old_text, std::string new_text) {
  // The callback never cancels, so the result is dereferenced below without a check.
  auto text = zorv_git::diff::FileDiff::build_cancellable(std::move(old_text), std::move(new_text), [] { return false; });
  auto diff = std::make_shared<WorkingFileDiff>();
  diff->path = path;
  diff->staged = staged;
  diff->diff = std::move(*text);
  diff->old_mode = WorkingMode::Regular;
  diff->new_mode = WorkingMode::Regular;
  return diff;
}

StatusEntry entry(const std::string& path, bool staged, StatusKind kind = StatusKind::Modified) {
  return {path, staged, kind, std::nullopt};
}

WorkingDiffAnswer answer(const StatusEntry& e, DiffPtr diff) { return {e, std::move(diff), {}}; }

// The total is passed apart from the entries so that a test can make a status that was cut short,
// such as one entry with a total of 700.
StatusPtr status_of(std::vector<StatusEntry> entries, uint64_t unstaged_total) {
  auto status = std::make_shared<WorkingStatus>();
  status->entries = std::move(entries);
  status->unstaged = unstaged_total;
  status->loaded = true;
  return status;
}

// Rows of "a b c d e" against "a B c D e": header, a, -b, +B, c, -d, +D, e.
constexpr const char* kOld = "a\nb\nc\nd\ne\n";
constexpr const char* kNew = "a\nB\nc\nD\ne\n";

// Members are destroyed in reverse order, so source outlives diff, which keeps a pointer to it.
struct OpenedDiff : ::testing::Test {
  Source source;
  WorkingDiff diff{source};
  StatusEntry f = entry("f.txt", false);

  void load(DiffPtr shown) {
    diff.open_file(f);
    diff.apply_result(answer(f, std::move(shown)));
  }
  // Dereferences without a check, so it may be called only while a diff is open.
  const OpenWorkingDiff& open() { return *diff.open(); }
};

TEST_F(OpenedDiff, OpeningTheSameChangeKeepsItsPickAndTheOtherSideOpensAnew) {
  EXPECT_EQ(diff.open_file(f), (Effects{true, true}));
  EXPECT_EQ(open().diff.kind, DiffLoad::Kind::Loading);
  diff.apply_result(answer(f, text_diff("f.txt", false, kOld, kNew)));
  // Row 2 is -b in the layout above, a changed row and so one that can be picked.
  diff.press_row(2, false);
  EXPECT_EQ(diff.open_file(f), Effects{});
  EXPECT_EQ(open().pick.picked, RowSet{2});
  EXPECT_EQ(source.requests.size(), 1u);

  // The same path on the staged side counts as another change, so all state starts over.
  EXPECT_EQ(diff.open_file(entry("f.txt", true)), (Effects{true, true}));
  EXPECT_TRUE(open().pick.picked.empty());
  EXPECT_FALSE(open().watch);
  EXPECT_EQ(source.requests.size(), 2u);
}

TEST_F(OpenedDiff, ResultsOfAnotherFileOrSideAreIgnored) {
  diff.open_file(f);
  EXPECT_EQ(diff.apply_result(answer(entry("g.txt", false), text_diff("g.txt", false, kOld, kNew))), Effects{});
  EXPECT_EQ(diff.apply_result(answer(entry("f.txt", true), text_diff("f.txt", true, kOld, kNew))), Effects{});
  EXPECT_EQ(open().diff.kind, DiffLoad::Kind::Loading);
  // The request matches this time, so the failed read is taken and ends the Loading state.
  WorkingDiffAnswer failed{f, std::unexpected(zorv_git::ContentError(zorv_git::ContentError::Index{})), {}};
  diff.apply_result(failed);
  EXPECT_EQ(open().diff.kind, DiffLoad::Kind::Failed);
  EXPECT_EQ(*open().diff.error, failed.outcome.error().message());
}

TEST_F(OpenedDiff, APickFreezesTheShownDiffAndMarksItStale) {
  DiffPtr shown = text_diff("f.txt", false, kOld, kNew);
  load(shown);
  diff.press_row(3, false);
  // The watcher is what freezes the diff; without it the answers below would simply replace what
  // is shown.
  ASSERT_TRUE(open().watch);

  // An equal diff changes nothing; a different one, a failed read, a changed file on disk, or a
  // complete status without the file each leave the shown diff and set stale.
  diff.apply_result(answer(f, text_diff("f.txt", false, kOld, kNew)));
  // The answer was a newly built object, so this passes only because diffs are compared by content
  // and not just by pointer.
  EXPECT_FALSE(open().stale);
  // Compares pointers: the shown object itself stays, even when an equal one arrives.
  EXPECT_EQ(open().diff.diff, shown);

  diff.apply_result(answer(f, text_diff("f.txt", false, kOld, "a\nX\n")));
  EXPECT_TRUE(open().stale);
  EXPECT_EQ(open().diff.diff, shown);

  diff.refresh_diff();
  EXPECT_FALSE(open().stale);
  EXPECT_FALSE(open().watch);
  EXPECT_TRUE(open().pick.picked.empty());
  EXPECT_EQ(source.requests.back(), f);
  // Loads the diff again with no pick, watcher or stale mark, so that the next cause of staleness
  // is tested by itself.
  diff.apply_result(answer(f, shown));

  diff.press_row(3, false);
  diff.apply_result({f, std::unexpected(zorv_git::ContentError(zorv_git::ContentError::Index{})), {}});
  EXPECT_TRUE(open().stale);
  EXPECT_EQ(open().diff.diff, shown);
  diff.refresh_diff();
  diff.apply_result(answer(f, shown));

  diff.press_row(3, false);
  // Plays the part of a change on disk. The null status that follows shows that the watcher is
  // asked even without a status to read.
  open().watch->mark_stale();
  EXPECT_EQ(diff.follow_status(nullptr), (Effects{true, false}));
  EXPECT_TRUE(open().stale);
  diff.refresh_diff();
  diff.apply_result(answer(f, shown));

  diff.press_row(3, false);
  // No entries and a total of 0 make a complete status, so the file is known to be gone from this
  // side. The pick turns what would be a close into a stale mark.
  diff.follow_status(status_of({}, 0));
  EXPECT_TRUE(open().stale);
  EXPECT_EQ(open().diff.diff, shown);
}

TEST_F(OpenedDiff, TheStatusClosesOrReloadsAnUnfrozenDiff) {
  load(text_diff("f.txt", false, kOld, kNew));
  // Cut at its limit: the file may just not be listed.
  EXPECT_EQ(diff.follow_status(status_of({entry("a.txt", false)}, 700)), Effects{});
  ASSERT_TRUE(diff.open());
  EXPECT_FALSE(open().stale);

  // Despite the variable's name the path is unchanged and only the kind differs, so the entry
  // still matches the open diff by path and side.
  StatusEntry renamed{"f.txt", false, StatusKind::TypeChanged, std::nullopt};
  auto listed = status_of({renamed}, 1);
  diff.follow_status(listed);
  EXPECT_EQ(source.requests.back(), renamed);
  EXPECT_EQ(open().request.kind, StatusKind::TypeChanged);
  // Passing the same pointer again must not add a request to this count.
  size_t asked = source.requests.size();
  diff.follow_status(listed);
  EXPECT_EQ(source.requests.size(), asked) << "the same status value is not read twice";

  // One entry against a total of 0 passes as complete. Only the staged side of f.txt is listed, so
  // the unstaged diff closes.
  EXPECT_EQ(diff.follow_status(status_of({entry("f.txt", true)}, 0)), (Effects{true, true}));
  EXPECT_FALSE(diff.open());
}

TEST_F(OpenedDiff, PressesShiftRangesAndDrags) {
  // Rows: 0 header, 1 a, 2 -b, 3 +B, 4 c, 5 -d, 6 +D, 7 e, 8 ... with a second hunk far below.
  std::string old_text, new_text;
  for (int i = 0; i < 20; ++i) {
    old_text += "line " + std::to_string(i) + "\n";
    new_text += (i == 2 || i == 4 || i == 15 ? "LINE " : "line ") + std::to_string(i) + "\n";
  }
  DiffPtr shown = text_diff("f.txt", false, old_text, new_text);
  load(shown);
  const auto& rows = shown->diff.as<zorv_git::diff::TextDiff>()->rows;
  RowSet changed;
  // Collects the changed rows by asking row_pickable, so the checks below do not depend on where
  // headers and context rows fall.
  for (uint32_t i = 0; i < rows.size(); ++i)
    if (row_pickable(*shown, i)) changed.insert(i);
  ASSERT_GE(changed.size(), 6u);
  const std::vector<uint32_t> c(changed.begin(), changed.end());

  EXPECT_EQ(diff.press_row(0, false), Effects{}) << "a header row is never picked";
  diff.press_row(c[1], false);
  // A second press on the same row takes it out again, while the anchor stays there for a later
  // range.
  diff.press_row(c[1], false);
  EXPECT_TRUE(open().pick.picked.empty());
  EXPECT_FALSE(open().watch) << "no pick, no watcher";
  EXPECT_EQ(open().pick.anchor, c[1]);

  diff.press_row(c[0], false);
  diff.press_row(c[3], true);
  EXPECT_EQ(open().pick.picked, RowSet(c.begin(), c.begin() + 4)) << "context rows in the range are skipped";
  EXPECT_EQ(open().pick.anchor, c[0]);

  diff.press_row(c[5], false);  // picks c[5] and anchors there
  // The added row directly follows its removed row, so c[5] - 1 is c[4], and the next drag lands
  // on the same row again.
  diff.drag_to_row(c[5] - 1);
  diff.drag_to_row(c[4]);
  EXPECT_EQ(open().pick.picked, RowSet(c.begin(), c.begin() + 6));
  // The last row lies on the other side of the anchor c[5], so the range no longer covers c[4].
  // The four rows picked before the drag began stay.
  diff.drag_to_row(static_cast<uint32_t>(rows.size() - 1));
  RowSet expected(c.begin(), c.begin() + 4);
  expected.insert(c.begin() + 5, c.end());
  EXPECT_EQ(open().pick.picked, expected) << "moving back towards the anchor drops the range beyond";

  // The first dismiss only lets go of the pick and asks for a redraw; the second finds nothing
  // picked and closes the diff.
  EXPECT_EQ(diff.dismiss(), (Effects{true, false}));
  EXPECT_TRUE(open().pick.picked.empty());
  EXPECT_EQ(diff.dismiss(), (Effects{true, true}));
  EXPECT_FALSE(diff.open());
}

TEST(Pickability, RenamesLinksAndInexactTextAreWhole) {
  struct Case {
    bool staged;
    bool renamed;
    bool exact;
    WorkingMode old_mode, new_mode;
    bool pickable;
  };
  // A rename rules out picking only on the unstaged side. Regular to Executable is allowed,
  // Regular to Symlink is not, and text that is not exact cannot be picked at all.
  const std::vector<Case> cases{
      {false, false, true, WorkingMode::Regular, WorkingMode::Executable, true},
      {false, false, true, WorkingMode::Absent, WorkingMode::Symlink, true},
      {false, false, true, WorkingMode::Symlink, WorkingMode::Symlink, true},
      {false, false, true, WorkingMode::Regular, WorkingMode::Symlink, false},
      {false, true, true, WorkingMode::Regular, WorkingMode::Regular, false},
      {true, true, true, WorkingMode::Regular, WorkingMode::Regular, true},
      {false, false, false, WorkingMode::Regular, WorkingMode::Regular, false},
  };
  for (const Case& c : cases) {
    auto base = text_diff("f", c.staged, kOld, kNew);
    WorkingFileDiff d = *base;
    if (c.renamed) d.original_path = "e";
    d.exact = c.exact;
    d.old_mode = c.old_mode;
    d.new_mode = c.new_mode;
    EXPECT_EQ(lines_pickable(d), c.pickable) << static_cast<int>(c.old_mode) << "/" << static_cast<int>(c.new_mode);
    // Row 2 is a changed row, so the answer here depends only on the rules for the whole file.
    EXPECT_EQ(row_pickable(d, 2), c.pickable);
  }
  WorkingFileDiff binary = *text_diff("f", false, kOld, kNew);
  // A binary diff has no text rows to pick from.
  binary.diff = zorv_git::diff::FileDiff::Binary{};
  EXPECT_FALSE(lines_pickable(binary));
}

TEST(LineSelection, HunksAndPicksBecomeSortedLineLists) {
  std::string old_text, new_text;
  for (int i = 0; i < 20; ++i) {
    old_text += "l" + std::to_string(i) + "\n";
    new_text += (i == 1 || i == 16 ? "L" : "l") + std::to_string(i) + "\n";
  }
  DiffPtr d = text_diff("f", false, old_text, new_text);
  LineSelection second = hunk_selection(d, 1);
  EXPECT_EQ(second.old_lines, (std::vector<uint64_t>{16}));
  EXPECT_EQ(second.new_lines, (std::vector<uint64_t>{16}));
  // There are only hunks 0 and 1; an index past the end gives an empty selection.
  EXPECT_TRUE(hunk_selection(d, 2).old_lines.empty());
  // The lines come out sorted and without duplicates: 5, 1, 5 becomes 1, 5.
  EXPECT_EQ(make_selection(d, {5, 1, 5}, {3, 3}).old_lines, (std::vector<uint64_t>{1, 5}));
  // Rows 0 and 1 are the header and a context line, and 999 is past the end. They add nothing, so
  // only the changed pair in rows 2 and 3 remains.
  LineSelection picked = picked_selection(d, {0, 1, 2, 3, 999});
  EXPECT_EQ(picked.old_lines, (std::vector<uint64_t>{1}));
  EXPECT_EQ(picked.new_lines, (std::vector<uint64_t>{1}));
}

TEST(PickTexts, CountsAndSides) {
  EXPECT_EQ(apply_picked_label(false, 1), "Stage 1 line");
  EXPECT_EQ(apply_picked_label(true, 3), "Unstage 3 lines");
  EXPECT_EQ(lines_done_text(false, 1, "a.txt"), "Staged 1 line of a.txt");
  EXPECT_EQ(lines_done_text(true, 2, "a.txt"), "Unstaged 2 lines of a.txt");
  EXPECT_EQ(hunk_done_text(true, "a.txt"), "Unstaged a hunk of a.txt");
}

// The picked rows of a real diff, staged through the operation runner, put exactly those lines
// into the index; the other side's key does nothing.
TEST(LinePickingWithGit, StagesThePickedLinesOnly) {
  zorv_git::operation::testing::RunnerFixture fixture;
  fixture.repo.commit_file("f.txt", kOld, "base");
  fixture.repo.write("f.txt", kNew);
  auto repo = zorv_git::GitRepo::open_local(fixture.repo.path());
  auto built = zorv_git::diff::working_file_diff(repo->get(), {"f.txt", std::nullopt, false},
                                                 zorv_git::operation::staging::never_cancelled);
  ASSERT_TRUE(built);
  Source source;
  WorkingDiff diff(source);
  StatusEntry f = entry("f.txt", false);
  diff.open_file(f);
  diff.apply_result({f, std::make_shared<const WorkingFileDiff>(std::move(*built)), {}});
  diff.press_row(2, false);  // -b
  diff.press_row(3, false);  // +B
  EXPECT_FALSE(diff.selection_request(true)) << "unstaging the lines of an unstaged diff does nothing";
  auto request = diff.selection_request(false);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->request.label, "Stage lines of f.txt");
  EXPECT_EQ(request->done_text, "Staged 2 lines of f.txt");
  auto result = fixture.run(std::move(request->request));
  ASSERT_TRUE(result) << result.error()->message();
  // In git, ":f.txt" names the file as it is in the index. B has arrived there, while d is still
  // the old line because its change was not picked.
  EXPECT_EQ(fixture.repo.git({"show", ":f.txt"}).out, "a\nB\nc\nd\ne\n");

  // Changes the file behind the open diff, whose hunk still adds D where the file now has X.
  fixture.repo.write("f.txt", "a\nB\nc\nX\ne\n");
  auto hunk = diff.hunk_request(0);
  ASSERT_TRUE(hunk);
  auto refused = fixture.run(std::move(hunk->request));
  ASSERT_FALSE(refused) << "the hunk's added line is no longer in the file";
  // The error says the lines changed since they were shown, which is the one kind of failure that
  // also sets stale.
  diff.line_failed(*refused.error(), refused.error()->message());
  EXPECT_TRUE(diff.open()->stale);
  EXPECT_EQ(*diff.open()->message, "f.txt changed after it was shown, so the selected lines were left alone");
}

}  // namespace
}  // namespace zorv_app::changes
