/*
 * Checks the inspector's decisions and the text cutting of the commit block by calling the
 * functions directly, without building a pane. The inputs are mostly literals, with the cases
 * placed on and just past each limit. Long texts are built from kBodyRowBytes and
 * kShownSummaryBytes, so they follow when those limits change. The label test at the end is the
 * one that needs a real history: it makes a Git repository, loads it, and tries selections that
 * match the inspected commit or miss it in one point.
 */
#include "zorv_app/details_panel/details_model.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "zorv_app/details_panel/commit_details.h"
#include "zorv_app/graph/history_testing.h"

namespace zorv_app::details_panel {
namespace {

using zorv_git::diff::ChangeKind;
using zorv_ui::components::ref_label::RefLabelKind;

TEST(InspectorBackRow, CountsOrTheOperationInProgress) {
  EXPECT_EQ(back_row(0, std::nullopt), (BackRow{"No uncommitted changes", std::nullopt, Dot::Faint}));
  // One file has its own singular text; 7 below takes the formatted plural.
  EXPECT_EQ(back_row(1, std::nullopt), (BackRow{"Uncommitted changes", "1 file", Dot::Warning}));
  EXPECT_EQ(back_row(7, std::nullopt), (BackRow{"Uncommitted changes", "7 files", Dot::Warning}));
  // The 3 uncommitted files do not appear: the operation replaces them, and its conflicts alone
  // choose between the danger and success dots.
  EXPECT_EQ(back_row(3, Progress{"Rebasing main", true}), (BackRow{"Rebasing main", std::nullopt, Dot::Danger}));
  EXPECT_EQ(back_row(3, Progress{"Rebasing main", false}), (BackRow{"Rebasing main", std::nullopt, Dot::Success}));
  // A status that cannot be read: its count of 0 (or the last count read) says nothing.
  using repo::StatusRead;
  EXPECT_EQ(back_row(0, std::nullopt, StatusRead::Failed),
            (BackRow{"Could not read the changes", std::nullopt, Dot::Danger}));
  EXPECT_EQ(back_row(4, std::nullopt, StatusRead::Failed),
            (BackRow{"Could not read the changes", std::nullopt, Dot::Danger}));
  // An operation in progress wins over a failed read too, so the failure text must not appear
  // here.
  EXPECT_EQ(back_row(3, Progress{"Rebasing main", true}, StatusRead::Failed),
            (BackRow{"Rebasing main", std::nullopt, Dot::Danger}));
  // Before the first read, a count of 0 says nothing either.
  EXPECT_EQ(back_row(0, std::nullopt, StatusRead::Reading),
            (BackRow{"Reading the changes\u2026", std::nullopt, Dot::Faint}));
  EXPECT_EQ(back_row(2, Progress{"Rebasing main", false}, StatusRead::Reading),
            (BackRow{"Rebasing main", std::nullopt, Dot::Success}));
}

TEST(InspectorDetailsHeight, StoredSizeClampedElseNatural) {
  // 80 is raised to the lower bound, 120 lies on it and passes unchanged, 20000 is lowered to
  // 10000, and no stored size stays without a height.
  const std::vector<std::pair<std::optional<uint32_t>, std::optional<float>>> cases = {
      {80, 120.0f}, {120, 120.0f}, {300, 300.0f}, {20000, 10000.0f}, {std::nullopt, std::nullopt}};
  for (const auto& [stored, height] : cases) EXPECT_EQ(details_height(stored), height);
}

// The rows of a listed body as texts, read back through the row starts.
std::vector<std::string> rows_of(const std::string& body) {
  std::vector<std::string> rows;
  const std::vector<uint32_t> starts = body_row_starts(body);
  for (size_t i = 0; i < starts.size(); ++i) {
    // Follows the same rule as ListedBody::row, which needs a loaded commit to be called. A change
    // to how rows end there has to be made here as well, or these cases no longer describe what is
    // drawn.
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : body.size();
    std::string row = body.substr(starts[i], end - starts[i]);
    if (!row.empty() && row.back() == '\n') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

TEST(InspectorListedBody, RowsAreLinesAndLongLinesGoOnInTheNextRows) {
  // With a limit of 2048 this makes 430 words, 2150 bytes. The last space within the limit is at
  // 2044, so the first row takes 2045 bytes, its space included, and the second the other 105.
  const std::string words = [] {
    std::string w;
    while (w.size() < kBodyRowBytes + 100) w += "word ";
    return w;
  }();
  // The last space before the limit ends the row; without a space, the last whole character.
  const size_t cut = words.rfind(' ', kBodyRowBytes - 1) + 1;
  // Exactly one row long: alone it must not be split, and with one more byte it gives a second row
  // holding just that byte.
  const std::string wide(kBodyRowBytes, 'x');
  // The two bytes of the accented letter are at 2047 and 2048, so a cut at 2048 would part them.
  // The row ends after 2047 bytes and the letter moves whole to the next.
  const std::string accents = std::string(kBodyRowBytes - 1, 'y') + "\xC3\xA9z";  // "é" across the limit
  // An empty body still has one row, and a closing line feed adds an empty one, so the number of
  // rows is the number of line feeds plus one as long as no line is split.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {""}},
      {"one", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\n\nthree", {"one", "", "three"}},
      {"one\n", {"one", ""}},
      {wide, {wide}},
      {wide + "x", {wide, "x"}},
      {words, {words.substr(0, cut), words.substr(cut)}},
      {accents, {std::string(kBodyRowBytes - 1, 'y'), "\xC3\xA9z"}},
  };
  // Prints just the start of the body on a failure, since some of these are thousands of bytes
  // long.
  for (const auto& [body, rows] : cases) EXPECT_EQ(rows_of(body), rows) << body.substr(0, 40);
}

TEST(InspectorSummary, AVeryLongSummaryIsCutOnACharacterBoundary) {
  EXPECT_EQ(shown_summary("short"), "short");
  // The limit is inclusive: 4096 bytes stay whole and get no ellipsis.
  const std::string exact(kShownSummaryBytes, 'a');
  EXPECT_EQ(shown_summary(exact), exact);
  // 4095 letters, then a character of two bytes that straddles the limit: it is dropped whole, and
  // the result ends after the letters.
  const std::string longer = std::string(kShownSummaryBytes - 1, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(shown_summary(longer), std::string(kShownSummaryBytes - 1, 'a') + "\u2026");
}

// A file with nothing set but its counts, the one field that line_sums reads.
ChangedFile counted(std::optional<std::pair<uint32_t, uint32_t>> counts) {
  ChangedFile f;
  f.counts = counts;
  return f;
}

TEST(InspectorLineSums, FilesWithoutCountsAddNothingAndSumsSaturate) {
  constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
  // The file without counts is passed over, leaving 3 + 0 added and 1 + 5 removed.
  const std::vector<ChangedFile> some = {counted(std::pair{3u, 1u}), counted(std::nullopt), counted(std::pair{0u, 5u})};
  EXPECT_EQ(line_sums(some), (LineSums{3, 6}));
  // Each side passes the maximum at the second file, and in 32 bits both would wrap round to small
  // numbers.
  const std::vector<ChangedFile> huge = {counted(std::pair{kMax - 1, 7u}), counted(std::pair{5u, kMax})};
  EXPECT_EQ(line_sums(huge), (LineSums{kMax, kMax}));
  const std::vector<ChangedFile> zero = {counted(std::pair{0u, 0u}), counted(std::nullopt)};
  EXPECT_EQ(line_sums(zero), (LineSums{0, 0})) << "a mode change counts 0 lines";
  // Without a single count there is no sum to show, not a sum of 0.
  const std::vector<ChangedFile> none = {counted(std::nullopt), counted(std::nullopt)};
  EXPECT_EQ(line_sums(none), std::nullopt);
  // No files at all end the same way as files without counts: nothing sets the flag.
  EXPECT_EQ(line_sums({}), std::nullopt);
}

TEST(InspectorFileRows, StatusLetterAndShownCounts) {
  EXPECT_EQ(row_status(ChangeKind::Added), zorv_ui::components::rows::ChangeKind::Added);
  EXPECT_EQ(row_status(ChangeKind::Deleted), zorv_ui::components::rows::ChangeKind::Deleted);
  EXPECT_EQ(row_status(ChangeKind::Renamed), zorv_ui::components::rows::ChangeKind::Renamed);
  EXPECT_EQ(row_status(ChangeKind::Modified), zorv_ui::components::rows::ChangeKind::Modified);

  using Shown = std::pair<std::optional<uint32_t>, std::optional<uint32_t>>;
  // The four combinations of zero and non-zero. The added 0 is shown here, where nothing was
  // removed, and left out in the next case, where the removed lines say enough.
  EXPECT_EQ(row_counts(std::pair{0u, 0u}), (Shown{0u, std::nullopt}));
  EXPECT_EQ(row_counts(std::pair{0u, 4u}), (Shown{std::nullopt, 4u}));
  EXPECT_EQ(row_counts(std::pair{2u, 0u}), (Shown{2u, std::nullopt}));
  EXPECT_EQ(row_counts(std::pair{2u, 4u}), (Shown{2u, 4u}));
  EXPECT_EQ(row_counts(std::nullopt), (Shown{}));
}

TEST(InspectorFileMenu, EntriesAndTheirDisabledReasons) {
  ChangedFile modified;
  // Blame needs a new side to be present, so the modified file is given one; the deleted file
  // below keeps its default side and is marked by its kind.
  modified.new_ = {zorv_git::diff::SideKind::File, {}};
  ChangedFile deleted;
  deleted.kind = ChangeKind::Deleted;

  // Folds an entry and its reason into one text, so that a single comparison covers order, labels
  // and reasons. The separator comes out as an empty text.
  auto labels = [](const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.label + (e.disabled_reason ? " (" + *e.disabled_reason + ")" : ""));
    return out;
  };
  EXPECT_EQ(labels(file_menu_entries(modified, true, true)),
            (std::vector<std::string>{"Open diff", "File history", "Blame", "", "Open in editor", "Show in file manager",
                                      "Copy path"}));
  // File history stays enabled for a deleted file, unlike Blame, and Copy path needs no file in
  // the work tree.
  EXPECT_EQ(labels(file_menu_entries(deleted, true, false)),
            (std::vector<std::string>{"Open diff", "File history", "Blame (The commit deletes the file)", "",
                                      "Open in editor (Not in the work tree)",
                                      "Show in file manager (Not in the work tree)", "Copy path"}));
  // Without an explore view: no history or blame, the separator stays.
  EXPECT_EQ(labels(file_menu_entries(modified, false, true)),
            (std::vector<std::string>{"Open diff", "", "Open in editor", "Show in file manager", "Copy path"}));
}

TEST(InspectorCommitLabels, OnlyForTheGraphsSelectedRowOfTheSameHistory) {
  // A single commit carries the branch, the tag and HEAD, so one row holds a ref of each of these
  // kinds.
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "0", "root");
  repo.git({"tag", "v1"});
  repo.git({"branch", "topic"});
  // The 4 is the load number, which the selection below has to repeat as its generation to be
  // accepted.
  auto history = graph::testing::load(repo, {}, 4);
  ASSERT_TRUE(history);
  const auto head = *zorv_git::Oid::from_hex(repo.out({"rev-parse", "HEAD"}));
  const auto row = history->row_of(head);
  ASSERT_TRUE(row);

  const graph::SelectionValue selected = graph::SelectedCommit{4, head, *row};
  std::vector<std::pair<std::string, RefLabelKind>> got;
  // Names and kinds are compared; the lane is left out.
  for (const auto& label : commit_labels(history.get(), selected, head).shown) got.emplace_back(label.name, label.kind);
  // HEAD is dropped on a branch; the checked-out branch is the current one.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, RefLabelKind>>{
                     {"main", RefLabelKind::Current}, {"topic", RefLabelKind::Local}, {"v1", RefLabelKind::Tag}}));

  // At most two: the others, HEAD not among them, are counted.
  const auto two = commit_labels(history.get(), selected, head, 2);
  // Stops the test here when the size is wrong, because shown[1] is read next.
  ASSERT_EQ(two.shown.size(), 2u);
  EXPECT_EQ(two.shown[1].name, "topic");
  EXPECT_EQ(two.more, 1u);
  EXPECT_EQ(commit_labels(history.get(), selected, head).more, 0u);

  zorv_git::Oid other;
  // Stands for a commit other than the selected one: the row is valid and the load is the same, so
  // the id comparison alone must reject it.
  other.bytes.fill(7);
  EXPECT_TRUE(commit_labels(history.get(), selected, other).shown.empty());                          // another commit
  EXPECT_TRUE(commit_labels(history.get(), graph::SelectedCommit{3, head, *row}, head).shown.empty());  // older history
  EXPECT_TRUE(commit_labels(history.get(), graph::WorkingChanges{}, head).shown.empty());
  EXPECT_TRUE(commit_labels(nullptr, selected, head).shown.empty());

  // The loaded history does not follow the repository, so detaching HEAD calls for a new load. It
  // gets number 5, and the selection is made anew with that number and the row found in it.
  repo.git({"checkout", "-q", "--detach"});
  auto detached = graph::testing::load(repo, {}, 5);
  ASSERT_TRUE(detached);
  const auto labels = commit_labels(detached.get(), graph::SelectedCommit{5, head, *detached->row_of(head)}, head).shown;
  ASSERT_FALSE(labels.empty());
  // Without a current branch HEAD is no longer dropped, and it comes first in the row.
  EXPECT_EQ(labels.front().kind, RefLabelKind::Detached);
}

}  // namespace
}  // namespace zorv_app::details_panel
