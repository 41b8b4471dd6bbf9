#include "zorv_git/status/working_status.h"

#include <fmt/format.h>
#include <git2/sys/repository.h>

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

bool is_intent_to_add(git_index* index, const char* path) {
  if (path == nullptr) return false;
  const git_index_entry* entry = git_index_get_bypath(index, path, 0);
  return entry != nullptr && (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) != 0;
}

// Stops the library's walk once the request is superseded.
int stop_when_superseded(const git_diff*, const char*, const char*, void* payload) {
  return static_cast<const coalesce::SupersedeToken*>(payload)->is_superseded() ? -1 : 0;
}

Oid oid_of(const git_oid* id) { return id ? Oid::from_raw(id->id) : Oid{}; }

// The staged side: HEAD's tree against the index, renames found as a rename of at least 50%
// similarity among at most 1000 candidates; the paths of intent-to-add entries, which belong
// to the unstaged side, go to `intents`. Fails with the library's code (or -1 once superseded).
std::expected<StatusCache::Staged, int> staged_side(git_repository* repo, git_tree* head, git_index* index,
                                                    uint64_t limit, const coalesce::SupersedeToken& token,
                                                    std::vector<std::string>& intents) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  options.progress_cb = stop_when_superseded;
  options.payload = const_cast<coalesce::SupersedeToken*>(&token);
  git_diff* raw = nullptr;
  if (int rc = git_diff_tree_to_index(&raw, repo, head, index, &options); rc != 0) return std::unexpected(rc);
  git2::Diff diff(raw);
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_RENAMES;
  find.rename_threshold = 50;
  find.rename_limit = 1000;
  if (int rc = git_diff_find_similar(diff.get(), &find); rc != 0) return std::unexpected(rc);
  StatusCache::Staged out;
  out.limit = limit;
  FirstEntries kept(limit);
  const size_t count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count; ++i) {
    if (token.is_superseded()) return std::unexpected(-1);
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if (delta->status == GIT_DELTA_CONFLICTED) continue;  // the unstaged side's
    if (delta->status == GIT_DELTA_ADDED && is_intent_to_add(index, delta->new_file.path)) {
      intents.push_back(path_of(delta->new_file));
      continue;
    }
    if (auto entry = staged_entry(*delta)) {
      ++out.count;
      kept.offer(std::move(*entry));
    }
  }
  out.first = std::move(kept).sorted();
  return out;
}

}  // namespace

std::string StatusEntry::debug() const {
  return fmt::format("StatusEntry {{ path: {}, staged: {}, kind: {}, source_path: {} }}",
                     zorv_base::log::debug_form(path), staged, kind_name(kind),
                     source_path ? fmt::format("Some({})", zorv_base::log::debug_form(*source_path)) : "None");
}

std::expected<WorkingStatus, GitError> WorkingStatus::collect(git_repository* repo, uint64_t limit,
                                                              const coalesce::SupersedeToken& token,
                                                              StatusCache* cache) {
  WorkingStatus out;
  out.loaded = true;
  if (git_repository_is_bare(repo)) return out;
  out.has_work_tree = true;

  auto status_error = [&](int rc) { return std::unexpected(GitError::Status{git_dir_of(repo), git2::last_error(rc)}); };
  StatusCache local;
  if (cache == nullptr) cache = &local;
  if (cache->index) {
    git_repository_set_index(repo, cache->index.get());
    if (int rc = git_index_set_caps(cache->index.get(), GIT_INDEX_CAPABILITY_FROM_OWNER); rc != 0) {
      return status_error(rc);
    }
  } else {
    git_index* raw_index = nullptr;
    if (int rc = git_repository_index(&raw_index, repo); rc != 0) return status_error(rc);
    cache->index.reset(raw_index);
  }
  git_index* index = cache->index.get();
  if (int rc = git_index_read(index, false); rc != 0) {
    cache->index.reset();
    return status_error(rc);
  }

  git2::Tree head;
  {
    git_object* raw_tree = nullptr;
    int rc = git_revparse_single(&raw_tree, repo, "HEAD^{tree}");
    if (rc == 0) {
      head.reset(reinterpret_cast<git_tree*>(raw_tree));
    } else if (rc != GIT_ENOTFOUND && rc != GIT_EUNBORNBRANCH) {
      return status_error(rc);
    }
  }

  // A failed walk of the library is a cancellation when the request was superseded.
  auto failed = [&](int rc) -> std::unexpected<GitError> {
    if (token.is_superseded()) return std::unexpected<GitError>(GitError::Cancelled{});
    return std::unexpected<GitError>(GitError::Status{git_dir_of(repo), git2::last_error(rc)});
  };

  std::vector<std::string> intents;
  const Oid head_tree = head ? oid_of(git_tree_id(head.get())) : Oid{};
  const Oid checksum = oid_of(git_index_checksum(index));
  const bool reuse = cache->staged && cache->staged->head_tree == head_tree &&
                     cache->staged->index_checksum == checksum && cache->staged->limit >= limit;
  if (reuse) {
    // Intent-to-add entries are found again from the index itself.
    const size_t n = git_index_entrycount(index);
    for (size_t i = 0; i < n; ++i) {
      const git_index_entry* entry = git_index_get_byindex(index, i);
      if (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) intents.push_back(zorv_base::lossy_utf8(entry->path));
    }
  } else {
    auto staged = staged_side(repo, head.get(), index, limit, token, intents);
    if (!staged) return failed(staged.error());
    staged->head_tree = head_tree;
    staged->index_checksum = checksum;
    cache->staged = std::move(*staged);
  }

  FirstEntries kept(limit);
  out.staged = cache->staged->count;
  for (size_t i = 0; i < cache->staged->first.size() && i < limit; ++i) kept.offer(cache->staged->first[i]);

  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  options.progress_cb = stop_when_superseded;
  options.payload = const_cast<coalesce::SupersedeToken*>(&token);
  git_diff* raw_diff = nullptr;
  if (int rc = git_diff_index_to_workdir(&raw_diff, repo, index, &options); rc != 0) return failed(rc);
  git2::Diff diff(raw_diff);

  std::sort(intents.begin(), intents.end());
  std::vector<bool> intent_seen(intents.size(), false);
  auto count_and_keep = [&](StatusEntry entry) {
    switch (entry.kind) {
      case StatusKind::Untracked:
        ++out.untracked;
        break;
      case StatusKind::Conflicted:
        ++out.conflicted;
        break;
      default:
        ++out.unstaged;
    }
    kept.offer(std::move(entry));
  };
  const size_t count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count; ++i) {
    if (token.is_superseded()) return std::unexpected(GitError::Cancelled{});
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    auto intent = std::lower_bound(intents.begin(), intents.end(), path_of(delta->new_file));
    const bool intent_to_add = intent != intents.end() && *intent == path_of(delta->new_file);
    if (intent_to_add) intent_seen[intent - intents.begin()] = true;
    if (auto entry = unstaged_entry(*delta, intent_to_add)) count_and_keep(std::move(*entry));
  }
  // An intent-to-add entry whose file matches its empty blob shows no change of its own.
  for (size_t i = 0; i < intents.size(); ++i) {
    if (!intent_seen[i]) count_and_keep({intents[i], false, StatusKind::Added, std::nullopt});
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
