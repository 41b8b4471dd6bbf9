/*
 * Turns each integrate request into a Route, a plain value that tells the caller what to do next.
 * route() first drops everything while an operation runs, then lets Router pick an overload by
 * request type. Most overloads pair a git request with its success text and a flag for whether it
 * can stop halfway. A hard reset, an interactive rebase and a typed message become routes that
 * need a further step first, while abort and skip become questions. The text helpers give these
 * routes, and the progress and busy lines, their wording.
 */
#include "zorv_app/integrate/requests.h"

#include <fmt/format.h>

#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/integrate/integrate.h"

namespace zorv_app::integrate {

namespace git = zorv_git::operation::integrate;

// An unborn branch already has a name though it has no commit, so it counts as a branch here. Any
// other head gives the literal "HEAD", which ends up in texts such as "Merged origin/main into
// HEAD".
std::string current_branch_name(const HeadState& head) {
  if (head.kind == HeadState::Kind::Branch || head.kind == HeadState::Kind::Unborn) return head.name;
  return "HEAD";
}

// The word is also pasted into command hints such as "git {0} --abort", so it has to be the git
// subcommand. The git:: qualifier is needed below: without it the function would call itself.
std::string_view operation_word(InProgressOperation operation) {
  if (operation == InProgressOperation::ApplyPatches) return "am";
  return git::operation_word(operation);
}

std::optional<std::string> busy_reason(bool running, std::optional<InProgressOperation> in_progress) {
  if (in_progress) return fmt::format("A {} is in progress", operation_word(*in_progress));
  if (running) return "Another operation is running";
  return std::nullopt;
}

std::string commits_text(const std::vector<Oid>& commits) {
  // front() is reached only with exactly one commit; an empty list takes the count form and reads
  // "0 commits".
  if (commits.size() == 1) return commits.front().short_hex();
  return fmt::format("{} commits", commits.size());
}

std::string_view mode_word(ResetMode mode) {
  switch (mode) {
    case ResetMode::Soft:
      return "soft";
    case ResetMode::Mixed:
      return "mixed";
    case ResetMode::Hard:
      // Hard shares the return after the switch, so the function has a value on every path; a mode
      // without its own case would read "hard" too.
      break;
  }
  return "hard";
}

PendingRun reset_run(const Oid& commit, ResetMode mode, const std::string& branch) {
  return {git::reset(commit, mode), fmt::format("Reset {} to {} ({})", branch, commit.short_hex(), mode_word(mode)),
          false};
}

namespace {

// Holds the state by reference, so it must not outlive the RouteState; route() uses it for a
// single visit. std::visit needs an overload for each alternative, so a new request type does not
// compile until it is handled here.
struct Router {
  const RouteState& state;
  std::string branch;

  Route operator()(const requests::Merge& r) const {
    return routes::Submit{{git::merge(r.target, r.no_fast_forward),
                           fmt::format("Merged {} into {}", r.target.label(), branch), true}};
  }
  Route operator()(const requests::CherryPick& r) const {
    return routes::Submit{
        {git::cherry_pick(r.commits), fmt::format("Cherry-picked {} onto {}", commits_text(r.commits), branch), true}};
  }
  Route operator()(const requests::Revert& r) const {
    return routes::Submit{{git::revert(r.commits), fmt::format("Reverted {}", commits_text(r.commits)), true}};
  }
  Route operator()(const requests::Reset& r) const {
    // The route carries only the commit, so whoever submits the reset after the question builds
    // the run with reset_run() and supplies the mode and branch again.
    if (r.mode == ResetMode::Hard) return routes::CheckHardReset{r.commit};
    return routes::Submit{reset_run(r.commit, r.mode, branch)};
  }
  Route operator()(const requests::MergeInto& r) const {
    return routes::Submit{{git::merge_into(r.target, r.branch),
                           fmt::format("Merged {} into {}", r.target.label(), r.branch), true}};
  }
  Route operator()(const requests::FastForward& r) const {
    // Only the checked-out branch moves by a merge; any other moves without a checkout.
    const bool checked_out = state.head.kind == HeadState::Kind::Branch && state.head.name == r.branch;
    // A detached or unborn head never counts as checked out, even when the names match. A
    // fast-forward either moves the branch or fails, so it leaves nothing in progress.
    return routes::Submit{{checked_out ? git::fast_forward_to(r.target) : git::fast_forward_branch(r.target, r.branch),
                           fmt::format("Fast-forwarded {} to {}", r.branch, r.target.label()), false}};
  }
  Route operator()(const requests::RebaseOnto& r) const {
    return routes::Submit{
        {git::rebase_onto(r.target), fmt::format("Rebased {} onto {}", branch, r.target.label()), true}};
  }
  Route operator()(const requests::RebaseBranchOnto& r) const {
    return routes::Submit{{git::rebase_branch_onto(r.branch, r.target),
                           fmt::format("Rebased {} onto {}", r.branch, r.target.label()), true}};
  }
  Route operator()(const requests::InteractiveRebase& r) const { return routes::LoadRebasePlan{r.target}; }
  Route operator()(const requests::Abort&) const {
    if (!state.in_progress) return routes::Drop{};
    const InProgressOperation op = *state.in_progress;
    const std::string_view word = operation_word(op);
    // A bisect is worded apart because it ends with "git bisect reset" and not with an --abort
    // option.
    std::string message =
        op == InProgressOperation::Bisect
            ? std::string("The bisect ends and what was checked out before it is checked out again (git bisect reset).")
            : fmt::format("The branch and the files go back to where they were before the {0}. Conflicts resolved so "
                          "far are lost (git {0} --abort).",
                          word);
    return routes::Ask{fmt::format("Abort the {}?", word), std::move(message), fmt::format("Abort {}", word),
                       {git::abort(op), fmt::format("Aborted the {}", word), false}};
  }
  Route operator()(const requests::Skip&) const {
    if (!state.in_progress) return routes::Drop{};
    // Not every operation can skip: a merge or a bisect yields no request. That is checked before
    // the question is built, so the sheet cannot offer a skip that has no command.
    auto request = git::skip(*state.in_progress);
    if (!request) return routes::Drop{};
    const std::string_view word = operation_word(*state.in_progress);
    return routes::Ask{"Skip this commit?",
                       fmt::format("The commit the {0} stopped at is left out, and what was resolved of its conflicts "
                                   "is lost. The {0} goes on with the next commit (git {0} --skip).",
                                   word),
                       "Skip commit",
                       {std::move(*request), fmt::format("Skipped a commit of the {}", word), true}};
  }
  Route operator()(const requests::Continue& r) const {
    if (!state.in_progress) return routes::Drop{};
    const InProgressOperation op = *state.in_progress;
    // A typed message has to be written before git can continue, so no request is built yet; the
    // operation travels along with the text.
    if (r.message) return routes::WriteMessage{op, *r.message};
    auto request = git::continue_operation(op);
    if (!request) return routes::Drop{};
    // A continued merge only has its one commit left to make, while a rebase or cherry-pick may
    // stop again at a later commit.
    return routes::Submit{{std::move(*request), fmt::format("Continued the {}", operation_word(op)),
                           op != InProgressOperation::Merge}};
  }
};

}  // namespace

Route route(const IntegrateRequest& request, const RouteState& state) {
  // This comes before the visit so that requests that would only ask or read are dropped as well.
  // An operation in progress is no reason to drop here, since abort, skip and continue depend on
  // it.
  if (state.running) return routes::Drop{};
  return std::visit(Router{state, current_branch_name(state.head)}, request);
}

std::string progress_text(const std::string& label, const OperationProgress& progress) {
  if (progress.kind == OperationProgress::Kind::WaitingForLock) return "Waiting for another Git process…";
  if (progress.kind == OperationProgress::Kind::Phase && progress.phase.total) {
    // current * 100 can exceed 64 bits, so the product is taken in 128. __extension__ keeps
    // pedantic builds from warning about the non-standard type.
    __extension__ using Wide = unsigned __int128;
    const uint64_t total = *progress.phase.total;
    // A total of zero counts as done, which also avoids dividing by zero. Otherwise the division
    // rounds down: 1 of 3 gives 33.
    const Wide percent = total == 0 ? 100 : static_cast<Wide>(progress.phase.current) * 100 / total;
    // The count can run past its total: 7 of 3 gives 233 and is shown as 100. After this cap the
    // cast to 64 bits loses nothing.
    return fmt::format("{}… {}%", label, percent > 99 ? uint64_t{100} : static_cast<uint64_t>(percent));
  }
  return label + "…";
}

}  // namespace zorv_app::integrate
