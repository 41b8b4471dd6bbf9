#pragma once

// Adding, locking, unlocking and removing linked worktrees.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "zorv_git/oid.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

// What a new worktree checks out.
struct WorktreeStart {
  struct Existing {
    std::string commitish;  // a branch name or other commit-ish
  };
  struct NewBranch {
    std::string name;
    std::optional<std::string> start_point;
  };
  struct Detached {
    Oid id;
  };
  std::variant<Existing, NewBranch, Detached> value;
};

// "Add worktree {}".
OperationRequest add_worktree(const std::filesystem::path& path, const WorktreeStart& start);
// "Lock worktree {}".
OperationRequest lock_worktree(const std::filesystem::path& path);
// "Unlock worktree {}".
OperationRequest unlock_worktree(const std::filesystem::path& path);
// "Remove worktree {}", also with local changes when forced.
OperationRequest remove_worktree(const std::filesystem::path& path, bool force);

// The worktree as labels show it: its last name, or the whole path when it ends in none.
std::string worktree_label(const std::filesystem::path& path);

}  // namespace zorv_git::operation
