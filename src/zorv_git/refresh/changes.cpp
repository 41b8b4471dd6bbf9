/*
 * Turns changed paths into what a refresh needs to know. classify_path places a path with
 * relative_inside and asks git_file_flags what a git-folder file implies. PendingChanges gathers
 * work-tree paths and grows coarser as they pile up. PathFilter then asks libgit2 whether such a
 * path counts, caching its folder verdicts for as long as the filter lives. PathWatchers passes
 * the result on to views, and its list is the one piece of state here guarded by a lock.
 */
#include "zorv_git/refresh/changes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/status/library_index.h"

namespace zorv_git::refresh {

namespace {

// Empty parts are dropped, so "refs//heads/" gives "refs" and "heads". The views point into
// `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at <= path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > at) out.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return out;
}

// "a/b" gives "a"; a name without a slash gives "", which stands for the work tree itself.
std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> relative_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string& p = path.native();
  std::string f = folder.native();
  while (f.size() > 1 && f.back() == '/') f.pop_back();
  if (p == f) return std::string();
  // "/" still ends in a slash after the trimming, so the separator test below would look one
  // character too far: in "/a" it would meet 'a'.
  if (f == "/") return p.starts_with('/') ? std::optional<std::string>(p.substr(1)) : std::nullopt;
  // The separator test keeps "/wx/file" out of "/w", although the text starts the same.
  if (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/') return p.substr(f.size() + 1);
  return std::nullopt;
}

PathClass classify_path(const std::filesystem::path& path, const WatchedFolders& folders) {
  // The own git folder must be tried first. That of a linked work tree, such as
  // "/m/.git/worktrees/l", lies inside the common folder, which would give its index no flag. Both
  // come before the work tree, which usually holds ".git".
  if (auto rel = relative_inside(path, folders.git_dir)) {
    return {PathClass::Kind::GitFolder, git_file_flags(*rel, true), {}};
  }
  if (auto rel = relative_inside(path, folders.common_dir)) {
    return {PathClass::Kind::GitFolder, git_file_flags(*rel, false), {}};
  }
  if (!folders.work_tree) return {};
  auto rel = relative_inside(path, *folders.work_tree);
  if (!rel) return {};
  for (std::string_view part : components(*rel)) {
    if (part == ".git") return {PathClass::Kind::GitFolder, 0, {}};  // a repository inside the work tree
  }
  return {PathClass::Kind::WorkTree, 0, std::move(*rel)};
}

uint8_t git_file_flags(std::string_view relative, bool own) {
  const auto parts = components(relative);
  if (parts.empty()) return 0;
  const std::string_view last = parts.back();
  // Git writes "x.lock" and renames it to "x", so the change that counts arrives under the real
  // name. The length test leaves a bare ".lock" alone.
  if (last.size() > 5 && last.ends_with(".lock")) return 0;  // a lock file of any kind
  const std::string_view first = parts.front();
  const size_t n = parts.size();
  static constexpr std::array<std::string_view, 5> kOperationState = {"MERGE_HEAD", "REVERT_HEAD", "REBASE_HEAD",
                                                                      "CHERRY_PICK_HEAD", "BISECT_LOG"};
  if (n == 1 && (first == "HEAD" || first == "packed-refs" || first == "config" ||
                 std::find(kOperationState.begin(), kOperationState.end(), first) != kOperationState.end())) {
    return ChangeFlags::REFS;
  }
  if (n >= 2 && (first == "refs" || first == "reftable")) return ChangeFlags::REFS;
  // The exact depth picks out the HEAD and lock of linked work trees; "worktrees/feature/index"
  // falls through to 0.
  if (n == 3 && first == "worktrees" && (parts[2] == "HEAD" || parts[2] == "locked")) return ChangeFlags::REFS;
  if (n == 1 && first == "index") return own ? ChangeFlags::INDEX : 0;
  // Exclude rules decide which untracked files show, so this git-folder file counts as a work-tree
  // change.
  if (n == 2 && first == "info" && parts[1] == "exclude") return ChangeFlags::WORKTREE;
  return 0;
}

void PendingChanges::add_path(std::string_view path) {
  if (everything) return;
  // A duplicate adds nothing, so it can't trigger the collapse.
  if (!paths.emplace(path).second) return;
  if (paths.size() <= kMaxPendingPaths) return;
  std::unordered_set<std::string> folders;
  for (const std::string& p : paths) folders.insert(parent_of(p));
  // A parent of "" means a top-level entry changed, and its folder is the whole work tree. After
  // one collapse the set may hold folders such as "d3", whose own parent is "", so a second
  // overflow then ends in everything.
  if (folders.size() > kMaxPendingFolders || folders.contains("")) {
    set_everything();
  } else {
    paths = std::move(folders);
  }
}

PathFilter::PathFilter(git_repository* repo) {
  if (repo == nullptr || git_repository_is_bare(repo)) return;
  status::LibraryIndex index;
  if (status::read_library_index(repo, index, false) != 0) return;
  index_ = std::move(index.index);
  // Set only once the index has been read: a null `repo_` is what makes matters() accept every
  // path. The pointer is not owned, so the repository must outlive the filter.
  repo_ = repo;
  work_tree_ = git_repository_workdir(repo);
}

bool PathFilter::ignored(const std::string& path, bool as_folder) {
  int result = 0;
  // A final "/" makes the library judge the path as a folder, present or not.
  const std::string asked = as_folder ? path + "/" : path;
  // A failed query counts as not ignored, so the change is kept rather than lost.
  if (git_ignore_path_is_ignored(&result, repo_, asked.c_str()) != 0) return false;
  return result != 0;
}

bool PathFilter::matters(const std::string& path) {
  if (repo_ == nullptr) return true;
  size_t position = 0;
  // Tracked paths are settled before any ignore rule, because git goes on tracking a file that a
  // rule matches.
  if (git_index_find(&position, index_.get(), path.c_str()) == 0) return true;
  // The added slash finds tracked files below a folder without letting "src" match "srcx/a".
  if (git_index_find_prefix(&position, index_.get(), (path + "/").c_str()) == 0) return true;
  // Goes from the top down: "build/out/a.o" asks about "build", then "build/out". One ignored
  // folder settles it, since git can't re-include a file below an excluded folder.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    auto cached = folder_ignored_.find(folder);
    if (cached == folder_ignored_.end()) cached = folder_ignored_.emplace(folder, ignored(folder, true)).first;
    if (cached->second) return false;
  }
  struct stat st;
  // A path that is gone has no known type, so it matters only if it is ignored neither as a file
  // nor as a folder. A rule "build/" matches a deleted "build" only in the second form.
  if (::lstat((work_tree_ / path).c_str(), &st) != 0) return !ignored(path, false) && !ignored(path, true);
  return !ignored(path, S_ISDIR(st.st_mode));
}

std::shared_ptr<PathWatcher> PathWatchers::watch(std::string path) {
  auto watcher = std::make_shared<PathWatcher>(std::move(path));
  std::lock_guard guard(lock_);
  // Clearing expired entries here too keeps the list from growing while no changes arrive. The
  // list holds weak pointers, so a view stops watching by dropping its own.
  std::erase_if(watchers_, [](const std::weak_ptr<PathWatcher>& w) { return w.expired(); });
  watchers_.push_back(watcher);
  return watcher;
}

void PathWatchers::mark_changed(const ChangeSet& changes) {
  if (changes.kind == ChangeSet::Kind::None) return;
  std::lock_guard guard(lock_);
  std::erase_if(watchers_, [&](const std::weak_ptr<PathWatcher>& weak) {
    auto watcher = weak.lock();
    if (!watcher) return true;
    if (changes.kind == ChangeSet::Kind::Everything) {
      watcher->mark_stale();
      return false;
    }
    for (const std::string& changed : changes.paths) {
      // The changed path is the outer folder here: "src/app" marks a watcher of "src/app/main.rs",
      // but not the other way round.
      if (relative_inside(watcher->path(), changed)) {
        watcher->mark_stale();
        break;
      }
    }
    return false;
  });
}

}  // namespace zorv_git::refresh
