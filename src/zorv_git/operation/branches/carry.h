#pragma once

// Carrying local changes across a checkout or fast-forward that git refuses because they
// would be overwritten: stash them, run the command again and put the stash back on the new
// HEAD; when that cannot be done, go back to where it started and put the stash back there,
// so that no work is lost. Also the readers the undo planning uses.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/cli/run_git.h"
#include "zorv_git/oid.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/refs_view/head.h"

namespace zorv_git::operation {

// What carrying came to: nothing carried, the stash popped again (with or without the
// staged state), or the pop stopped with conflicts and the stash entry is kept.
using CarryOutcome = AutostashOutcome;

// Runs the command; when local changes are in its way, carries them as above. `origin` is
// HEAD before the operation.
std::expected<CarryOutcome, StepFailure> carry_local_changes(StepRunner& runner, const std::vector<std::string>& args,
                                                             const std::optional<refs_view::HeadState>& origin);

// Pops the stash entry of that commit, with its staged state when git can; true when that was
// kept.
std::expected<bool, StepFailure> restore_stash(StepRunner& runner, const Oid& stash);

// Checks the origin out again when HEAD moved, and pops the stash only once HEAD is back
// there. Failures are swallowed: the stash then stays in the list.
void return_and_restore(StepRunner& runner, const std::optional<refs_view::HeadState>& origin, const Oid& stash);

// Whether a failed pop stopped with conflicts (and kept its entry).
bool stash_pop_conflicted(const cli::GitOutput& output);

// Appends the files below an untracked folder ("dir/"), each followed by a NUL byte.
void untracked_folder_files(const std::filesystem::path& work_tree, const std::string& folder, std::string& list);

std::optional<Oid> newest_stash(const std::filesystem::path& work_tree);

// HEAD of the work tree; Unreadable when the repository cannot be opened.
refs_view::HeadState head_at(const std::filesystem::path& work_tree);

// The arguments that check the origin out again; nothing for an unborn or unknown one.
std::optional<std::vector<std::string>> checkout_origin_args(const std::optional<refs_view::HeadState>& origin);

// The paths of every file in a commit's or tree's tree; empty when it cannot be read.
std::vector<std::string> tree_file_paths(const std::filesystem::path& work_tree, const Oid& id);

}  // namespace zorv_git::operation
