/*
 * Translates the state libgit2 reads from the git folder into the few operations the rest of the
 * code can continue, skip in or abort.
 */
#include "zorv_git/operation/integrate/in_progress.h"

#include "zorv_git/repo.h"

namespace zorv_git::operation {

std::optional<InProgressOperation> in_progress_at(const std::filesystem::path& work_tree) {
  auto repo = GitRepo::open_local(work_tree);
  if (!repo) return std::nullopt;
  switch (git_repository_state(repo->get())) {
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
      return InProgressOperation::ApplyPatches;
    // The state libgit2 cannot tell apart counts as a rebase, so its follow-up commands go to git
    // rebase, not git am.
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
      return InProgressOperation::Rebase;
    case GIT_REPOSITORY_STATE_BISECT:
      return InProgressOperation::Bisect;
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
      return InProgressOperation::CherryPick;
    case GIT_REPOSITORY_STATE_MERGE:
      return InProgressOperation::Merge;
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
      return InProgressOperation::Revert;
    // An idle repository ends here, with the same result as one that failed to open.
    default:
      return std::nullopt;
  }
}

}  // namespace zorv_git::operation
