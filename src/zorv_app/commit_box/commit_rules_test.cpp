/*
 * Checks the commit box's rules as pure functions: literals go in, and the returned flag, label,
 * text or height is compared. The gate cases run from one table and the others are direct calls.
 * The amend warning works on a refs snapshot built by hand, so no repository is needed.
 */
#include "zorv_app/commit_box/commit_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv_app::commit_box {
namespace {

using Op = InProgressOperation;

TEST(CommitRulesTest, WhenTheBoxMayCommit) {
  struct Case {
    const char* name;
    CommitGate gate;
    bool can;
  };
  // Rows fill CommitGate by position, so reordering that struct's fields would change what each
  // row means.
  const auto none = std::optional<Op>();
  // in progress, integrate running, busy, amend, summary, staged, conflicted
  const std::vector<Case> cases{
      {"a blank summary", {none, false, false, false, "   ", 2, 0}, false},
      {"a summary and staged changes", {none, false, false, false, "Fix", 2, 0}, true},
      {"nothing staged", {none, false, false, false, "Fix", 0, 0}, false},
      {"an amend with nothing staged", {none, false, false, true, "Fix", 0, 0}, true},
      {"busy", {none, false, true, false, "Fix", 1, 0}, false},
      {"a merge with conflicts left", {Op::Merge, false, false, false, "Merge", 0, 1}, false},
      {"a merge resolved, blank summary", {Op::Merge, false, false, false, "", 0, 0}, true},
      {"a rebase while integrate runs", {Op::Rebase, true, false, false, "", 0, 0}, false},
      {"a revert while busy", {Op::Revert, false, true, false, "", 0, 0}, false},
      {"a bisect, blank summary", {Op::Bisect, false, false, false, "", 0, 0}, false},
      {"a bisect with a summary and staged changes", {Op::Bisect, false, false, false, "Fix", 1, 0}, true},
  };
  // The row's name is printed on failure, which tells the table's cases apart.
  for (const Case& c : cases) EXPECT_EQ(can_commit(c.gate), c.can) << c.name;
}

TEST(CommitRulesTest, LabelsOfTheButtonAndTheNotices) {
  EXPECT_EQ(commit_button_label(false, std::nullopt), "Commit");
  EXPECT_EQ(commit_button_label(true, std::nullopt), "Amend");
  // Amend is on here, yet the operation's name wins, since the label looks at the operation first.
  EXPECT_EQ(commit_button_label(true, continuing(Op::CherryPick)), "Continue cherry-pick");
  EXPECT_EQ(commit_button_label(false, continuing(Op::ApplyPatches)), "Continue am");
  // continuing() turns the bisect into nothing, so the plain label comes back.
  EXPECT_EQ(commit_button_label(false, continuing(Op::Bisect)), "Commit");
  EXPECT_FALSE(can_skip(Op::Merge));
  EXPECT_TRUE(can_skip(Op::Rebase));
  EXPECT_EQ(commit_progress_label(true), "Amending…");
  EXPECT_EQ(commit_done_text(false, "Fix it"), "Committed: Fix it");
  EXPECT_EQ(continue_message(" ", "body"), std::nullopt);
  // An empty description adds no body, only the closing line feed.
  EXPECT_EQ(continue_message("Merge x", ""), "Merge x\n");
}

TEST(CommitRulesTest, WhatAFailureKeepsAsOutput) {
  const std::string live = "\x1b[31mhook: refused\x1b[0m";
  // The colour codes and the final line feed differ, but both sides come down to the same words
  // before they are compared.
  EXPECT_EQ(failure_output(live, "hook: refused\n"), live) << "the same text, cleaned, keeps its colours";
  EXPECT_EQ(failure_output(live, "fatal: other"), "fatal: other");
  EXPECT_EQ(failure_output(std::nullopt, "fatal: other"), "fatal: other");
  EXPECT_EQ(live_output(" \n"), std::nullopt);
  EXPECT_EQ(live_output("  running hook\n\n"), "  running hook");
}

TEST(CommitRulesTest, TheAmendWarningNeedsAPushedHead) {
  zorv_git::refs_view::RefsSnapshot refs;
  // Nothing ahead means that the upstream already holds HEAD's commit, even though the branch is
  // not level with it.
  zorv_git::refs_view::BranchEntry main{"main", "origin/main", zorv_git::refs_view::AheadBehind{0, 2}, {}, true};
  refs.branches = {main};
  EXPECT_EQ(pushed_upstream(refs), "origin/main");
  refs.branches[0].ahead_behind->ahead = 1;
  EXPECT_EQ(pushed_upstream(refs), std::nullopt);
  // Without counts it is unknown whether HEAD was pushed, so no upstream is reported.
  refs.branches[0].ahead_behind.reset();
  EXPECT_EQ(pushed_upstream(refs), std::nullopt);
  EXPECT_EQ(amend_warning("origin/main"), "HEAD is already on origin/main. Amending rewrites a commit that has been pushed.");
}

TEST(CommitRulesTest, MessageHeightFromTheLayoutSlot) {
  // 20 lies below the range and is raised to its lower end; 300 further down lies inside and
  // passes unchanged.
  EXPECT_EQ(message_height(20.0f), 64.0f);
  EXPECT_EQ(message_height(20000.0f), 10000.0f);
  EXPECT_EQ(message_height(std::nullopt), 116.0f);
  EXPECT_EQ(message_height(300.0f), 300.0f);
}

}  // namespace
}  // namespace zorv_app::commit_box
