#pragma once

// What the worktree actions decide without touching a view: the entries of a worktree's menu,
// what the create sheet suggests and checks, what a confirmed sheet checks out, the texts of
// the remove confirmations, and whether a folder can take a new worktree.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/operation/branches/worktrees.h"
#include "zorv_git/refs_view/snapshot.h"

namespace zorv_app::worktrees {

// Where a new worktree starts.
struct WorktreeStart {
  struct Branch {
    std::string name;
  };
  struct RemoteBranch {
    std::string name;  // "remote/branch"
  };
  struct Commit {
    zorv_git::Oid id;
  };
  std::variant<Branch, RemoteBranch, Commit> value;

  // The branch or remote branch name, or the commit's short id.
  std::string label() const;
};

// What a menu entry asks the actions for.
struct WorktreeAction {
  enum class Kind : uint8_t { Create, Remove, Lock, Unlock };
  Kind kind = Kind::Create;
  std::optional<WorktreeStart> start;  // Create
  std::filesystem::path path;          // Remove, Lock, Unlock
};

// One entry of a worktree's menu: enabled with its action, or disabled with the reason.
struct WorktreeEntry {
  std::string label;
  std::optional<WorktreeAction> action;
  std::string reason;
};
// The entries for the worktree at `path` (matched byte for byte, else component by
// component); none when the snapshot does not list it.
std::vector<WorktreeEntry> worktree_entries(const zorv_git::refs_view::RefsSnapshot& refs,
                                            const std::filesystem::path& path);

// What follows the first "/" of a name, or the whole name when it has none.
std::string after_first_slash(std::string_view name);
// The name with every "/" and "\" replaced by "-".
std::string folder_safe(std::string_view name);

// What the create sheet opens with.
struct CreateSuggestion {
  std::string base_folder;
  std::string repo_name;
  std::string branch;  // empty: none suggested
  std::string hint;
  std::string path;
};
CreateSuggestion suggest(const zorv_git::refs_view::RefsSnapshot* refs, const std::filesystem::path& work_tree,
                         const WorktreeStart& start);
// "{repo}-{name}" in the base folder; the name is the branch text, else what the start suggests.
std::string suggested_path(std::string_view base_folder, std::string_view repo_name, const WorktreeStart& start,
                           std::string_view branch_text);
// "'{}' is not a valid branch name" for a non-blank name git would refuse; else none.
std::optional<std::string> branch_error(std::string_view branch_text);
// What the new worktree checks out, from the start and the branch field (trimmed).
zorv_git::operation::WorktreeStart checkout_for(const WorktreeStart& start, std::string_view branch_text);

struct RemoveTexts {
  std::string title;
  std::string message;
  std::string confirm;
};
RemoveTexts remove_texts(const std::filesystem::path& path, bool force);

// A folder that lists at least one entry, or that exists but cannot be listed; a missing path
// and an empty folder are free.
bool path_taken(const std::filesystem::path& path);

}  // namespace zorv_app::worktrees
