/*
 * Checks route() and the text helpers as plain functions: a request and a state go in, and the
 * returned Route is compared as data, down to the git arguments it would run. The route tests are
 * split by outcome: submitted at once, asked about first, and either dropped or preceded by a read
 * or write. Most of them are tables whose rows give the input and the expected texts, steps and
 * flag. The last test covers the busy, branch name and progress texts.
 */
#include "zorv_app/integrate/requests.h"

#include <gtest/gtest.h>

namespace zorv_app::integrate {
namespace {

using namespace requests;
using Steps = std::vector<std::vector<std::string>>;

// The expected texts below rely on the short form of this id being its first seven digits,
// 1234567. value() throws if the hex text does not parse.
const Oid kCommit = Oid::from_hex("1234567890abcdef1234567890abcdef12345678").value();
const Oid kOther = Oid::from_hex("abcdef1234567890abcdef1234567890abcdef12").value();

// The defaults describe an idle repository, with nothing running and nothing in progress, so a row
// names only what differs from that.
RouteState on(HeadState head, bool running = false, std::optional<InProgressOperation> op = std::nullopt) {
  return RouteState{std::move(head), running, op};
}
const RouteState kOnMain = on(HeadState::branch("main"));
// This constant uses kOther, so it has to stay below it: globals in one source file are
// initialized in the order they are written.
const RouteState kDetached = on(HeadState::detached(kOther));
const RouteState kUnborn = on(HeadState::unborn("fresh"));

// Keeps the arguments of every step in order, so a missing, extra or swapped step fails the
// comparison just as a wrong argument does.
Steps steps_of(const OperationRequest& request) {
  Steps out;
  for (const auto& step : request.steps) out.push_back(step.args);
  return out;
}

TEST(IntegrateRoute, SubmitsAtOnceWithTheDoneTextOfTheBranchItRunsOn) {
  // The fields from label to stops are the expected results; what only names the row in a failure
  // message.
  struct Case {
    const char* what;
    IntegrateRequest request;
    RouteState state;
    std::string label;
    Steps steps;
    std::string done;
    bool stops;
  };
  const auto feature = IntegrateTarget::branch("feature");
  const auto remote = IntegrateTarget::remote_branch("origin/main");
  // The heads vary because they change the outcome. Fast-forwarding main to feature is a merge
  // with --ff-only while main is checked out, but a fetch into refs/heads/main while detached. The
  // unborn branch "fresh" takes the fetch too, although its name matches, because its head kind is
  // not Branch. Merging into release needs two steps, the checkout first, and its done text names
  // release and not the current main.
  const std::vector<Case> cases = {
      {"merge", Merge{feature, false}, kOnMain, "Merge feature",
       {{"merge", "--progress", "--", "feature"}}, "Merged feature into main", true},
      {"merge without fast-forward, detached", Merge{remote, true}, kDetached, "Merge origin/main",
       {{"merge", "--progress", "--no-ff", "--", "origin/main"}}, "Merged origin/main into HEAD", true},
      {"one commit by its short id", CherryPick{{kCommit}}, kOnMain, "Cherry-pick 1234567",
       {{"cherry-pick", kCommit.hex()}}, "Cherry-picked 1234567 onto main", true},
      {"several commits by their count", CherryPick{{kCommit, kOther}}, kDetached, "Cherry-pick 2 commits",
       {{"cherry-pick", kCommit.hex(), kOther.hex()}}, "Cherry-picked 2 commits onto HEAD", true},
      {"revert", Revert{{kCommit}}, kUnborn, "Revert 1234567",
       {{"revert", "--no-edit", kCommit.hex()}}, "Reverted 1234567", true},
      {"soft reset", Reset{kCommit, ResetMode::Soft}, kOnMain, "Reset (soft) to 1234567",
       {{"reset", "--soft", kCommit.hex(), "--"}}, "Reset main to 1234567 (soft)", false},
      {"mixed reset on an unborn branch", Reset{kCommit, ResetMode::Mixed}, kUnborn, "Reset (mixed) to 1234567",
       {{"reset", "--mixed", kCommit.hex(), "--"}}, "Reset fresh to 1234567 (mixed)", false},
      {"merge into another branch", MergeInto{feature, "release"}, kOnMain, "Merge feature into release",
       {{"checkout", "release", "--"}, {"merge", "--progress", "--", "feature"}}, "Merged feature into release", true},
      {"fast-forward of the checked-out branch", FastForward{feature, "main"}, kOnMain, "Fast-forward to feature",
       {{"merge", "--ff-only", "--progress", "--", "feature"}}, "Fast-forwarded main to feature", false},
      {"fast-forward of another branch", FastForward{remote, "release"}, kOnMain, "Fast-forward release to origin/main",
       {{"fetch", ".", "refs/remotes/origin/main:refs/heads/release"}}, "Fast-forwarded release to origin/main", false},
      {"fast-forward while detached", FastForward{feature, "main"}, kDetached, "Fast-forward main to feature",
       {{"fetch", ".", "refs/heads/feature:refs/heads/main"}}, "Fast-forwarded main to feature", false},
      {"fast-forward of an unborn branch's name", FastForward{feature, "fresh"}, kUnborn,
       "Fast-forward fresh to feature", {{"fetch", ".", "refs/heads/feature:refs/heads/fresh"}},
       "Fast-forwarded fresh to feature", false},
      {"rebase", RebaseOnto{feature}, kOnMain, "Rebase onto feature", {{"rebase", "--", "feature"}},
       "Rebased main onto feature", true},
      {"rebase of another branch", RebaseBranchOnto{feature, "topic"}, kDetached, "Rebase topic onto feature",
       {{"rebase", "--", "feature", "topic"}}, "Rebased topic onto feature", true},
      {"continue a rebase", Continue{}, on(HeadState::detached(kOther), false, InProgressOperation::Rebase),
       "Continue rebase", {{"rebase", "--continue"}}, "Continued the rebase", true},
      {"continue a merge", Continue{}, on(HeadState::branch("main"), false, InProgressOperation::Merge),
       "Continue merge", {{"merge", "--continue"}}, "Continued the merge", false},
  };
  for (const Case& c : cases) {
    // The route needs a name of its own because get_if returns a pointer into it, which the checks
    // below read through.
    Route routed = route(c.request, c.state);
    auto* submit = std::get_if<routes::Submit>(&routed);
    // ASSERT ends the test at a wrong route, before the null pointer would be read. The checks
    // after it use EXPECT, so one row can report several differences.
    ASSERT_NE(submit, nullptr) << c.what;
    EXPECT_EQ(submit->run.request.label, c.label) << c.what;
    EXPECT_EQ(steps_of(submit->run.request), c.steps) << c.what;
    EXPECT_EQ(submit->run.done_text, c.done) << c.what;
    EXPECT_EQ(submit->run.stops_for_conflicts, c.stops) << c.what;
  }
}

// An Ask already holds the run that its confirm button submits, so both the wording of the sheet
// and the command behind it are checked.
TEST(IntegrateRoute, AsksBeforeAbortAndSkip) {
  struct Case {
    IntegrateRequest request;
    InProgressOperation op;
    std::string title, message, confirm;
    Steps steps;
    std::string done;
    bool stops;
  };
  // The merge row covers the general abort wording and the bisect row its own text and command.
  // Only the skip may stop again, because the next commit can conflict in its turn.
  const std::vector<Case> cases = {
      {Abort{}, InProgressOperation::Merge, "Abort the merge?",
       "The branch and the files go back to where they were before the merge. Conflicts resolved so far are lost (git "
       "merge --abort).",
       "Abort merge", {{"merge", "--abort"}}, "Aborted the merge", false},
      {Abort{}, InProgressOperation::Bisect, "Abort the bisect?",
       "The bisect ends and what was checked out before it is checked out again (git bisect reset).", "Abort bisect",
       {{"bisect", "reset"}}, "Aborted the bisect", false},
      {Skip{}, InProgressOperation::CherryPick, "Skip this commit?",
       "The commit the cherry-pick stopped at is left out, and what was resolved of its conflicts is lost. The "
       "cherry-pick goes on with the next commit (git cherry-pick --skip).",
       "Skip commit", {{"cherry-pick", "--skip"}}, "Skipped a commit of the cherry-pick", true},
  };
  for (const Case& c : cases) {
    // The head can stay the same for all rows, since neither abort nor skip puts the branch name
    // in its texts. Running has to be false, or route() would drop the request before asking.
    Route routed = route(c.request, on(HeadState::branch("main"), false, c.op));
    auto* ask = std::get_if<routes::Ask>(&routed);
    ASSERT_NE(ask, nullptr) << c.title;
    EXPECT_EQ(ask->title, c.title);
    EXPECT_EQ(ask->message, c.message);
    EXPECT_EQ(ask->confirm, c.confirm);
    EXPECT_EQ(steps_of(ask->run.request), c.steps) << c.title;
    EXPECT_EQ(ask->run.done_text, c.done);
    EXPECT_EQ(ask->run.stops_for_conflicts, c.stops) << c.title;
  }
}

// Covers the outcomes that neither submit nor ask: first the drops, then the routes that need a
// read or a write before git can run.
TEST(IntegrateRoute, ReadsFirstOrDropsWhatCannotRunNow) {
  const auto feature = IntegrateTarget::branch("feature");
  // Busy: nothing of any kind, also what would only be asked about.
  for (const IntegrateRequest& request :
       {IntegrateRequest(Merge{feature, false}), IntegrateRequest(Reset{kCommit, ResetMode::Hard}),
        IntegrateRequest(InteractiveRebase{feature}), IntegrateRequest(Abort{}), IntegrateRequest(Continue{"m"})})
    EXPECT_TRUE(std::holds_alternative<routes::Drop>(
        route(request, on(HeadState::branch("main"), true, InProgressOperation::Merge))))
        << request.index();

  // Nothing is running in these rows, so each drop comes from the request's own handler: either no
  // operation is in progress, or the one in progress has no such step.
  struct Dropped {
    const char* what;
    IntegrateRequest request;
    std::optional<InProgressOperation> op;
  };
  // The last row shows that the check for an operation in progress comes before the message is
  // looked at: typed text alone does not lead to WriteMessage.
  for (const Dropped& d : std::vector<Dropped>{{"abort with nothing in progress", Abort{}, std::nullopt},
                                               {"skip with nothing in progress", Skip{}, std::nullopt},
                                               {"skip in a merge", Skip{}, InProgressOperation::Merge},
                                               {"skip in a bisect", Skip{}, InProgressOperation::Bisect},
                                               {"continue a bisect", Continue{}, InProgressOperation::Bisect},
                                               {"a message with nothing in progress", Continue{"msg"}, std::nullopt}})
    EXPECT_TRUE(std::holds_alternative<routes::Drop>(route(d.request, on(HeadState::branch("main"), false, d.op))))
        << d.what;

  Route hard = route(Reset{kCommit, ResetMode::Hard}, kOnMain);
  // ASSERT is used for the kind of route because std::get throws on a variant that holds another
  // alternative.
  ASSERT_TRUE(std::holds_alternative<routes::CheckHardReset>(hard)) << "a hard reset is never submitted at once";
  EXPECT_EQ(std::get<routes::CheckHardReset>(hard).commit, kCommit);
  Route plan = route(InteractiveRebase{IntegrateTarget::commit(kCommit)}, kDetached);
  ASSERT_TRUE(std::holds_alternative<routes::LoadRebasePlan>(plan));
  EXPECT_EQ(std::get<routes::LoadRebasePlan>(plan).target, IntegrateTarget::commit(kCommit));
  // The same request without a message would be submitted directly; with one, the text and the
  // operation are handed on and no git request exists yet.
  Route message = route(Continue{"typed"}, on(HeadState::branch("main"), false, InProgressOperation::CherryPick));
  ASSERT_TRUE(std::holds_alternative<routes::WriteMessage>(message));
  EXPECT_EQ(std::get<routes::WriteMessage>(message).message, "typed");
  EXPECT_EQ(std::get<routes::WriteMessage>(message).operation, InProgressOperation::CherryPick);
}

// The busy texts are checked with both reasons present, with only a running operation and with
// neither, which gives no text at all.
TEST(IntegrateTexts, BusyReasonsBranchNamesAndProgress) {
  EXPECT_EQ(busy_reason(true, InProgressOperation::ApplyPatches), "A am is in progress") << "in progress comes first";
  EXPECT_EQ(busy_reason(true, std::nullopt), "Another operation is running");
  EXPECT_EQ(busy_reason(false, std::nullopt), std::nullopt);
  EXPECT_EQ(current_branch_name(HeadState::unborn("fresh")), "fresh");
  EXPECT_EQ(current_branch_name(HeadState::detached(kCommit)), "HEAD");

  using zorv_git::operation::Phase;
  // Builds a phase with a count and an optional total. The phase's own name never shows up in the
  // expected texts, because progress_text() prints the label it is given instead.
  auto phase = [](uint64_t current, std::optional<uint64_t> total) {
    Phase p;
    p.phase = "Receiving objects";
    p.current = current;
    p.total = total;
    return OperationProgress::of(p);
  };
  // Waiting for the lock replaces the whole text, so the label "Merge x" is left out.
  EXPECT_EQ(progress_text("Merge x", OperationProgress::of(OperationProgress::Kind::WaitingForLock)),
            "Waiting for another Git process…");
  EXPECT_EQ(progress_text("Merge x", OperationProgress::of(OperationProgress::Kind::Running)), "Merge x…");
  // 1 * 100 / 3 is 33 in integer division; the remainder is dropped.
  EXPECT_EQ(progress_text("Merge x", phase(1, 3)), "Merge x… 33%");
  // A zero total reads as complete and is never divided by.
  EXPECT_EQ(progress_text("Merge x", phase(5, 0)), "Merge x… 100%");
  EXPECT_EQ(progress_text("Merge x", phase(7, 3)), "Merge x… 100%") << "never above 100";
  // UINT64_MAX * 100 does not fit in 64 bits, so this fails if the product is taken in that width.
  // In 128 bits the quotient is exactly 100.
  EXPECT_EQ(progress_text("Merge x", phase(UINT64_MAX, UINT64_MAX - 1)), "Merge x… 100%");
  // A count without a total has no percentage, so the text falls back to the plain label.
  EXPECT_EQ(progress_text("Merge x", phase(3, std::nullopt)), "Merge x…");
}

}  // namespace
}  // namespace zorv_app::integrate
