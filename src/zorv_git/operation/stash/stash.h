#pragma once

// Stashing local changes, and applying, popping or dropping a stash entry named by its commit.

#include <optional>
#include <string>

#include "zorv_git/oid.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

// "Stash": the local changes (untracked files too when asked) into a new stash entry.
OperationRequest stash_push(const std::optional<std::string>& message, bool include_untracked);
// "stash <subcommand>" of the entry whose commit is `stash`, looked up by its place in the
// stash list when the operation starts. Callers set `changes` and the undo kind.
OperationRequest stash_by_id(std::string label, std::string subcommand, const Oid& stash);
// "Apply stash".
OperationRequest stash_apply(const Oid& stash);

}  // namespace zorv_git::operation
