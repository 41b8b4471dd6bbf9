/*
 * Builds the request for a commit or an amend as a single git step. "-F -" makes git read the
 * message from standard input, so its text needs no quoting and cannot be taken for an option.
 */
#include "zorv_git/operation/staging/commit.h"

namespace zorv_git::operation {

OperationRequest commit(std::string message, bool amend) {
  OperationRequest request(amend ? "Amend commit" : "Commit");
  std::vector<std::string> args = {"commit"};
  if (amend) args.emplace_back("--amend");
  args.emplace_back("-F");
  args.emplace_back("-");
  request.steps.push_back(GitStep{std::move(args), std::move(message)});
  request.undo_kind = UndoKind::of(UndoKind::Tag::Commit);
  request.changes = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  return request;
}

}  // namespace zorv_git::operation
