/*
 * Checks the wording of outcome.h through two tables. The first feeds word_outcome hand-made
 * results, built by done, failed and git_failure, together with the state left afterwards, and
 * compares whole reports, so text, details and event are all covered. The second goes through the
 * branches of the hard reset question. No git process runs; the output texts are written into the
 * cases.
 */
#include "zorv_app/integrate/outcome.h"

#include <gtest/gtest.h>

namespace zorv_app::integrate {
namespace {

using zorv_git::operation::OperationError;
using zorv_git::operation::OperationHandle;
using zorv_git::operation::OperationOutput;
using Kind = OutcomeReport::Kind;
using Event = OutcomeReport::Event;

OperationHandle::Result done(std::string out, std::string err = {}) {
  auto output = std::make_shared<OperationOutput>();
  output->stdout_text = std::move(out);
  output->stderr_text = std::move(err);
  return output;
}
// The error side of a result holds a shared pointer to a constant error, so the error is wrapped
// here once for all cases.
OperationHandle::Result failed(OperationError error) {
  return std::unexpected(std::make_shared<const OperationError>(std::move(error)));
}
// For a Git error word_outcome reads stderr_text alone; the other values just fill the struct.
OperationError git_failure(std::string stderr_text) {
  return OperationError(OperationError::Git{"git merge", std::move(stderr_text), nullptr, 1});
}

TEST(IntegrateOutcome, WordsEveryEnding) {
  // The states a run can leave behind. Whether one means a stop depends on the case's `stops` flag
  // as well, as the reset case with `merging` shows.
  const InProgressState nothing;
  const InProgressState picking{InProgressOperation::CherryPick, std::nullopt};
  const InProgressState rebasing{InProgressOperation::Rebase, zorv_git::operation::integrate::RebaseProgress{2, 3}};
  const InProgressState merging{InProgressOperation::Merge, std::nullopt};
  struct Case {
    const char* what;
    OperationHandle::Result result;
    bool stops;
    InProgressState after;
    OutcomeReport expected;
  };
  // Several cases pin the order of the checks. The cancelled one leaves a cherry-pick in progress
  // and still expects Clear, and the edit stop is a success although an operation is in progress.
  // " \n\t\n" is empty once trimmed, so it expects no details instead of an empty string.
  const std::vector<Case> cases = {
      {"success", done("Merge made by the 'ort' strategy.\n"), true, nothing,
       {Kind::Succeed, "Merged feature into main", std::nullopt, Event::Succeeded}},
      {"a merge with nothing to do", done("Already up to date.\n"), true, nothing,
       {Kind::Succeed, "Already up to date", std::nullopt, Event::Succeeded}},
      {"a rebase with nothing to do", done("Current branch main is up to date.\n"), true, nothing,
       {Kind::Succeed, "Already up to date", std::nullopt, Event::Succeeded}},
      {"stopped at an edit", done(""), true, rebasing,
       {Kind::Succeed,
        "The rebase stopped at a commit to edit: change and stage what you want in it, then press Continue",
        std::nullopt, Event::Succeeded}},
      {"a reset that leaves an earlier merge in progress", done(""), false, merging,
       {Kind::Succeed, "Merged feature into main", std::nullopt, Event::Succeeded}},
      {"stopped on conflicts", failed(git_failure("CONFLICT (content)\n")), true, picking,
       {Kind::Fail, "Cherry-pick 1234567 stopped on conflicts: resolve them, then press Continue", std::nullopt,
        Event::StoppedOnConflicts}},
      {"cancelled", failed(OperationError(OperationError::Cancelled{})), true, picking,
       {Kind::Clear, "", std::nullopt, Event::None}},
      {"git failed", failed(git_failure("  error: bad\n\tmore  \n")), true, nothing,
       {Kind::FailWithDetails, "Cherry-pick 1234567 failed", "error: bad\n    more", Event::None}},
      {"git failed saying nothing", failed(git_failure(" \n\t\n")), false, nothing,
       {Kind::FailWithDetails, "Cherry-pick 1234567 failed", std::nullopt, Event::None}},
      {"no result", failed(OperationError(OperationError::NoResult{})), false, nothing,
       {Kind::FailWithDetails, "Cherry-pick 1234567 failed", "the operation ended without a result", Event::None}},
  };
  for (const Case& c : cases) {
    // The failure texts begin with the label and the success texts do not use it. Successes
    // therefore get a label that differs from done_text, and a mix-up of the two would show.
    const std::string label = c.expected.kind == Kind::Succeed ? "Merge feature" : "Cherry-pick 1234567";
    EXPECT_EQ(word_outcome(c.result, label, "Merged feature into main", c.stops, c.after), c.expected) << c.what;
  }
}

TEST(IntegrateOutcome, TheHardResetQuestionCountsWhatIsLost) {
  const Oid commit = Oid::from_hex("1234567890abcdef1234567890abcdef12345678").value();
  struct Case {
    std::optional<uint64_t> lost;
    uint64_t changes;
    std::string message;
  };
  // Between them the rows cover an unknown count, zero, one and several lost commits, and zero,
  // one and several changes, so singular and plural are both read in each sentence.
  const std::vector<Case> cases = {
      {2, 1,
       "2 commits will no longer be on main; those no other branch has are left to the reflog. 1 uncommitted change "
       "to a tracked file is discarded for good. (git reset --hard 1234567)"},
      {1, 0,
       "1 commit will no longer be on main; unless another branch has it, only the reflog does. There are no "
       "uncommitted changes to tracked files. (git reset --hard 1234567)"},
      {0, 3,
       "No commit leaves main. 3 uncommitted changes to tracked files are discarded for good. (git reset --hard "
       "1234567)"},
      {std::nullopt, 0,
       "Commits after 1234567 will no longer be on main. There are no uncommitted changes to tracked files. (git "
       "reset --hard 1234567)"},
  };
  for (const Case& c : cases) {
    HardResetQuestion q = hard_reset_question("main", commit, c.lost, c.changes);
    EXPECT_EQ(q.title, "Hard reset main to 1234567?");
    EXPECT_EQ(q.message, c.message);
  }
}

}  // namespace
}  // namespace zorv_app::integrate
