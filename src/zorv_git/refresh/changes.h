#pragma once

// How the refresh loop reads file-system changes: the classification of a changed path into
// the git folder (with the ChangeFlags it implies), the work tree or neither; the set of
// changed work-tree paths waiting for the next refresh, collapsing to folders and then to
// "everything" when it grows; the test whether a changed work-tree path matters (tracked, or
// not ignored); and the per-file watchers that views hold to learn that a file changed.

#include <git2.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zorv_git/git2.h"

namespace zorv_git::refresh {

// The pending path set collapses to parent folders beyond this many paths...
inline constexpr size_t kMaxPendingPaths = 8192;
// ...and to everything beyond this many folders.
inline constexpr size_t kMaxPendingFolders = 4096;

// The folders a refresh loop watches, made canonical.
struct WatchedFolders {
  std::optional<std::filesystem::path> work_tree;  // none for a bare repository
  std::filesystem::path git_dir;
  std::filesystem::path common_dir;  // the git folder when there is no separate one
};

struct PathClass {
  enum class Kind : uint8_t { GitFolder, WorkTree, Outside };
  Kind kind = Kind::Outside;
  uint8_t flags = 0;     // GitFolder: the ChangeFlags it implies
  std::string relative;  // WorkTree: relative to the work tree ("" for the folder itself)
  bool operator==(const PathClass&) const = default;
};

// The relative path of `path` inside `folder` (component-wise), "" for the folder itself.
std::optional<std::string> relative_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

PathClass classify_path(const std::filesystem::path& path, const WatchedFolders& folders);

// The flags of a change to a file of the git folder, by its path relative to that folder;
// `own` is false for a file seen through the common folder.
uint8_t git_file_flags(std::string_view relative, bool own);

// What changed since the last refresh started.
struct PendingChanges {
  std::unordered_set<std::string> paths;  // relative to the work tree
  uint8_t flags = 0;                      // from the git folder
  bool everything = false;                // every work-tree path may have changed; `paths` is empty

  void add_path(std::string_view path);
  void set_everything() {
    everything = true;
    paths.clear();
  }
};

// Whether changed work-tree paths matter: tracked (or holding tracked files), or not ignored.
// Without the index or the ignore rules every path matters.
class PathFilter {
 public:
  // `repo` may be null (no handle could be made); its work tree, index and rules are read.
  explicit PathFilter(git_repository* repo);
  bool matters(const std::string& path);

 private:
  bool ignored(const std::string& path, bool as_folder);

  git_repository* repo_ = nullptr;
  git2::Index index_;
  std::filesystem::path work_tree_;
  std::unordered_map<std::string, bool> folder_ignored_;
};

// What a refresh tells the path watchers.
struct ChangeSet {
  enum class Kind : uint8_t { None, Paths, Everything };
  Kind kind = Kind::None;
  std::vector<std::string> paths;
};

// One watched work-tree file; `stale` is set once a change may have touched it.
class PathWatcher {
 public:
  explicit PathWatcher(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  bool is_stale() const { return stale_.load(std::memory_order_acquire); }
  void mark_stale() { stale_.store(true, std::memory_order_release); }

 private:
  std::string path_;
  std::atomic<bool> stale_{false};
};

class PathWatchers {
 public:
  std::shared_ptr<PathWatcher> watch(std::string path);
  // Marks the watchers whose path is one of the changed paths or lies inside one of them.
  void mark_changed(const ChangeSet& changes);

 private:
  std::mutex lock_;
  std::vector<std::weak_ptr<PathWatcher>> watchers_;
};

}  // namespace zorv_git::refresh
