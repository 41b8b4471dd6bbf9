#pragma once

// The builders that bring commits from one line of history into another: merge,
// fast-forward, rebase, cherry-pick, revert and reset.

#include <string>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/operation/integrate/integrate_target.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation::integrate {

// "Merge {} into {}": checks the branch out first.
OperationRequest merge_into(const IntegrateTarget& target, const std::string& branch);
// "Merge {}" into HEAD, with a merge commit even when a fast-forward would do when asked.
OperationRequest merge(const IntegrateTarget& target, bool no_fast_forward);
// "Fast-forward to {}": HEAD only moves forward.
OperationRequest fast_forward_to(const IntegrateTarget& target);
// "Fast-forward {} to {}" of a branch that is not checked out, by a fetch from the repository
// itself (which refuses anything but a fast-forward).
OperationRequest fast_forward_branch(const IntegrateTarget& target, const std::string& branch);
// "Rebase onto {}" of HEAD.
OperationRequest rebase_onto(const IntegrateTarget& target);
// "Rebase {} onto {}" of another branch.
OperationRequest rebase_branch_onto(const std::string& branch, const IntegrateTarget& target);
// "Cherry-pick {}" of the commits, in the given order.
OperationRequest cherry_pick(const std::vector<Oid>& commits);
// "Revert {}" of the commits, in the given order, with git's messages.
OperationRequest revert(const std::vector<Oid>& commits);
// "Reset ({}) to {}".
OperationRequest reset(const Oid& commit, UndoKind::ResetMode mode);

// The commits part of the cherry-pick and revert labels: one commit's first 7 digits, else
// "{} commits".
std::string commits_label(const std::vector<Oid>& commits);

}  // namespace zorv_git::operation::integrate
