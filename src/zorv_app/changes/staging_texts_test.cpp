/*
 * Checks the wording functions on hand-made errors, entries and statuses, without a repository or
 * a window. Failure texts are passed through details_text first, so the tests also fix how raw Git
 * output is cleaned before a toast picks its line from it. The menu test turns each menu into
 * plain strings and compares whole lists, which covers the order too.
 */
#include "zorv_app/changes/staging_texts.h"

#include <gtest/gtest.h>

#include <vector>

#include "zorv_app/notice/details_text.h"

namespace zorv_app::changes {
namespace {

using notice::details_text;
using zorv_git::operation::OperationError;
using zorv_git::operation::SelectionError;
using zorv_git::status::StatusKind;

TEST(StagingTexts, FailureToastsWordTheOutcome) {
  // Output with a Windows line end, a tab and a final newline, to show what the cleaning does to
  // each.
  const OperationError git = OperationError::Git{"git add -- a.txt", "fatal: first\r\n\tsecond\n", nullptr, 128};
  const OperationError refused = OperationError::Selection{SelectionError::ChangedSinceShown{"n.txt"}};
  const OperationError cancelled = OperationError::Cancelled{};
  // Output of nothing but white space, which leaves no line to quote.
  const OperationError quiet_git = OperationError::Git{"git add", "  \n", nullptr, 1};

  // The carriage return and the final newline go, and the tab becomes four spaces. The toast below
  // keeps only the first line.
  EXPECT_EQ(details_text(git), "fatal: first\r\n    second");
  EXPECT_EQ(failure_toast("Stage a.txt", git, details_text(git)), "Stage a.txt failed: fatal: first");
  EXPECT_EQ(failure_toast("Discard changes to n.txt", refused, details_text(refused)),
            "n.txt changed after it was shown, so the selected lines were left alone");
  EXPECT_EQ(failure_toast("Stage a.txt", cancelled, details_text(cancelled)), std::nullopt);
  // With blank output the error's own message stands in for the details.
  EXPECT_EQ(details_text(quiet_git), quiet_git.message());
  EXPECT_EQ(progress_text("Discard changes to a.txt", false), "Discard changes to a.txt…");
  EXPECT_EQ(progress_text("Discard changes to a.txt", true), "Waiting for another Git process…");
}

TEST(StagingTexts, DiscardConfirmationForOneOrSeveral) {
  StatusEntry a{"a.txt", false, StatusKind::Modified, std::nullopt};
  DiscardTexts one = discard_texts({a});
  EXPECT_EQ(one.title, "Discard the changes to a.txt?");
  EXPECT_EQ(one.confirm, "Discard");
  EXPECT_EQ(one.done, "Discarded the changes to a.txt");
  // The same entry three times still gives 3, since entries are counted and not distinct paths.
  DiscardTexts three = discard_texts({a, a, a});
  EXPECT_EQ(three.title, "Discard the changes to 3 files?");
  EXPECT_EQ(three.confirm, "Discard all");
  EXPECT_EQ(three.done, "Discarded the changes to 3 files");
}

TEST(StagingTexts, StatusLettersAndDiscardAll) {
  const std::vector<std::pair<StatusKind, uint8_t>> table{
      {StatusKind::Added, 0},   {StatusKind::Modified, 1},  {StatusKind::Deleted, 2},   {StatusKind::Renamed, 3},
      {StatusKind::Copied, 3},  {StatusKind::TypeChanged, 1}, {StatusKind::Untracked, 4}, {StatusKind::Conflicted, 5}};
  for (auto [kind, letter] : table) EXPECT_EQ(row_status(kind), letter) << static_cast<int>(kind);

  zorv_git::status::WorkingStatus status;
  // "b" is listed on both sides, and only its unstaged entry may be handed over. "a" is unstaged
  // too but left out for its conflict, so "b" and "c" remain.
  status.entries = {{"a", false, StatusKind::Conflicted, std::nullopt},
                    {"b", false, StatusKind::Untracked, std::nullopt},
                    {"b", true, StatusKind::Added, std::nullopt},
                    {"c", false, StatusKind::Modified, std::nullopt}};
  std::vector<std::string> paths;
  for (const auto& e : discardable(status)) paths.push_back(e.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"b", "c"}));
}

TEST(StagingTexts, TheMenuOfAChange) {
  // Writes a separator as a dash and puts a disabled entry's reason in brackets, so one list of
  // strings shows order, separators and disabled entries together.
  auto labels = [](const std::vector<ChangeMenuEntry>& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu)
      out.push_back(e.action == ChangeMenuEntry::Action::Separator ? "—"
                    : e.disabled_reason                            ? e.label + " (" + *e.disabled_reason + ")"
                                                                   : e.label);
    return out;
  };
  struct Case {
    StatusEntry entry;
    bool conflicts, open_in;
    std::vector<std::string> labels;
  };
  // The staged case has conflict actions but no conflict, so no merge tool is offered. The last
  // two cases have the same entry and differ only in the flags, which shows that the merge tool
  // and the open-in entries depend on them.
  const std::vector<Case> cases{
      {{"m", false, StatusKind::Modified, std::nullopt},
       true,
       true,
       {"Open diff", "Stage", "—", "Discard changes…", "—", "Open in editor", "Show in file manager", "Copy path"}},
      {{"s", true, StatusKind::Modified, std::nullopt},
       true,
       false,
       {"Open diff", "Unstage", "—", "Discard changes… (Unstage it first)", "—", "Copy path"}},
      {{"c", false, StatusKind::Conflicted, std::nullopt},
       true,
       true,
       {"Resolve conflict", "Open in merge tool", "Mark resolved as it is on disk", "—",
        "Discard changes… (Resolve the conflict first)", "—", "Open in editor", "Show in file manager", "Copy path"}},
      {{"c", false, StatusKind::Conflicted, std::nullopt},
       false,
       false,
       {"Resolve conflict", "Mark resolved as it is on disk", "—", "Discard changes… (Resolve the conflict first)", "—",
        "Copy path"}},
  };
  for (const Case& c : cases) EXPECT_EQ(labels(change_menu(c.entry, c.conflicts, c.open_in)), c.labels) << c.entry.path;
}

}  // namespace
}  // namespace zorv_app::changes
