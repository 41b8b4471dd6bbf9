#include "zorv_git/status/working_status.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>

#include "zorv_base/log.h"
#include "zorv_base/utf8.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::status {

namespace {

const char* kind_name(StatusKind kind) {
  switch (kind) {
    case StatusKind::Added:
      return "Added";
    case StatusKind::Modified:
      return "Modified";
    case StatusKind::Deleted:
      return "Deleted";
    case StatusKind::Renamed:
      return "Renamed";
    case StatusKind::Copied:
      return "Copied";
    case StatusKind::TypeChanged:
      return "TypeChanged";
    case StatusKind::Untracked:
      return "Untracked";
    case StatusKind::Conflicted:
      return "Conflicted";
  }
  return "?";
}

std::filesystem::path git_dir_of(git_repository* repo) {
  std::string dir = git_repository_path(repo);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Keeps the first `limit` entries in entry order: a max-heap whose top is the largest kept.
class FirstEntries {
 public:
  explicit FirstEntries(uint64_t limit) : limit_(limit) {}

  void offer(StatusEntry entry) {
    if (heap_.size() < limit_) {
      heap_.push_back(std::move(entry));
      std::push_heap(heap_.begin(), heap_.end());
    } else if (!heap_.empty() && entry < heap_.front()) {
      std::pop_heap(heap_.begin(), heap_.end());
      heap_.back() = std::move(entry);
      std::push_heap(heap_.begin(), heap_.end());
    }
  }

  std::vector<StatusEntry> sorted() && {
    std::sort_heap(heap_.begin(), heap_.end());
    return std::move(heap_);
  }

 private:
  uint64_t limit_;
  std::vector<StatusEntry> heap_;
};

std::string path_of(const git_diff_file& file) { return zorv_base::lossy_utf8(file.path ? file.path : ""); }

std::optional<StatusEntry> staged_entry(const git_diff_delta& delta) {
  StatusEntry entry{path_of(delta.new_file), true, StatusKind::Modified, std::nullopt};
  switch (delta.status) {
    case GIT_DELTA_ADDED:
      entry.kind = StatusKind::Added;
      break;
    case GIT_DELTA_DELETED:
      entry.path = path_of(delta.old_file);
      entry.kind = StatusKind::Deleted;
      break;
    case GIT_DELTA_MODIFIED:
    case GIT_DELTA_TYPECHANGE:  // a staged type change is a change of mode
      break;
    case GIT_DELTA_RENAMED:
      entry.kind = StatusKind::Renamed;
      entry.source_path = path_of(delta.old_file);
      break;
    case GIT_DELTA_COPIED:
      entry.kind = StatusKind::Copied;
      entry.source_path = path_of(delta.old_file);
      break;
    default:
      return std::nullopt;
  }
  return entry;
}

std::optional<StatusEntry> unstaged_entry(const git_diff_delta& delta, bool intent_to_add) {
  StatusEntry entry{path_of(delta.new_file), false, StatusKind::Modified, std::nullopt};
  switch (delta.status) {
    case GIT_DELTA_CONFLICTED:
      entry.kind = StatusKind::Conflicted;
      break;
    case GIT_DELTA_DELETED:
      entry.path = path_of(delta.old_file);
      entry.kind = StatusKind::Deleted;
      break;
    case GIT_DELTA_TYPECHANGE:
      entry.kind = intent_to_add ? StatusKind::Added : StatusKind::TypeChanged;
      break;
    case GIT_DELTA_MODIFIED:
    case GIT_DELTA_ADDED:
      entry.kind = intent_to_add ? StatusKind::Added : StatusKind::Modified;
      break;
    case GIT_DELTA_UNTRACKED:
      entry.kind = StatusKind::Untracked;
      if (delta.new_file.mode == GIT_FILEMODE_TREE && !entry.path.ends_with('/')) entry.path += '/';
      break;
    case GIT_DELTA_RENAMED:
      entry.kind = StatusKind::Renamed;
      entry.source_path = path_of(delta.old_file);
      break;
    case GIT_DELTA_COPIED:
      entry.kind = StatusKind::Copied;
      entry.source_path = path_of(delta.old_file);
      break;
    default:  // unmodified, ignored, unreadable
      return std::nullopt;
  }
  return entry;
}

// The library shows an intent-to-add entry as added to the index and changed in the work
// tree; it is an unstaged addition.
bool is_intent_to_add(git_index* index, const char* path) {
  if (index == nullptr || path == nullptr) return false;
  const git_index_entry* entry = git_index_get_bypath(index, path, 0);
  return entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
}

}  // namespace

std::string StatusEntry::debug() const {
  return fmt::format("StatusEntry {{ path: {}, staged: {}, kind: {}, source_path: {} }}",
                     zorv_base::log::debug_form(path), staged, kind_name(kind),
                     source_path ? fmt::format("Some({})", zorv_base::log::debug_form(*source_path)) : "None");
}

std::expected<WorkingStatus, GitError> WorkingStatus::collect(git_repository* repo, uint64_t limit,
                                                              const coalesce::SupersedeToken& token) {
  WorkingStatus out;
  out.loaded = true;
  if (git_repository_is_bare(repo)) return out;
  out.has_work_tree = true;

  auto status_error = [&](int rc) { return std::unexpected(GitError::Status{git_dir_of(repo), git2::last_error(rc)}); };
  git_index* raw_index = nullptr;
  if (int rc = git_repository_index(&raw_index, repo); rc != 0) return status_error(rc);
  git2::Index index(raw_index);

  git_status_options options = GIT_STATUS_OPTIONS_INIT;
  options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                  GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
  git_status_list* raw_list = nullptr;
  if (int rc = git_status_list_new(&raw_list, repo, &options); rc != 0) return status_error(rc);
  git2::StatusList list(raw_list);

  FirstEntries kept(limit);
  auto count_and_keep = [&](StatusEntry entry) {
    switch (entry.kind) {
      case StatusKind::Untracked:
        ++out.untracked;
        break;
      case StatusKind::Conflicted:
        ++out.conflicted;
        break;
      default:
        ++(entry.staged ? out.staged : out.unstaged);
    }
    kept.offer(std::move(entry));
  };

  const size_t count = git_status_list_entrycount(list.get());
  for (size_t i = 0; i < count; ++i) {
    // The list is complete before the first item, so stopping here ends the mapping early.
    if (token.is_superseded()) return std::unexpected(GitError::Cancelled{});
    const git_status_entry* item = git_status_byindex(list.get(), i);
    if (item == nullptr) return status_error(-1);
    const git_diff_delta* staged = item->head_to_index;
    const git_diff_delta* unstaged = item->index_to_workdir;
    if (item->status & GIT_STATUS_CONFLICTED) {
      const git_diff_delta* any = unstaged ? unstaged : staged;
      if (any != nullptr) count_and_keep({path_of(any->new_file), false, StatusKind::Conflicted, std::nullopt});
      continue;
    }
    const bool intent_to_add =
        staged != nullptr && staged->status == GIT_DELTA_ADDED && is_intent_to_add(index.get(), staged->new_file.path);
    if (staged != nullptr && !intent_to_add) {
      if (auto entry = staged_entry(*staged)) count_and_keep(std::move(*entry));
    }
    if (unstaged != nullptr) {
      if (auto entry = unstaged_entry(*unstaged, intent_to_add)) count_and_keep(std::move(*entry));
    } else if (intent_to_add) {
      count_and_keep({path_of(staged->new_file), false, StatusKind::Added, std::nullopt});
    }
  }
  if (token.is_superseded()) return std::unexpected(GitError::Cancelled{});
  out.entries = std::move(kept).sorted();
  return out;
}

std::expected<WorkingStatus, GitError> WorkingStatus::read(const std::filesystem::path& path, uint64_t limit) {
  const auto start = std::chrono::steady_clock::now();
  auto repo = GitRepo::open(path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto local = repo->local();
  if (!local) return std::unexpected(std::move(local.error()));
  const coalesce::SupersedeToken never(std::make_shared<std::atomic<uint64_t>>(0), 0);
  auto status = collect(local->get(), limit, never);
  if (status) status->took = std::chrono::steady_clock::now() - start;
  return status;
}

}  // namespace zorv_git::status
