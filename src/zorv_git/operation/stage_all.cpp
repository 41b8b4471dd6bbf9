/*
 * Builds the requests that stage or unstage everything at once. Staging is a fixed step, while
 * unstaging picks its git command in a plan callback, because the right one depends on whether
 * HEAD has a commit when the plan runs.
 */
#include "zorv_git/operation/stage_all.h"

#include "zorv_git/operation/carry.h"

namespace zorv_git::operation::staging {

OperationRequest stage_all() {
  OperationRequest request("Stage all changes");
  request.steps.push_back(GitStep{{"add", "--all"}, std::nullopt});
  request.changes = ChangeFlags::INDEX;
  return request;
}

OperationRequest unstage_all() {
  OperationRequest request("Unstage all changes");
  request.changes = ChangeFlags::INDEX;
  request.plan = [](StepRunner& runner, const UndoRecord*) -> std::expected<std::vector<GitStep>, OperationErrorPtr> {
    // Without a commit there is nothing to reset to: the index is emptied instead.
    if (head_at(runner.work_tree()).is_unborn()) {
      return std::vector<GitStep>{{{"rm", "-r", "--cached", "--quiet", "--", "."}, std::nullopt}};
    }
    // A reset without a mode is a mixed one: the index returns to HEAD and the files stay as they
    // are.
    return std::vector<GitStep>{{{"reset", "--quiet"}, std::nullopt}};
  };
  return request;
}

std::pair<OperationRequest, std::string> all_changes(bool staged_list) {
  if (staged_list) return {unstage_all(), "Unstaged all changes"};
  return {stage_all(), "Staged all changes"};
}

}  // namespace zorv_git::operation::staging
