/*
 * Turns a refs snapshot, a start and the typed texts into plain values that the menu and the
 * sheets can show or run. For a create, suggest fills the sheet, suggested_path renames the folder
 * as the branch is typed, branch_error checks the name and checkout_for gives git's starting
 * point. The branch text is trimmed in each of these, so a field of spaces counts as empty
 * throughout. Except for path_taken, which reads the disk, the results depend on the arguments
 * alone.
 */
#include "zorv_app/worktrees/worktree_model.h"

#include <fmt/format.h>

#include <system_error>

#include "zorv_app/repo/display_name.h"
#include "zorv_app/repo/short_id.h"
#include "zorv_base/utf8.h"
#include "zorv_git/operation/branches/branch_helpers.h"

namespace zorv_app::worktrees {

namespace {

using zorv_git::refs_view::RefsSnapshot;
using zorv_git::refs_view::WorktreeEntry;

std::string trimmed(std::string_view text) { return std::string(zorv_base::trim_white_space(text)); }

// An exact match anywhere in the list wins over an earlier entry that is merely the same by
// components, hence two passes. "/home/u/src//app-topic" is found by the second. The pointer
// refers into refs and is valid only as long as its worktrees are unchanged.
const WorktreeEntry* find_worktree(const RefsSnapshot& refs, const std::filesystem::path& path) {
  for (const auto& worktree : refs.worktrees) {
    if (worktree.path.native() == path.native()) return &worktree;
  }
  for (const auto& worktree : refs.worktrees) {
    if (zorv_git::refs_view::same_path(worktree.path, path)) return &worktree;
  }
  return nullptr;
}

}  // namespace

std::string WorktreeStart::label() const {
  if (const auto* b = std::get_if<Branch>(&value)) return b->name;
  if (const auto* r = std::get_if<RemoteBranch>(&value)) return r->name;
  return repo::short_id(std::get<Commit>(value).id).str();
}

// The cases are tested in order: main, locked, open here. A worktree that is both locked and open
// here therefore gives the lock as the reason, and the other one only after it is unlocked.
std::vector<worktrees::WorktreeEntry> worktree_entries(const RefsSnapshot& refs, const std::filesystem::path& path) {
  const auto* worktree = find_worktree(refs, path);
  if (!worktree) return {};
  using Kind = WorktreeAction::Kind;
  if (worktree->is_main) return {{"Remove worktree…", std::nullopt, "The main worktree"}};
  std::vector<worktrees::WorktreeEntry> out;
  if (worktree->locked) {
    // Actions carry the path as the snapshot spells it, not as the caller passed it.
    out.push_back({"Unlock worktree", WorktreeAction{Kind::Unlock, std::nullopt, worktree->path}, {}});
    out.push_back({"Remove worktree…", std::nullopt, "Locked: unlock it first"});
  } else {
    out.push_back({"Lock worktree", WorktreeAction{Kind::Lock, std::nullopt, worktree->path}, {}});
    if (worktree->is_current) {
      out.push_back({"Remove worktree…", std::nullopt, "Open here: remove it from another worktree"});
    } else {
      out.push_back({"Remove worktree…", WorktreeAction{Kind::Remove, std::nullopt, worktree->path}, {}});
    }
  }
  return out;
}

// Drops the remote from a remote branch: "origin/feature/x" gives "feature/x". Only the first
// slash counts, as the branch may contain more.
std::string after_first_slash(std::string_view name) {
  size_t slash = name.find('/');
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// Works byte by byte, which is fine for UTF-8, where these two characters never occur inside a
// longer sequence.
std::string folder_safe(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '/' || c == '\\') c = '-';
  }
  return out;
}

std::string suggested_path(std::string_view base_folder, std::string_view repo_name, const WorktreeStart& start,
                           std::string_view branch_text) {
  std::string name = trimmed(branch_text);
  if (name.empty()) {
    // The remote's name is left out of the folder: "origin/feature/x" in repo "app" gives
    // "app-feature-x".
    const auto* remote = std::get_if<WorktreeStart::RemoteBranch>(&start.value);
    name = remote ? after_first_slash(remote->name) : start.label();
  }
  const std::string folder = fmt::format("{}-{}", repo_name, folder_safe(name));
  return (std::filesystem::path(std::string(base_folder)) / folder).string();
}

CreateSuggestion suggest(const RefsSnapshot* refs, const std::filesystem::path& work_tree, const WorktreeStart& start) {
  // New folders are placed and named after the main worktree, even when the window shows a linked
  // one. Without a snapshot, or if it lists no main worktree, the open work tree stands in.
  std::filesystem::path main = work_tree;
  if (refs) {
    for (const auto& worktree : refs->worktrees) {
      if (worktree.is_main) {
        main = worktree.path;
        break;
      }
    }
  }
  CreateSuggestion out;
  // A root folder is its own parent and a bare relative name has none; both use the folder itself
  // as the base.
  out.base_folder = main.has_parent_path() && main.parent_path() != main ? main.parent_path().string() : main.string();
  out.repo_name = repo::display_name(main);
  if (const auto* branch = std::get_if<WorktreeStart::Branch>(&start.value)) {
    // Git refuses to check out a branch held by another worktree, so the hint then asks for a new
    // name instead of offering the branch itself.
    bool taken = false;
    if (refs) {
      for (const auto& worktree : refs->worktrees) {
        if (worktree.head.is_branch() && worktree.head.name == branch->name) taken = true;
      }
    }
    out.hint = taken ? fmt::format("{} is checked out in a worktree already: name a new branch", branch->name)
                     : fmt::format("Leave empty to check out {} itself", branch->name);
  } else if (const auto* remote = std::get_if<WorktreeStart::RemoteBranch>(&start.value)) {
    std::string local = after_first_slash(remote->name);
    bool exists = false;
    if (refs) {
      for (const auto& b : refs->branches) {
        if (b.name == local) exists = true;
      }
    }
    // A local branch of that name rules it out as a new one, so the field starts empty. The folder
    // is still named after it, through the start.
    if (!exists) out.branch = local;
    out.hint = fmt::format("A new local branch starting at {}", remote->name);
  } else {
    out.hint = "Leave empty for a detached HEAD at the commit";
  }
  // Comes last because it needs the base folder, the repo name and the suggested branch set above.
  out.path = suggested_path(out.base_folder, out.repo_name, start, out.branch);
  return out;
}

std::optional<std::string> branch_error(std::string_view branch_text) {
  std::string name = trimmed(branch_text);
  // A blank name is no error: it selects the default checkout of the start.
  if (name.empty() || zorv_git::operation::is_valid_branch_name(name)) return std::nullopt;
  return fmt::format("'{}' is not a valid branch name", name);
}

// An empty name means something different for each start: the branch itself, a local branch named
// after the remote one, or a detached HEAD. A given name always makes a new branch at the start.
zorv_git::operation::WorktreeStart checkout_for(const WorktreeStart& start, std::string_view branch_text) {
  using Checkout = zorv_git::operation::WorktreeStart;
  std::string name = trimmed(branch_text);
  if (const auto* branch = std::get_if<WorktreeStart::Branch>(&start.value)) {
    if (name.empty()) return Checkout{Checkout::Existing{branch->name}};
    return Checkout{Checkout::NewBranch{name, branch->name}};
  }
  if (const auto* remote = std::get_if<WorktreeStart::RemoteBranch>(&start.value)) {
    if (name.empty()) name = after_first_slash(remote->name);
    return Checkout{Checkout::NewBranch{name, remote->name}};
  }
  const zorv_git::Oid& id = std::get<WorktreeStart::Commit>(start.value).id;
  if (name.empty()) return Checkout{Checkout::Detached{id}};
  // The full hex id is passed, not the short one of the label, which could be ambiguous.
  return Checkout{Checkout::NewBranch{name, id.hex()}};
}

RemoveTexts remove_texts(const std::filesystem::path& path, bool force) {
  const std::string name = repo::display_name(path);
  const std::string full = path.string();
  if (force) {
    return {fmt::format("Remove worktree {} with its changes?", name),
            fmt::format("{} has uncommitted changes or untracked files. Removed by force, they are deleted with the "
                        "folder and cannot be brought back (git worktree remove --force).",
                        full),
            "Force remove"};
  }
  return {fmt::format("Remove worktree {}?", name),
          fmt::format("The folder {} is deleted. Its branch and commits stay in the repo (git worktree remove).", full),
          "Remove worktree"};
}

bool path_taken(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form reports a failure instead of throwing, and a missing path is an ordinary
  // case here. An iterator equal to the end means an empty folder.
  std::filesystem::directory_iterator it(path, error);
  if (!error) return it != std::filesystem::directory_iterator();
  // Something that exists but is no listable folder (a file, an unreadable folder) is taken; a
  // link to nothing is not, as its target does not exist.
  std::error_code status_error;
  return std::filesystem::exists(std::filesystem::status(path, status_error));
}

}  // namespace zorv_app::worktrees
