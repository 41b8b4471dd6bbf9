/*
 * Builds requests that carry a plan callback instead of ready steps. The runner calls it when the
 * operation starts, and it returns either a conflict error, in which case there are no steps to
 * run, or the git steps in the order they must run. The callbacks own copies of their inputs, or
 * share the conflict file, because they outlive the function that made them.
 */
#include "zorv_git/operation/integrate/resolve.h"

#include <array>

#include "zorv_git/git2.h"
#include "zorv_git/operation/staging/staging_paths.h"

namespace zorv_git::operation {

namespace {

using Planned = std::expected<std::vector<GitStep>, OperationErrorPtr>;

// The result converts to Planned, so a callback can return it directly from any check.
std::unexpected<OperationErrorPtr> refuse(conflict::ConflictError error) {
  return std::unexpected(std::make_shared<const OperationError>(OperationError::Conflict{std::move(error)}));
}

constexpr uint8_t kIndexAndWorkTree = ChangeFlags::INDEX | ChangeFlags::WORKTREE;

const char* word(ConflictSide side) { return side == ConflictSide::Ours ? "ours" : "theirs"; }

}  // namespace

OperationRequest open_merge_tool(std::string path, std::optional<std::string> tool) {
  OperationRequest request("Open " + path + " in the merge tool");
  request.changes = kIndexAndWorkTree;
  request.plan = [path, tool](StepRunner& runner, const UndoRecord*) -> Planned {
    if (!is_work_tree_path(path)) return refuse(conflict::ConflictError::NotInWorkTree{path});
    std::string name;
    if (tool) {
      name = *tool;
    } else {
      auto configured = conflict::merge_tool(runner.work_tree(), path);
      if (!configured) return refuse(std::move(configured.error()));
      name = std::move(*configured);
    }
    // Matching by prefix also covers variants such as vimdiff3. A name like gvimdiff starts with
    // none of these, so it is let through.
    for (std::string_view prefix : {"vimdiff", "nvimdiff", "emerge"}) {
      if (name.starts_with(prefix)) return refuse(conflict::ConflictError::NeedsTerminal{name});
    }
    return std::vector<GitStep>{{{"mergetool", "--no-prompt", "--tool=" + name, "--", path}, std::nullopt}};
  };
  return request;
}

OperationRequest resolve_with_side(conflict::ConflictFilePtr file, ConflictSide side) {
  OperationRequest request("Resolve " + file->path + " with " + word(side));
  request.changes = kIndexAndWorkTree;
  request.plan = [file, side](StepRunner& runner, const UndoRecord*) -> Planned {
    if (auto checked = conflict::check_unchanged(runner.work_tree(), *file); !checked) {
      return refuse(std::move(checked.error()));
    }
    const auto& stage = side == ConflictSide::Ours ? file->ours : file->theirs;
    // Literal pathspecs keep a file name containing `*` or `[` from matching other files.
    if (!stage) return GitStep::with_paths({"--literal-pathspecs", "rm", "--quiet", "--"}, {file->path});
    std::vector<GitStep> steps = GitStep::with_paths(
        {"--literal-pathspecs", "checkout", side == ConflictSide::Ours ? "--ours" : "--theirs", "--"}, {file->path});
    // Checking out a side leaves the conflict stages in the index; the add replaces them with a
    // single entry.
    steps.push_back(GitStep::with_paths({"--literal-pathspecs", "add", "--"}, {file->path}).front());
    return steps;
  };
  return request;
}

FileMode resolved_mode(const conflict::ConflictFile& file) {
  if (!file.theirs) return file.ours ? file.ours->mode : FileMode::Regular;
  // With no base, ours counts as changed. If base and ours are executable and theirs is regular,
  // the test fails and theirs' regular mode is used.
  if (file.ours && (!file.base || file.ours->mode != file.base->mode)) return file.ours->mode;
  return file.theirs->mode;
}

OperationRequest mark_resolved(conflict::ConflictFilePtr file, std::vector<conflict::LineChoices> choices) {
  OperationRequest request("Resolve " + file->path);
  request.changes = kIndexAndWorkTree;
  request.plan = [file, choices = std::move(choices)](StepRunner& runner, const UndoRecord*) -> Planned {
    if (auto checked = conflict::check_unchanged(runner.work_tree(), *file); !checked) {
      return refuse(std::move(checked.error()));
    }
    if (file->segments() == nullptr) return refuse(conflict::ConflictError::WholeSidesOnly{file->path});
    auto text = conflict::compose_resolution(*file, choices);
    if (!text) return refuse(conflict::ConflictError::Unresolved{file->path});
    git2::ensure_init();
    git_oid id;
    // Only computes the id, without storing anything: update-index needs it as an argument, and
    // all steps are planned before hash-object has run.
    if (int rc = git_odb_hash(&id, text->data(), text->size(), GIT_OBJECT_BLOB); rc != 0) {
      return refuse(conflict::ConflictError::Read{file->path, git2::last_error(rc)});
    }
    std::string entry =
        std::string(file_mode_text(resolved_mode(*file))) + "," + Oid::from_raw(id.id).hex() + "," + file->path;
    // The order matters: checkout-index reads the entry set by update-index and the blob stored by
    // hash-object. It needs --force to overwrite the conflicted file.
    return std::vector<GitStep>{
        {{"hash-object", "-w", "--stdin"}, std::move(*text)},
        {{"update-index", "--cacheinfo", std::move(entry)}, std::nullopt},
        {{"checkout-index", "--force", "--", file->path}, std::nullopt},
    };
  };
  return request;
}

}  // namespace zorv_git::operation
