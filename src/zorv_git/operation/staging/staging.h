#pragma once

// Moving whole files between the work tree and the index: stage and unstage chosen changes,
// and discard chosen unstaged changes (tracked files back to the index, new files to the
// trash). The git steps are planned when the operation starts, from the repository as it is
// then.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "zorv_git/operation/runner/request.h"
#include "zorv_git/operation/staging/staging_paths.h"
#include "zorv_git/status/working_status.h"

namespace zorv_git::operation::staging {

using status::StatusEntry;

// A choice of changes that cannot be acted on, as the operation's refusal.
std::unexpected<OperationErrorPtr> refuse(SelectionError error);

// "Stage {}": the entries' paths (both names of a rename) added.
OperationRequest stage_paths(std::vector<StatusEntry> entries);
// "Unstage {}": the paths back to HEAD; a conflict that was resolved comes back.
OperationRequest unstage_paths(std::vector<StatusEntry> entries);
// "Discard changes to {}": tracked files back to their staged content, new and untracked
// files to the trash.
OperationRequest discard_paths(std::vector<StatusEntry> entries, TrashFn trash = move_to_trash);

// "Stage all changes": every change of the work tree into the index.
OperationRequest stage_all();
// "Unstage all changes": the index back to HEAD (emptied while HEAD has no commit yet); a
// conflict that was resolved comes back.
OperationRequest unstage_all();

// The request of the staging panel's stage-all button, or of its unstage-all button on the
// staged list, with the text its notice shows when it succeeds.
std::pair<OperationRequest, std::string> all_changes(bool staged_list);

// The paths of the entries, each once (both names of a rename), when every entry is of the
// wanted side.
std::expected<std::vector<std::string>, SelectionError> selected_paths(const std::vector<StatusEntry>& entries,
                                                                       bool staged);

// Whether HEAD names a branch without a commit; false when it cannot be read.
bool head_is_unborn(const std::filesystem::path& work_tree);

// The paths (all, or those given) whose conflict a merge, rebase, cherry-pick or revert in
// progress recorded before they were resolved; empty without such an operation.
std::expected<std::vector<std::string>, StepFailure> resolve_undo_paths(StepRunner& runner,
                                                                        const std::vector<std::string>& paths);

// The plan of discard: files go to the trash here; the steps restore the rest.
std::expected<std::vector<GitStep>, SelectionError> plan_discard(const std::filesystem::path& work_tree,
                                                                 const std::vector<StatusEntry>& entries,
                                                                 const TrashFn& trash);

// Moves one work-tree path to the trash; nothing there (not even a link) is not an error.
std::expected<void, SelectionError> trash_path(const std::filesystem::path& work_tree, const std::string& path,
                                               const TrashFn& trash);

}  // namespace zorv_git::operation::staging
