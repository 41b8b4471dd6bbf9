/*
 * Builds the requests that stage, unstage and discard whole files, with the checks and git calls
 * behind them. A request's plan turns the chosen entries into git steps or a refusal. Unstaging is
 * split: on an unborn HEAD the plan returns an "rm --cached" step and finish does nothing,
 * otherwise the plan is empty and finish changes the index through the runner, conflicts first.
 * Discarding sends new files to the trash while it is still planning, once the selection has been
 * checked, and leaves only the restore and untrack steps to git.
 */
#include "zorv_git/operation/staging/staging.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/operation/branches/carry.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/library_index.h"

namespace zorv_git::operation::staging {

namespace {

using status::StatusKind;
using Planned = std::expected<std::vector<GitStep>, OperationErrorPtr>;

// One entry is named by its path, as in "Stage a.txt"; other counts give "Stage 3 files". An empty
// list still gets a label ("Stage 0 files"), because the refusal comes only when the plan runs.
std::string entries_label(const char* verb, const std::vector<StatusEntry>& entries) {
  if (entries.size() == 1) return fmt::format("{} {}", verb, entries.front().path);
  return fmt::format("{} {} files", verb, entries.size());
}

bool contains(const std::vector<std::string>& list, const std::string& path) {
  return std::find(list.begin(), list.end(), path) != list.end();
}

std::vector<std::string> without(const std::vector<std::string>& paths, const std::vector<std::string>& taken) {
  std::vector<std::string> rest;
  for (const auto& path : paths) {
    if (!contains(taken, path)) rest.push_back(path);
  }
  return rest;
}

// NUL-separated paths of git's output, each once, in first-seen order; `after_tab` keeps
// what follows the first TAB of each piece (and skips pieces without one).
std::vector<std::string> nul_separated(std::string_view bytes, bool after_tab) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    // A last piece without its NUL runs to the end of the bytes; start then lands past the size
    // and the loop ends.
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view piece = bytes.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (after_tab) {
      size_t tab = piece.find('\t');
      if (tab == std::string_view::npos) continue;
      piece.remove_prefix(tab + 1);
    }
    std::string path = zorv_base::lossy_utf8(piece);
    if (!contains(out, path)) out.push_back(std::move(path));
  }
  return out;
}

// Conflicts of resolved paths come back; the other paths go back to HEAD.
std::expected<FinishValue, StepFailure> unresolve_and_restore(StepRunner& runner,
                                                              const std::vector<std::string>& resolved,
                                                              const std::vector<std::string>& rest) {
  // Conflicts go first, and a failure here returns before the other paths are touched. The two
  // lists must not overlap: restoring a path from HEAD would replace the conflict stages that
  // "--unresolve" has just brought back.
  if (!resolved.empty()) {
    // "--unresolve" takes every argument after it as a path, "--" too: none may come first.
    std::vector<std::string> args = {"--literal-pathspecs", "update-index", "--unresolve"};
    args.insert(args.end(), resolved.begin(), resolved.end());
    if (auto ran = runner.run(std::move(args)); !ran) return std::unexpected(std::move(ran.error()));
  }
  if (auto ran = run_with_paths(runner, {"--literal-pathspecs", "restore", "--staged", "--"}, rest); !ran) {
    return std::unexpected(std::move(ran.error()));
  }
  return FinishValue{};
}

}  // namespace

std::unexpected<OperationErrorPtr> refuse(SelectionError error) {
  return std::unexpected(std::make_shared<const OperationError>(OperationError::Selection{std::move(error)}));
}

// One entry of the wrong side refuses the whole selection, and the error carries the side that
// entry is really on.
std::expected<std::vector<std::string>, SelectionError> selected_paths(const std::vector<StatusEntry>& entries,
                                                                       bool staged) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    if (entry.staged != staged) return std::unexpected(SelectionError::WrongSide{entry.path, entry.staged});
    if (auto added = add_path(paths, entry.file_path()); !added) return std::unexpected(std::move(added.error()));
    // Both names of a rename go together.
    if (entry.kind == StatusKind::Renamed && entry.source_path) {
      // Relies on file_source_path() having a value whenever source_path has one. The source of a
      // copy is not added, since copying leaves it unchanged.
      if (auto added = add_path(paths, *entry.file_source_path()); !added) return std::unexpected(std::move(added.error()));
    }
  }
  // An empty entry list passes through the loop without an error, so it is refused here.
  if (paths.empty()) return std::unexpected(SelectionError::NothingSelected{});
  return paths;
}

bool head_is_unborn(const std::filesystem::path& work_tree) { return head_at(work_tree).is_unborn(); }

std::expected<std::vector<std::string>, StepFailure> resolve_undo_paths(StepRunner& runner,
                                                                        const std::vector<std::string>& paths) {
  // Outside these four operations the answer is empty without running git, so unstage_paths
  // restores its whole selection from HEAD and unstage_all takes the plain reset.
  auto operation = in_progress_at(runner.work_tree());
  if (operation != InProgressOperation::Merge && operation != InProgressOperation::Rebase &&
      operation != InProgressOperation::CherryPick && operation != InProgressOperation::Revert) {
    return std::vector<std::string>{};
  }
  std::vector<std::string> args = {"--literal-pathspecs", "ls-files", "--resolve-undo", "-z"};
  // No paths means no pathspec, so git lists the records of the whole index; unstage_all relies on
  // this.
  if (!paths.empty()) {
    args.emplace_back("--");
    args.insert(args.end(), paths.begin(), paths.end());
  }
  auto listed = runner.run(std::move(args));
  if (!listed) return std::unexpected(std::move(listed.error()));
  // Each record is "mode object stage", a TAB and the path, one per recorded stage. A conflict
  // with stages 1, 2 and 3 therefore lists its path three times, and nul_separated folds them into
  // one.
  return nul_separated(listed->stdout_bytes, true);
}

OperationRequest stage_paths(std::vector<StatusEntry> entries) {
  // The label has to be made before the entries are moved into the plan below.
  OperationRequest request(entries_label("Stage", entries));
  request.changes = ChangeFlags::INDEX;
  request.plan = [entries = std::move(entries)](StepRunner&, const UndoRecord*) -> Planned {
    auto paths = selected_paths(entries, false);
    if (!paths) return refuse(std::move(paths.error()));
    // With literal pathspecs a name such as "a[1].txt" or "*" matches only itself and not a
    // pattern. "add" also records a removal, which is how the old name of a rename leaves the
    // index.
    return GitStep::with_paths({"--literal-pathspecs", "add", "--"}, *paths);
  };
  return request;
}

OperationRequest unstage_paths(std::vector<StatusEntry> entries) {
  OperationRequest request(entries_label("Unstage", entries));
  request.changes = ChangeFlags::INDEX;
  // The entries are copied here, not moved, because finish below needs them too.
  request.plan = [entries](StepRunner& runner, const UndoRecord*) -> Planned {
    auto paths = selected_paths(entries, true);
    if (!paths) return refuse(std::move(paths.error()));
    // Without a commit there is nothing to go back to: the paths leave the index.
    if (head_is_unborn(runner.work_tree())) {
      // "--cached" takes the paths out of the index only; the files stay in the work tree.
      return GitStep::with_paths({"--literal-pathspecs", "rm", "--cached", "--quiet", "--"}, *paths);
    }
    // No steps: finish has to ask git which paths had a resolved conflict before it can tell how
    // to treat each of them.
    return std::vector<GitStep>{};
  };
  request.finish = [entries = std::move(entries)](StepRunner& runner,
                                                  const UndoRecord*) -> std::expected<FinishValue, StepFailure> {
    // Mirrors the test in the plan: without a commit the "rm --cached" step has done the work, and
    // there is no HEAD to restore from.
    if (head_is_unborn(runner.work_tree())) return FinishValue{};
    auto paths = selected_paths(entries, true);
    // The plan checks the same entries in the same way, so a bad selection has been refused there
    // with its reason.
    if (!paths) return FinishValue{};
    auto resolved = resolve_undo_paths(runner, *paths);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // With paths {a, b} and b resolved earlier, b gets its conflict back and only a is restored
    // from HEAD.
    return unresolve_and_restore(runner, *resolved, without(*paths, *resolved));
  };
  return request;
}

OperationRequest stage_all() {
  // "--all" also takes in untracked files and removals. The step does not depend on the state of
  // the repository, so no plan is needed.
  OperationRequest request = OperationRequest("Stage all changes").with_step({"add", "--all"});
  request.changes = ChangeFlags::INDEX;
  return request;
}

OperationRequest unstage_all() {
  OperationRequest request("Unstage all changes");
  request.changes = ChangeFlags::INDEX;
  request.plan = [](StepRunner& runner, const UndoRecord*) -> Planned {
    if (head_is_unborn(runner.work_tree())) {
      // "-r" is required because "." names a folder.
      return std::vector<GitStep>{{{"rm", "-r", "--cached", "--quiet", "--", "."}, std::nullopt}};
    }
    return std::vector<GitStep>{};
  };
  request.finish = [](StepRunner& runner, const UndoRecord*) -> std::expected<FinishValue, StepFailure> {
    if (head_is_unborn(runner.work_tree())) return FinishValue{};
    auto resolved = resolve_undo_paths(runner, {});
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    // With no recorded conflict to bring back, a single reset covers the index and no path lists
    // are needed.
    if (resolved->empty()) {
      if (auto reset = runner.run({"reset", "--quiet"}); !reset) return std::unexpected(std::move(reset.error()));
      return FinishValue{};
    }
    auto staged = runner.run({"diff", "--cached", "--name-only", "-z"});
    if (!staged) return std::unexpected(std::move(staged.error()));
    // "--name-only" prints bare paths, so nothing is cut at a TAB here. Paths with a resolved
    // conflict are taken out, as they go through "--unresolve" instead.
    return unresolve_and_restore(runner, *resolved, without(nul_separated(staged->stdout_bytes, false), *resolved));
  };
  return request;
}

std::pair<OperationRequest, std::string> all_changes(bool staged_list) {
  if (staged_list) return {unstage_all(), "Unstaged all changes"};
  return {stage_all(), "Staged all changes"};
}

std::expected<void, SelectionError> trash_path(const std::filesystem::path& work_tree, const std::string& path,
                                               const TrashFn& trash) {
  // The slashes at the end are cut for the check only, because lstat on "link/" would follow the
  // link instead of looking at the link itself. The trash function still gets the path as it was
  // given.
  std::string relative = path;
  while (relative.ends_with('/')) relative.pop_back();
  struct stat st;
  if (::lstat((work_tree / relative).c_str(), &st) != 0) return {};  // already gone
  return trash(work_tree, {path});
}

namespace {

// Whether the index has come to track a path that was shown as new.
bool tracked_now(git_index* index, const std::string& path) {
  // A path ending in a slash is a folder, which has no index entry of its own: one entry below it
  // is enough to count as tracked. The position is required by the call but not used.
  if (path.ends_with('/')) {
    size_t position = 0;
    return git_index_find_prefix(&position, index, path.c_str()) == 0;
  }
  const git_index_entry* entry = git_index_get_bypath(index, path.c_str(), 0);
  // An intent-to-add entry ("git add -N") only announces a file and holds no staged content, so
  // that file still counts as new.
  return entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) == 0;
}

// Removes the folders above a trashed path that it left empty, up to the work tree.
void remove_emptied_folders(const std::filesystem::path& work_tree, std::string path) {
  while (path.ends_with('/')) path.pop_back();
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  while (!folder.empty()) {
    // rmdir refuses a folder that still holds something, which ends the climb. For "a/b/c.txt" it
    // tries "a/b", then "a"; the parent of "a" is empty, so the work tree itself is never tried.
    if (::rmdir((work_tree / folder).c_str()) != 0) return;
    folder = folder.parent_path();
  }
}

}  // namespace

std::expected<std::vector<GitStep>, SelectionError> plan_discard(const std::filesystem::path& work_tree,
                                                                 const std::vector<StatusEntry>& entries,
                                                                 const TrashFn& trash) {
  if (entries.empty()) return std::unexpected(SelectionError::NothingSelected{});
  // The loop only sorts paths into these lists, so an entry refused halfway leaves the files as
  // they were.
  std::vector<std::string> to_trash, to_restore, to_untrack;
  for (const auto& entry : entries) {
    if (entry.staged) return std::unexpected(SelectionError::WrongSide{entry.path, true});
    if (!is_work_tree_path(entry.path)) return std::unexpected(SelectionError::OutsideWorkTree{entry.path});
    const std::string& file = entry.file_path();
    switch (entry.kind) {
      case StatusKind::Renamed:
      case StatusKind::Copied:
        // The new name goes to the trash. For a rename the old name is also restored from the
        // index; for a copy the source needs nothing.
        to_trash.push_back(file);
        if (entry.kind == StatusKind::Renamed && entry.source_path) {
          if (!is_work_tree_path(*entry.source_path)) {
            return std::unexpected(SelectionError::OutsideWorkTree{*entry.source_path});
          }
          to_restore.push_back(*entry.file_source_path());
        }
        break;
      case StatusKind::Added:
        to_trash.push_back(file);
        // An added file has an index entry as well, which would show up as a deletion if it stayed
        // after the file was trashed.
        to_untrack.push_back(file);
        break;
      case StatusKind::Untracked:
        to_trash.push_back(file);
        break;
      default:
        // The remaining kinds get their content back from the index, so changes already staged
        // survive.
        to_restore.push_back(file);
        break;
    }
  }

  if (auto repo = GitRepo::open_local(work_tree)) {
    status::LibraryIndex index;
    if (status::read_library_index(repo->get(), index, false) == 0) {
      for (const auto& path : to_trash) {
        // The entries describe an earlier status. A path that was new then may have been staged
        // since, so this must be tested before the first move below.
        if (tracked_now(index.index.get(), path)) return std::unexpected(file_changed_error(path));
      }
    }
  }
  for (const auto& path : to_trash) {
    if (auto moved = trash_path(work_tree, path, trash); !moved) return std::unexpected(std::move(moved.error()));
  }
  // Runs after the moves, so a folder shared by several trashed files is already empty at the
  // first of them. The restore step comes later and recreates the folders it needs.
  for (const auto& path : to_trash) remove_emptied_folders(work_tree, path);

  // Stays empty when only untracked files were chosen, as the trash has dealt with them. Each step
  // is added only if it has paths, because "restore" without a path is an error.
  std::vector<GitStep> steps;
  if (!to_restore.empty()) {
    steps.push_back(GitStep::with_paths({"--literal-pathspecs", "restore", "--worktree", "--"}, to_restore).front());
  }
  if (!to_untrack.empty()) {
    steps.push_back(
        GitStep::with_paths({"--literal-pathspecs", "rm", "--cached", "--quiet", "--ignore-unmatch", "--"}, to_untrack)
            .front());
  }
  return steps;
}

OperationRequest discard_paths(std::vector<StatusEntry> entries, TrashFn trash) {
  OperationRequest request(entries_label("Discard changes to", entries));
  // Must be read before the entries are moved into the plan. Added is the one kind whose discard
  // changes the index too.
  bool adds = std::any_of(entries.begin(), entries.end(),
                          [](const StatusEntry& entry) { return entry.kind == StatusKind::Added; });
  request.changes = adds ? ChangeFlags::INDEX | ChangeFlags::WORKTREE : ChangeFlags::WORKTREE;
  request.plan = [entries = std::move(entries), trash = std::move(trash)](StepRunner& runner,
                                                                          const UndoRecord*) -> Planned {
    // Running this plan already moves files to the trash, so it must not be called just to preview
    // the steps.
    auto steps = plan_discard(runner.work_tree(), entries, trash);
    if (!steps) return refuse(std::move(steps.error()));
    return std::move(*steps);
  };
  return request;
}

}  // namespace zorv_git::operation::staging
