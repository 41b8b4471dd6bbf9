/*
 * Pins the wording and numbers shown for remote operations by feeding hand-built values to the
 * plain text functions and comparing what they return. No git runs and no repository is opened:
 * failures, outputs, progress values and ref snapshots are all made in memory. Functions with many
 * input shapes are checked through tables whose rows hold the input beside the expected text. The
 * tests share no state, so they can run in any order, and a reworded text has to be changed here
 * as well.
 */
#include "zorv_app/remotes/remote_texts.h"

#include <gtest/gtest.h>

namespace zorv_app::remotes {
namespace {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationOutput;
using zorv_git::operation::OperationProgress;
using zorv_git::operation::Phase;
using zorv_git::operation::PushTargetError;
using zorv_git::operation::PushTargetErrorCases;

// Builds a failure that carries the given error output. The command is "git push" whatever kind a
// test passes, so an operation name such as "Pull" in a title must come from the RemoteKind
// argument, not from the command.
OperationError push_failure(std::string stderr_text) {
  return OperationError::Git{"git push", std::move(stderr_text), nullptr, 1};
}

TEST(RemoteTexts, FailuresAreWordedByTheKindOfGitFailureAndNameTheOperationWhereTheyShould) {
  struct Case {
    RemoteKind kind;
    std::string stderr_text;
    std::string title;
    // Compared as a prefix, so the rest of a message can be reworded without touching the table.
    std::string message_start;
  };
  // The error output picks the wording and the kind fills in the operation's name where the title
  // has one. A "[rejected]" answer is titled "Push rejected" even in the Fetch row, so that title
  // does not follow the kind. "[remote rejected]" does not contain the text "[rejected]" and has
  // wording of its own. The last row matches no known answer and gets the general "… failed"
  // title, with a message that points to the details.
  const Case cases[] = {
      {RemoteKind::Push, " ! [rejected] main -> main (non-fast-forward)\n", "Push rejected",
       "The remote branch has commits that your branch does not have."},
      {RemoteKind::Fetch, " ! [rejected] main -> main (fetch first)\n", "Push rejected", "The remote branch has"},
      {RemoteKind::ForcePush, " ! [rejected] main -> main (stale info)\n", "Force push rejected",
       "The remote branch has moved since your last fetch"},
      {RemoteKind::Push, " ! [remote rejected] main -> main (pre-receive hook declined)\n",
       "Push declined by the remote", "The remote refused the push. Its answer is below."},
      {RemoteKind::Pull, "fatal: Not possible to fast-forward, aborting.\n", "Pull needs a decision",
       "Your branch and its upstream have diverged"},
      {RemoteKind::Pull, "There is no tracking information for the current branch.\n", "Pull: no upstream branch",
       "The checked-out branch does not track"},
      {RemoteKind::Pull, "error: Your local changes to the following files would be overwritten by merge:\n",
       "Pull: uncommitted changes are in the way", "Git will not overwrite your uncommitted changes."},
      {RemoteKind::Fetch, "fatal: could not read Username for 'https://example.com': terminal prompts disabled\n",
       "Fetch failed: Git could not sign in", "Git could not get a credential for the remote. Lorvandel never"},
      {RemoteKind::Fetch, "fatal: unable to access 'https://x/': Could not resolve host: x\n",
       "Fetch failed: the remote could not be reached", "You may be offline"},
      {RemoteKind::ForcePush, "fatal: something new\n", "Force push failed", "Git's answer is below."},
  };
  for (const Case& c : cases) {
    FailureDetails d = failure_details(c.kind, push_failure(c.stderr_text));
    EXPECT_EQ(d.title, c.title) << c.stderr_text;
    // rfind with start position 0 can match at the very beginning alone: it gives 0 when the
    // message starts with the text and npos otherwise, without searching further in.
    EXPECT_EQ(d.message.rfind(c.message_start, 0), 0u) << d.message;
    // The details are the error output unchanged, its final newline included, unlike
    // add_remote_details, which trims.
    EXPECT_EQ(d.details, c.stderr_text) << "git's answer is the details";
  }

  // A git that did not start has left no error output, so the details fall back to the error's own
  // message().
  FailureDetails missing = failure_details(
      RemoteKind::Pull, OperationError::NotStarted{"git pull", nullptr, zorv_base::error_text("no git")});
  EXPECT_EQ(missing.title, "Pull failed");
  EXPECT_EQ(missing.message, "Git could not be started. Is it installed?");
  EXPECT_EQ(missing.details, OperationError(OperationError::NotStarted{"git pull", nullptr,
                                                                       zorv_base::error_text("no git")})
                                 .message());
  FailureDetails nothing = failure_details(RemoteKind::Push, OperationError::NoResult{});
  EXPECT_EQ(nothing.title, "Push failed");
  EXPECT_EQ(nothing.message, "The operation ended without a result.");
  EXPECT_EQ(conflicts_text(RemoteKind::Pull), "Pull stopped on conflicts: resolve them, then press Continue");
}

TEST(RemoteTexts, SuccessTextsPreferGitsUpToDateAnswers) {
  // Both answers sit in one output so that each kind has to pick its own: Pull takes the one from
  // stdout, Push and ForcePush the one from stderr. The pull text is shown without git's final
  // full stop and newline.
  OperationOutput up_to_date;
  up_to_date.stdout_text = "Already up to date.\n";
  up_to_date.stderr_text = "Everything up-to-date\n";
  OperationOutput plain;
  EXPECT_EQ(success_text(RemoteKind::Pull, up_to_date, "Pulled origin/main"), "Already up to date");
  EXPECT_EQ(success_text(RemoteKind::Pull, plain, "Pulled origin/main"), "Pulled origin/main");
  EXPECT_EQ(success_text(RemoteKind::Push, up_to_date, "Pushed 2 commits to origin"), "Everything up-to-date");
  EXPECT_EQ(success_text(RemoteKind::ForcePush, up_to_date, "Force pushed main to origin"), "Everything up-to-date");
  // Fetch has no "up to date" answer of its own, so its label stands even though both texts are
  // present.
  EXPECT_EQ(success_text(RemoteKind::Fetch, up_to_date, "Fetched"), "Fetched");
}

TEST(RemoteTexts, ProgressShowsThePhaseWithACappedPercentageOrItsCount) {
  // Makes a progress value in a fixed phase; a total of nullopt means that the end is unknown, and
  // the bare count is shown instead of a percentage.
  auto phase = [](uint64_t done, std::optional<uint64_t> total) {
    Phase p;
    p.phase = "Receiving objects";
    p.current = done;
    p.total = total;
    return OperationProgress::of(p);
  };
  EXPECT_EQ(progress_text("Fetching…", phase(5, 10)), "Fetching… Receiving objects 50%");
  // A total of 0 must not reach the division; it counts as finished.
  EXPECT_EQ(progress_text("Fetching…", phase(7, 0)), "Fetching… Receiving objects 100%");
  EXPECT_EQ(progress_text("Fetching…", phase(12, 10)), "Fetching… Receiving objects 100%");
  // Guards the arithmetic as well as the cap: in 64 bits UINT64_MAX * 100 wraps to 2^64 - 100, and
  // dividing that by 2^64 - 2 would show 0%.
  EXPECT_EQ(progress_text("Fetching…", phase(UINT64_MAX, UINT64_MAX - 1)), "Fetching… Receiving objects 100%");
  EXPECT_EQ(progress_text("Fetching…", phase(42, std::nullopt)), "Fetching… Receiving objects 42");
  // The wait replaces the label, so "Pulling…" does not appear in it.
  EXPECT_EQ(progress_text("Pulling…", OperationProgress::of(OperationProgress::Kind::WaitingForLock)),
            "Waiting for another Git process…");
  EXPECT_EQ(progress_text("Pulling…", OperationProgress::of(OperationProgress::Kind::Running)), "Pulling…");
}

TEST(RemoteTexts, AnswerLinesKeepTheLastVisibleStateOfEachLineAndTheLastTwelve) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> lines;
  };
  // Of the 20 lines the loop keeps 9 to 20, which are 12; with the "…" in front the expected
  // answer has 13 entries.
  std::string twenty;
  std::vector<std::string> last_twelve = {"…"};
  for (int i = 1; i <= 20; ++i) {
    twenty += "line " + std::to_string(i) + "\n";
    if (i > 8) last_twelve.push_back("line " + std::to_string(i));
  }
  // Within a line, the last piece between carriage returns that is not blank wins: "Counting:
  // 100%\r   \r" splits into the count, three spaces and an empty piece, so the count stays. The
  // same rule turns "a\r\n" into "a". Blankness is judged on trimmed text, but the kept piece
  // holds on to its spaces. Text with nothing visible gives an empty list, and exactly twelve
  // lines get no "…" entry.
  const Case cases[] = {
      {"crlf and blank lines", "a\r\n\n   \nb\n", {"a", "b"}},
      {"progress rewrites", "Receiving objects:  50% (1/2)\rReceiving objects: 100% (2/2), done.\n",
       {"Receiving objects: 100% (2/2), done."}},
      {"trailing return and spaces", "Counting: 100%\r   \r", {"Counting: 100%"}},
      {"the kept piece is not trimmed", "  indented  \n", {"  indented  "}},
      {"nothing visible", " \r\n\r\r\n", {}},
      {"twenty lines", twenty, last_twelve},
      {"exactly twelve", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_lines(c.text), c.lines) << c.name;
}

TEST(RemoteTexts, PushLabelsCountTheCommitsAheadOnlyForAPlainPushWithUpstream) {
  // The third field is the upstream; `fresh` has none, as a branch that has not been pushed yet.
  PushTarget tracked{"main", "origin", "origin/main"};
  PushTarget fresh{"topic", "backup", std::nullopt};
  struct Case {
    PushTarget target;
    bool force;
    uint32_t ahead;
    std::string progress;
    std::string success;
  };
  // The count is used when it says something true about this push: 3 gives "3 commits", 1 the
  // singular, and 0 falls back to the branch name. Without an upstream the 4 has nothing to be
  // measured against, and a force push replaces the remote branch instead of adding commits to it,
  // so both name the branch too.
  const Case cases[] = {
      {tracked, false, 3, "Pushing main to origin…", "Pushed 3 commits to origin"},
      {tracked, false, 1, "Pushing main to origin…", "Pushed 1 commit to origin"},
      {tracked, false, 0, "Pushing main to origin…", "Pushed main to origin"},
      {fresh, false, 4, "Pushing topic to backup…", "Pushed topic to backup"},
      {tracked, true, 3, "Force pushing main to origin…", "Force pushed main to origin"},
  };
  for (const Case& c : cases) {
    OperationLabels labels = push_labels(c.target, c.force, c.ahead);
    EXPECT_EQ(labels.progress, c.progress);
    EXPECT_EQ(labels.success, c.success);
  }
}

TEST(RemoteTexts, TheForcePushConfirmationNamesWhatIsLostRightBeforeTheLease) {
  PushTarget tracked{"main", "origin", "origin/main"};
  // The sentence is either empty or ends in a space, so force_push_texts can put it in front of
  // its last sentence without deciding about separators.
  EXPECT_EQ(loss_sentence(tracked, 0), "");
  EXPECT_EQ(loss_sentence(tracked, 1), "origin/main has 1 commit that main does not. It will be lost. ");
  EXPECT_EQ(loss_sentence(tracked, 4), "origin/main has 4 commits that main does not. They will be lost. ");
  // With no upstream there is no branch to name as losing commits, so the count of 4 is ignored.
  EXPECT_EQ(loss_sentence(PushTarget{"main", "origin", std::nullopt}, 4), "");

  SheetTexts one = force_push_texts(tracked, 1);
  EXPECT_EQ(one.title, "Force push main to origin?");
  EXPECT_EQ(one.message,
            "This replaces main on origin with your local main. origin/main has 1 commit that main does not. It will "
            "be lost. Git is asked with --force-with-lease, so it refuses if origin has moved since your last fetch.");
  // The 9 is dropped for lack of an upstream, and the sentences around the gap must still be
  // joined by one space.
  SheetTexts none = force_push_texts(PushTarget{"topic", "origin", std::nullopt}, 9);
  EXPECT_EQ(none.message,
            "This replaces topic on origin with your local topic. Git is asked with --force-with-lease, so it refuses "
            "if origin has moved since your last fetch.");

  SheetTexts upstream = set_upstream_texts(PushTarget{"topic", "origin", std::nullopt});
  EXPECT_EQ(upstream.title, "Push topic to origin?");
  EXPECT_EQ(upstream.message,
            "topic has no upstream branch yet. Pushing it creates topic on origin and sets that as its upstream.");
}

TEST(RemoteTexts, APushTargetThatCannotBePushedIsExplainedUnlessARemoteIsMissing) {
  // The details hold the error's own text, while the message adds the advice to check out a
  // branch.
  auto detached = push_target_failure(RemoteKind::ForcePush, PushTargetError(PushTargetErrorCases::Detached{}));
  ASSERT_TRUE(detached);
  EXPECT_EQ(detached->title, "Force push: no branch is checked out");
  EXPECT_EQ(detached->message, "HEAD is detached, so there is no branch to push. Check out a branch first.");
  EXPECT_EQ(detached->details, "HEAD is detached, so there is no branch to push");
  EXPECT_FALSE(push_target_failure(RemoteKind::Push, PushTargetError(PushTargetErrorCases::NoRemote{})));
  // A repository that cannot be read gets the general failure title, since the fault does not lie
  // in the choice of a branch or remote.
  auto unreadable = push_target_failure(
      RemoteKind::Push, PushTargetError(PushTargetErrorCases::Git{zorv_git::GitError(zorv_git::GitError::Open{"/x", zorv_base::error_text("gone")})}));
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(unreadable->title, "Push failed");
  EXPECT_EQ(unreadable->message, "The repository could not be read.");
}

TEST(RemoteTexts, TheAddRemoteButtonNeedsANameAndAnAddressBeyondWhiteSpace) {
  struct Case {
    std::string name;
    std::string url;
    bool ready;
  };
  // White space alone counts as empty for both fields, tabs included. Spaces around a real address
  // do not block the button; the answer is just a bool, so it hands back no trimmed address.
  const Case cases[] = {
      {"origin", "", false},     {"origin", "   ", false},  {"", "file:///x", false},
      {" \t", "file:///x", false}, {"origin", " file:///x ", true},
  };
  for (const Case& c : cases) EXPECT_EQ(add_remote_ready(c.name, c.url), c.ready) << c.name << "|" << c.url;
  EXPECT_EQ(add_remote_details(push_failure("error: remote origin already exists.\n\n")),
            "error: remote origin already exists.");
  // This error output trims to nothing, which would leave the sheet without an explanation, so the
  // error's message() is used.
  EXPECT_EQ(add_remote_details(push_failure("  \n")), OperationError(push_failure("  \n")).message());
}

TEST(RemoteTexts, TheBarTurnsTheRunningButtonIntoCancelAndDisablesTheOthers) {
  // Ahead 5, behind 2: the different values show which count lands on which button, 5 on Push and
  // 2 on Pull.
  BranchCounts counts{5, 2};
  struct Case {
    std::optional<RemoteKind> running;
    std::array<bool, 3> cancel;
    std::array<bool, 3> enabled;
    std::array<uint32_t, 3> shown;
  };
  // The running button stays enabled, because it is the way to cancel, and it drops its count; the
  // other two are disabled but keep theirs. While a pull runs, the counts are therefore 0, 0, 5. A
  // force push has no button of its own and takes over the Push button, so its row equals the one
  // for Push.
  const Case cases[] = {
      {std::nullopt, {false, false, false}, {true, true, true}, {0, 2, 5}},
      {RemoteKind::Fetch, {true, false, false}, {true, false, false}, {0, 2, 5}},
      {RemoteKind::Pull, {false, true, false}, {false, true, false}, {0, 0, 5}},
      {RemoteKind::Push, {false, false, true}, {false, false, true}, {0, 2, 0}},
      {RemoteKind::ForcePush, {false, false, true}, {false, false, true}, {0, 2, 0}},
  };
  for (const Case& c : cases) {
    auto buttons = bar_buttons(c.running, counts);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(buttons[i].cancel, c.cancel[i]) << i;
      EXPECT_EQ(buttons[i].enabled, c.enabled[i]) << i;
      EXPECT_EQ(buttons[i].count, c.shown[i]) << i;
      const std::array<std::string_view, 3> labels = {"Fetch", "Pull", "Push"};
      EXPECT_EQ(buttons[i].label, c.cancel[i] ? "Cancel" : labels[i]);
    }
  }
  // A large count is passed on whole; any shortening is left to whoever draws the button.
  EXPECT_EQ(bar_buttons(std::nullopt, {12345, 0})[2].count, 12345u);
}

TEST(RemoteTexts, CountsAndPullLabelComeFromTheCheckedOutBranch) {
  zorv_git::refs_view::RefsSnapshot refs;
  // Listed before the checked-out branch and given counts of 9 and 9, so that code which takes the
  // first entry instead of the one with is_head fails.
  zorv_git::refs_view::BranchEntry other;
  other.name = "other";
  other.upstream = "origin/other";
  other.ahead_behind = zorv_git::refs_view::AheadBehind{9, 9};
  zorv_git::refs_view::BranchEntry main;
  main.name = "main";
  main.is_head = true;
  refs.branches = {other, main};
  EXPECT_EQ(branch_counts(&refs).ahead, 0u) << "no upstream";
  EXPECT_EQ(pull_success_label(&refs), "Pulled");
  // Changed inside the vector, because refs.branches holds copies and a later change to `main`
  // would not reach it. The upstream is now known but its counts are not: the label can already
  // name it while the counts stay zero.
  refs.branches[1].upstream = "origin/main";
  EXPECT_EQ(branch_counts(&refs).behind, 0u) << "counts not known";
  EXPECT_EQ(pull_success_label(&refs), "Pulled origin/main");
  refs.branches[1].ahead_behind = zorv_git::refs_view::AheadBehind{5, 2};
  EXPECT_EQ(branch_counts(&refs).ahead, 5u);
  EXPECT_EQ(branch_counts(&refs).behind, 2u);
  // No snapshot at all is valid input and reads like a branch without an upstream.
  EXPECT_EQ(branch_counts(nullptr).ahead, 0u);
  EXPECT_EQ(pull_success_label(nullptr), "Pulled");
}

}  // namespace
}  // namespace zorv_app::remotes
