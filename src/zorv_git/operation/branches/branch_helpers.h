#pragma once

// Naming, resolving and comparing branches and other targets, for the operation builders and
// the views' background jobs. Nothing here runs git.

#include <git2.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/operation/integrate/integrate_target.h"
#include "zorv_git/refs_view/head.h"

namespace zorv_git::operation {

// Whether the name can name a new branch: not an option, and a valid "refs/heads/" name.
bool is_valid_branch_name(std::string_view name);
// Whether the name can name a new tag: not an option, and a valid "refs/tags/" name.
bool is_valid_tag_name(std::string_view name);

// The object a full reference name finally points at (symbolic refs and tags followed).
std::optional<Oid> resolve_ref(git_repository* repo, const std::string& full_name);

// A branch or remote branch resolved in the repository; a commit as it is.
std::optional<Oid> resolve_target(git_repository* repo, const IntegrateTarget& target);

enum class Ancestry : uint8_t { No = 0, Yes = 1, CannotTell = 2 };

// Whether `a` is an ancestor of (or the same commit as) `b`.
Ancestry is_ancestor(const std::filesystem::path& work_tree, const IntegrateTarget& a, const IntegrateTarget& b);

struct RebaseCandidate {
  std::string summary;  // the first line of the message
  std::string message;
  Oid id;

  bool operator==(const RebaseCandidate&) const = default;
};

// The commits an interactive rebase onto a target would replay.
struct RebaseCandidates {
  std::vector<RebaseCandidate> commits;  // oldest first
  uint64_t skipped_merges = 0;
  bool truncated = false;  // more non-merge commits than the limit
};

inline constexpr size_t kRebaseCandidateLimit = 200;

// The non-merge commits of HEAD that the target does not contain; nothing when the
// repository, the target, HEAD or the walk cannot be read.
std::optional<RebaseCandidates> rebase_candidates(const std::filesystem::path& work_tree, const IntegrateTarget& target,
                                                  size_t limit);

// Whether the main work tree or a linked worktree other than `current_work_tree` has HEAD in
// exactly the state `head`.
bool checked_out_elsewhere(git_repository* repo, const std::filesystem::path& current_work_tree,
                           const refs_view::HeadState& head);

}  // namespace zorv_git::operation
