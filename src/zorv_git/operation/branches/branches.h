#pragma once

// The builders of the operations on local branches: create, delete, rename, set or unset the
// upstream, and check out, also "Checkout and update", which brings the branch up to its
// remote branch by fast-forward on the way.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "zorv_git/oid.h"
#include "zorv_git/operation/branches/checkout_target.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/refs_view/head.h"

namespace zorv_git::operation {

// "Create branch {}" at HEAD, or at the commit.
OperationRequest create_branch(const std::string& name, const std::optional<Oid>& commit);
// "Create and checkout branch {}" at HEAD, or at the commit.
OperationRequest create_and_checkout_branch(const std::string& name, const std::optional<Oid>& commit);
// "Delete branch {}": git refuses a branch that is not merged.
OperationRequest delete_branch(const std::string& name);
// "Delete branch {}" whether it is merged or not.
OperationRequest force_delete_branch(const std::string& name);
// "Rename branch {} to {}".
OperationRequest rename_branch(const std::string& old_name, const std::string& new_name);
// "Set upstream of {} to {}/{}".
OperationRequest set_upstream(const std::string& branch, const std::string& remote, const std::string& remote_branch);
// "Unset upstream of {}".
OperationRequest unset_upstream(const std::string& branch);
// "Checkout {}": local changes in the way are carried across.
OperationRequest checkout(const CheckoutTarget& target);
// "Checkout and update {}": the branch is fast-forwarded to the remote branch when it can be,
// and checked out.
OperationRequest checkout_and_update(const std::string& branch, const std::string& remote,
                                     const std::string& remote_branch);

// What "Checkout and update" is about.
struct UpdateTarget {
  std::string branch;       // N
  std::string branch_ref;   // "refs/heads/N"
  std::string remote_ref;   // "refs/remotes/R/RB"
  std::string remote_name;  // "R/RB"
};

// The finish hook of "Checkout and update". Its value carries the automatic-stash outcome and,
// when they could be counted, the commits the branch is ahead of and behind the remote branch.
std::expected<FinishValue, StepFailure> fast_forward_and_checkout(
    const UpdateTarget& target, StepRunner& runner, const std::optional<refs_view::HeadState>& head_before);

// The commits reachable from `a` but not from `b`, at most 4294967295; nothing when the walk
// cannot be set up or fails part-way.
std::optional<uint32_t> count_commits_missing(git_repository* repo, const Oid& a, const Oid& b);

}  // namespace zorv_git::operation
