#include "zorv_git/status/working_status.h"

#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <latch>
#include <mutex>
#include <unordered_map>

#include "zorv_base/thread.h"
#include "zorv_base/utf8.h"
#include "zorv_git/fs_path.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"
#include "zorv_git/status/index_file.h"
#include "zorv_git/status/library_index.h"
#include "zorv_git/workers.h"

namespace zorv_git::status {

// The library's read of an index file on a thread of its own. The index is the thread's alone
// until it is taken, after which the taker's alone.
class IndexLoad {
 public:
  static std::shared_ptr<IndexLoad> start(const std::filesystem::path& path) {
    auto load = std::make_shared<IndexLoad>();
    const bool spawned = zorv_base::spawn_detached("zorv-status", [load, path] { load->run(path); });
    if (!spawned) load->run(path);
    return load;
  }
  bool finished() {
    std::lock_guard lock(mutex_);
    return done_;
  }
  // Whether it finished with the index whose content `checksum` names.
  bool holds(const Oid& checksum) {
    std::lock_guard lock(mutex_);
    return done_ && index_ && index_.content == checksum;
  }
  // Waits for the read; nothing when it failed (the library then says why when read again).
  LibraryIndex take() {
    std::unique_lock lock(mutex_);
    done_changed_.wait(lock, [&] { return done_; });
    return std::move(index_);
  }

 private:
  void run(const std::filesystem::path& path) {
    LibraryIndex index;
    try {
      if (open_library_index(path, index) != 0) git_error_clear();
    } catch (...) {
      // Taken as a failed read, on a thread that must not end the program: the status read's
      // own read of the index fails too and says why.
      index = LibraryIndex{};
    }
    std::lock_guard lock(mutex_);
    index_ = std::move(index);
    done_ = true;
    done_changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  LibraryIndex index_;
};

namespace {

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

// The bytes of a path that is not valid UTF-8; empty for one that is.
std::string raw_of(const char* path) {
  if (path == nullptr || zorv_base::is_valid_utf8(path)) return {};
  return path;
}

// The entry of one change of the staged side (HEAD to index) or of the unstaged side (index
// to work tree); the library shows an intent-to-add entry as a change of its empty blob.
std::optional<StatusEntry> entry_of(const git_diff_delta& delta, bool staged, bool intent_to_add) {
  StatusEntry entry{path_of(delta.new_file), staged, StatusKind::Modified, std::nullopt, raw_of(delta.new_file.path)};
  switch (delta.status) {
    case GIT_DELTA_ADDED:
      entry.kind = StatusKind::Added;
      break;
    case GIT_DELTA_DELETED:
      entry.path = path_of(delta.old_file);
      entry.raw_path = raw_of(delta.old_file.path);
      entry.kind = StatusKind::Deleted;
      break;
    case GIT_DELTA_MODIFIED:
      if (intent_to_add) entry.kind = StatusKind::Added;
      break;
    case GIT_DELTA_TYPECHANGE:  // staged, it is a change of mode
      if (!staged) entry.kind = intent_to_add ? StatusKind::Added : StatusKind::TypeChanged;
      break;
    case GIT_DELTA_RENAMED:
    case GIT_DELTA_COPIED:
      entry.kind = delta.status == GIT_DELTA_RENAMED ? StatusKind::Renamed : StatusKind::Copied;
      entry.source_path = path_of(delta.old_file);
      entry.raw_source_path = raw_of(delta.old_file.path);
      break;
    case GIT_DELTA_CONFLICTED:
      if (staged) return std::nullopt;  // one unstaged entry stands for a conflict
      entry.kind = StatusKind::Conflicted;
      break;
    case GIT_DELTA_UNTRACKED:
      entry.kind = StatusKind::Untracked;
      if (delta.new_file.mode == GIT_FILEMODE_TREE && !entry.path.ends_with('/')) {
        entry.path += '/';
        if (!entry.raw_path.empty()) entry.raw_path += '/';
      }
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
  return static_cast<const refresh::SupersedeToken*>(payload)->is_superseded() ? -1 : 0;
}

Oid oid_of(const git_oid* id) { return id ? Oid::from_raw(id->id) : Oid{}; }

// The tree the index makes up, when its cached trees are valid. Asked of a repository whose
// objects live in memory only, so that an index without valid cached trees, whose trees the
// library would write, writes nothing (and, without the blobs there, fails).
std::optional<Oid> cached_index_tree(git_index* index) {
  if (git_index_has_conflicts(index)) return std::nullopt;
  git_odb* raw_odb = nullptr;
  if (git_odb_new(&raw_odb) != 0) return std::nullopt;
  git2::Odb odb(raw_odb);
  git_odb_backend* memory = nullptr;
  if (git_mempack_new(&memory) != 0) return std::nullopt;
  if (git_odb_add_backend(odb.get(), memory, 1) != 0) {
    memory->free(memory);
    return std::nullopt;
  }
  git_repository* raw_repo = nullptr;
  if (git_repository_wrap_odb(&raw_repo, odb.get()) != 0) return std::nullopt;
  git2::Repository scratch(raw_repo);
  git_oid tree;
  if (git_index_write_tree_to(&tree, index, scratch.get()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return Oid::from_raw(tree.id);
}

// The staged side: HEAD's tree against the index, renames found as a rename of at least 50%
// similarity among at most 1000 candidates; the paths of intent-to-add entries, which belong
// to the unstaged side, go to `intents`. Fails with the library's code (or -1 once superseded).
std::expected<StatusCache::Staged, int> staged_side(git_repository* repo, git_tree* head, git_index* index,
                                                    uint64_t limit, const refresh::SupersedeToken& token,
                                                    std::vector<std::string>& intents) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE;
  options.progress_cb = stop_when_superseded;
  options.payload = const_cast<refresh::SupersedeToken*>(&token);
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
    if (delta->status == GIT_DELTA_ADDED && is_intent_to_add(index, delta->new_file.path)) {
      intents.push_back(delta->new_file.path ? delta->new_file.path : "");
      continue;
    }
    if (auto entry = entry_of(*delta, true, false)) {
      ++out.count;
      kept.offer(std::move(*entry));
    }
  }
  out.first = std::move(kept).sorted();
  return out;
}

struct UnstagedSide {
  std::vector<StatusEntry> first;  // the first `limit` entries
  uint64_t unstaged = 0;
  uint64_t untracked = 0;
  uint64_t conflicted = 0;
  std::vector<std::string> intents_seen;  // intent-to-add entries that had a change
};

// The unstaged side (the index against the work tree, untracked files one by one) of the
// paths in `pathlist` (each with everything below it), or of the whole work tree without one.
std::expected<UnstagedSide, int> unstaged_side(git_repository* repo, git_index* index,
                                               const std::vector<std::string>* pathlist, uint64_t limit,
                                               const refresh::SupersedeToken& token) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
  options.progress_cb = stop_when_superseded;
  options.payload = const_cast<refresh::SupersedeToken*>(&token);
  std::vector<char*> paths;
  if (pathlist != nullptr) {
    for (const std::string& p : *pathlist) paths.push_back(const_cast<char*>(p.c_str()));
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = {paths.data(), paths.size()};
  }
  git_diff* raw = nullptr;
  if (int rc = git_diff_index_to_workdir(&raw, repo, index, &options); rc != 0) return std::unexpected(rc);
  git2::Diff diff(raw);
  UnstagedSide out;
  FirstEntries kept(limit);
  const size_t count = git_diff_num_deltas(diff.get());
  for (size_t i = 0; i < count; ++i) {
    if (token.is_superseded()) return std::unexpected(-1);
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    const bool intent_to_add = delta->status != GIT_DELTA_UNTRACKED && is_intent_to_add(index, delta->new_file.path);
    auto entry = entry_of(*delta, false, intent_to_add);
    if (!entry) continue;
    if (intent_to_add) out.intents_seen.push_back(entry->path);
    ++(entry->kind == StatusKind::Untracked    ? out.untracked
       : entry->kind == StatusKind::Conflicted ? out.conflicted
                                               : out.unstaged);
    kept.offer(std::move(*entry));
  }
  out.first = std::move(kept).sorted();
  return out;
}

// The first index entry whose path is not below `key` in the index's byte order.
size_t lower_bound_path(git_index* index, const std::string& key) {
  size_t lo = 0, hi = git_index_entrycount(index);
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (std::strcmp(git_index_get_byindex(index, mid)->path, key.c_str()) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The range of index entries whose path begins with `prefix`.
std::pair<size_t, size_t> prefix_range(git_index* index, const std::string& prefix) {
  if (prefix.empty()) return {0, git_index_entrycount(index)};
  std::string after = prefix;
  ++after.back();
  return {lower_bound_path(index, prefix), lower_bound_path(index, after)};
}

// Whether the index has an entry (at any stage) for exactly `path`.
bool has_entry(git_index* index, const std::string& path) {
  const size_t at = lower_bound_path(index, path);
  return at < git_index_entrycount(index) && git_index_get_byindex(index, at)->path == path;
}

struct Piece {
  std::string path;
  uint64_t entries = 0;
};

// The entries directly inside folder `dir` ("" for the work tree), from the index and from
// the disk, each with its count of index entries.
std::vector<Piece> pieces_in(git_index* index, const std::filesystem::path& work_tree, const std::string& dir) {
  const std::string prefix = dir.empty() ? "" : dir + "/";
  std::unordered_map<std::string, uint64_t> counts;
  const auto [lo, hi] = prefix_range(index, prefix);
  for (size_t i = lo; i < hi; ++i) {
    std::string_view rest = git_index_get_byindex(index, i)->path + prefix.size();
    ++counts[std::string(rest.substr(0, rest.find('/')))];
  }
  std::error_code ec;
  for (std::filesystem::directory_iterator it(work_tree / dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (dir.empty() && name == ".git") continue;
    counts.try_emplace(std::move(name), 0);
  }
  std::vector<Piece> out;
  for (auto& [name, n] : counts) out.push_back({prefix + name, n});
  return out;
}

// Splits the work tree into at most `parts` path lists of about equal numbers of index
// entries; fewer than two lists means it is not worth splitting. The lists together hold
// every path of the index and of the disk exactly once (a folder standing for all it holds).
// How many parts a scan of the work tree is worth.
size_t part_count(git_index* index, const StatusCache& cache) {
  const size_t n = git_index_entrycount(index);
  return std::min({cache.max_parts, n / std::max<size_t>(cache.entries_per_part, 1),
                   kStatusPartEntries / std::max<size_t>(n, 1)});
}

std::vector<std::vector<std::string>> plan_parts(git_index* index, const std::filesystem::path& work_tree, size_t parts) {
  const size_t n = git_index_entrycount(index);
  // The byte order of paths is what makes the prefix ranges contiguous.
  if (parts < 2 || (git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return {};
  const uint64_t largest = std::max<uint64_t>(n / (parts * 4), 1);
  std::vector<Piece> pieces = pieces_in(index, work_tree, "");
  for (bool split = true; split && pieces.size() < 4096;) {
    split = false;
    std::vector<Piece> next;
    for (Piece& piece : pieces) {
      struct stat st;
      // A folder on disk that is not itself in the index (as a file or a submodule).
      const bool folder = piece.entries > largest && ::lstat((work_tree / piece.path).c_str(), &st) == 0 &&
                          S_ISDIR(st.st_mode) && !has_entry(index, piece.path);
      if (!folder) {
        next.push_back(std::move(piece));
        continue;
      }
      auto inner = pieces_in(index, work_tree, piece.path);
      next.insert(next.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
      split = true;
    }
    pieces = std::move(next);
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.path < b.path; });
  std::vector<std::vector<std::string>> out(1);
  uint64_t taken = 0;
  for (Piece& piece : pieces) {
    if (taken >= (n * out.size()) / parts && out.size() < parts && !out.back().empty()) out.emplace_back();
    taken += piece.entries;
    out.back().push_back(std::move(piece.path));
  }
  return out;
}

// One part of the scan, on its own repository handle and index (kept in `slot` between reads).
// The handle reads objects through `odb`, the scan's one object database, which the library
// lets threads share; the index must have the content `checksum` names, else `replaced` is set.
std::expected<UnstagedSide, int> scan_part(const char* work_tree, git_odb* odb, const Oid& checksum, LibraryIndex& slot,
                                           const std::vector<std::string>& pathlist, uint64_t limit,
                                           const refresh::SupersedeToken& token, std::atomic<bool>& replaced) {
  git_repository* raw = nullptr;
  if (int rc = git_repository_open_ext(&raw, work_tree, GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr); rc != 0) {
    return std::unexpected(rc);
  }
  git2::Repository repo(raw);
  if (int rc = git_repository_set_odb(repo.get(), odb); rc != 0) return std::unexpected(rc);
  if (int rc = read_library_index(repo.get(), slot, false); rc != 0) return std::unexpected(rc);
  if (slot.content != checksum) {
    replaced = true;
    return std::unexpected(-1);
  }
  return unstaged_side(repo.get(), slot.index.get(), &pathlist, limit, token);
}

// The unstaged side of the path lists of `plan` (two or more), each list on a thread of its
// own with its own index, while `meanwhile` runs on the calling thread (which keeps `repo` and
// `index` to itself). Sets `replaced` when a list read other content than `checksum`, that of
// `index`, names.
std::expected<UnstagedSide, int> scan_in_parts(git_repository* repo, const Oid& checksum, StatusCache& cache,
                                               const std::vector<std::vector<std::string>>& plan, uint64_t limit,
                                               const refresh::SupersedeToken& token,
                                               const std::function<void()>& meanwhile, bool& replaced) {
  git_odb* raw_odb = nullptr;
  if (int rc = git_repository_odb(&raw_odb, repo); rc != 0) {
    meanwhile();
    return std::unexpected(rc);
  }
  git2::Odb odb(raw_odb);
  const char* work_tree = git_repository_workdir(repo);
  std::atomic<bool> part_replaced = false;
  cache.part_indexes.resize(plan.size());
  std::vector<std::expected<UnstagedSide, int>> results(plan.size(), std::unexpected(0));
  std::vector<std::string> thrown(plan.size());
  std::latch finished(static_cast<std::ptrdiff_t>(plan.size()));
  for (size_t i = 0; i < plan.size(); ++i) {
    auto part = [&, i] {
      try {
        results[i] =
            scan_part(work_tree, odb.get(), checksum, cache.part_indexes[i], plan[i], limit, token, part_replaced);
      } catch (...) {
        // A throw must neither end the process from this thread nor leave the latch waiting.
        thrown[i] = failure_text(std::current_exception());
        results[i] = std::unexpected(GIT_ERROR);
      }
      finished.count_down();
    };
    if (!zorv_base::spawn_detached("zorv-status", part)) part();
  }
  meanwhile();
  finished.wait();
  replaced = replaced || part_replaced;

  UnstagedSide all;
  FirstEntries kept(limit);
  for (size_t i = 0; i < results.size(); ++i) {
    auto& result = results[i];
    if (!result) {
      // The library's error is the calling thread's own: the reason of a path list whose scan
      // threw is set here, where the caller reads it.
      if (!thrown[i].empty()) git_error_set_str(GIT_ERROR_INVALID, thrown[i].c_str());
      return std::unexpected(result.error());
    }
    all.unstaged += result->unstaged;
    all.untracked += result->untracked;
    all.conflicted += result->conflicted;
    for (StatusEntry& entry : result->first) kept.offer(std::move(entry));
    all.intents_seen.insert(all.intents_seen.end(), result->intents_seen.begin(), result->intents_seen.end());
  }
  all.first = std::move(kept).sorted();
  return all;
}

// Whether the index folds the case of paths, which the quick pass cannot follow; unknown counts
// as folding.
bool folds_case(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return true;
  }
  git2::Config config(raw);
  int value = 0;
  if (int rc = git_config_get_bool(&value, config.get(), "core.ignorecase"); rc != 0) {
    git_error_clear();
    return rc != GIT_ENOTFOUND;
  }
  return value != 0;
}

// The number of index entries of the plan at `path` or below it.
size_t entries_under(const ScanPlan& plan, const std::string& path) {
  const auto& entries = plan.entries();
  auto at = [&](const std::string& key) {
    return std::lower_bound(entries.begin(), entries.end(), key,
                            [](const ScanPlan::Entry& e, const std::string& k) { return e.path < k; });
  };
  const auto exact = at(path);
  const size_t own = exact != entries.end() && exact->path == path ? 1 : 0;
  return own + static_cast<size_t>(at(path + '0') - at(path + '/'));  // '0' follows '/'
}

// The index a read works from: the file as read directly (when it could be), and the library's
// own read of it, made only once something needs it. `load` gives the library's index, or the
// library's code; -1 when it read other content than the file read directly (the file was
// replaced meanwhile), which `replaced` then tells.
struct IndexSource {
  const IndexFile* file = nullptr;
  git_index* index = nullptr;
  Oid content;  // of `index`
  bool replaced = false;
  std::function<int()> load;
};

// The unstaged side of the whole work tree; `meanwhile` runs once on the calling thread. With
// the time the index file was written, a quick pass first finds the paths whose stat data
// does not vouch for them, and the library reads only those. A large scan by the library is
// done in parts on threads of their own, each with its own index.
std::expected<UnstagedSide, int> scan_work_tree(git_repository* repo, StatusCache& cache, IndexSource& source,
                                                uint64_t limit, const refresh::SupersedeToken& token,
                                                const std::function<void()>& meanwhile,
                                                const std::optional<IndexStamp>& stamp) {
  const char* work_tree = git_repository_workdir(repo);
  bool ran = false;
  const std::function<void()> once = [&] {
    if (!ran) meanwhile();
    ran = true;
  };
  if (stamp && cache.quick_pass) {
    if (source.file) {
      cache.scan_plan = source.file->plan;
    } else if (!cache.scan_plan || cache.scan_plan->index_checksum() != source.content) {
      cache.scan_plan = ScanPlan::build(source.index, source.content);
    }
    if (cache.scan_plan) {
      auto paths = paths_to_read(*cache.scan_plan, work_tree, *stamp, cache.scan_share, token.as_function(), once);
      if (token.is_superseded()) return std::unexpected(-1);
      if (paths) {
        if (paths->empty()) return UnstagedSide{};
        if (int rc = source.load(); rc != 0) return std::unexpected(rc);
        // The library's work on a path: its index entries (a folder's, all of them).
        std::vector<size_t> work;
        size_t total = 0;
        for (const std::string& path : *paths) total += work.emplace_back(1 + entries_under(*cache.scan_plan, path));
        const size_t parts = std::min({part_count(source.index, cache), paths->size(),
                                       total / std::max<size_t>(cache.entries_per_part, 1)});
        if (parts < 2) return unstaged_side(repo, source.index, &*paths, limit, token);
        std::vector<std::vector<std::string>> plan(1);
        size_t taken = 0;
        for (size_t i = 0; i < paths->size(); ++i) {
          if (taken >= total * plan.size() / parts && plan.size() < parts && !plan.back().empty()) plan.emplace_back();
          taken += work[i];
          plan.back().push_back(std::move((*paths)[i]));
        }
        if (plan.size() < 2) return unstaged_side(repo, source.index, &plan[0], limit, token);
        return scan_in_parts(
            repo, source.content, cache, plan, limit, token, [] {}, source.replaced);
      }
    }
  }
  if (int rc = source.load(); rc != 0) {
    once();
    return std::unexpected(rc);
  }
  auto plan = plan_parts(source.index, work_tree, part_count(source.index, cache));
  if (plan.size() < 2) {
    once();
    return unstaged_side(repo, source.index, nullptr, limit, token);
  }
  return scan_in_parts(repo, source.content, cache, plan, limit, token, once, source.replaced);
}

// How a read takes the index: read directly where it can, then by the library and by each
// part of the scan; by the library and each part; or by the library alone, once, which no
// replacement of the file can come between.
enum class IndexReads { Direct, Library, LibraryOnce };

// The failure of a status read, with the library's message for `rc`.
std::unexpected<GitError> status_failure(git_repository* repo, int rc) {
  return std::unexpected<GitError>(
      GitError::Status{without_trailing_slash(git_repository_path(repo)), git2::last_error(rc)});
}

// HEAD's commit into `head`; an unborn branch has none, but a HEAD that names a commit that
// cannot be read would show every file as added: that is no status at all.
std::expected<void, GitError> read_head(git_repository* repo, git2::Commit& head) {
  git_reference* raw_ref = nullptr;
  int rc = git_repository_head(&raw_ref, repo);
  if (rc == 0) {
    git2::Reference ref(raw_ref);
    git_commit* raw_commit = nullptr;
    if (rc = git_commit_lookup(&raw_commit, repo, git_reference_target(ref.get())); rc != 0)
      return status_failure(repo, rc);
    head.reset(raw_commit);
  } else if (rc != GIT_ENOTFOUND && rc != GIT_EUNBORNBRANCH) {
    return status_failure(repo, rc);
  }
  return {};
}

// The staged side into `cache.staged`, unless HEAD's tree and the index are those of the cached
// one; `intents` gets the index's intent-to-add entries. A failure goes to `failure` as it
// happens: the library's message is the thread's latest error.
void read_staged_side(git_repository* repo, const git2::Commit& head, IndexSource& source, StatusCache& cache,
                      uint64_t limit, const refresh::SupersedeToken& token, std::vector<std::string>& intents,
                      std::optional<std::unexpected<GitError>>& failure) {
  const Oid head_tree = head ? oid_of(git_commit_tree_id(head.get())) : Oid{};
  const Oid checksum = source.file ? source.file->checksum : source.content;
  // Intent-to-add entries are found again from the index itself.
  auto intents_of_index = [&] {
    if (source.file) {
      intents = source.file->intents;
      return;
    }
    const size_t n = git_index_entrycount(source.index);
    for (size_t i = 0; i < n; ++i) {
      const git_index_entry* entry = git_index_get_byindex(source.index, i);
      if (entry->flags_extended & GIT_INDEX_ENTRY_INTENT_TO_ADD) intents.push_back(entry->path);
    }
  };
  if (cache.staged && cache.staged->head_tree == head_tree && cache.staged->index_checksum == checksum &&
      cache.staged->limit >= limit) {
    intents_of_index();
    return;
  }
  cache.staged.reset();
  // An index whose cached trees make up HEAD's very tree stages nothing, and no tree need be
  // read to tell.
  if (head && (source.file ? source.file->tree : cached_index_tree(source.index)) == head_tree) {
    intents_of_index();
    cache.staged = StatusCache::Staged{head_tree, checksum, limit, {}, 0};
    return;
  }
  if (int rc = source.load(); rc != 0) {
    failure.emplace(status_failure(repo, rc));
    return;
  }
  git2::Tree tree;
  if (head) {
    git_tree* raw_tree = nullptr;
    if (int rc = git_commit_tree(&raw_tree, head.get()); rc != 0) {
      failure.emplace(status_failure(repo, rc));
      return;
    }
    tree.reset(raw_tree);
  }
  auto staged = staged_side(repo, tree.get(), source.index, limit, token, intents);
  if (!staged) {
    failure.emplace(status_failure(repo, staged.error()));
    return;
  }
  staged->head_tree = head_tree;
  staged->index_checksum = checksum;
  cache.staged = std::move(*staged);
}

// One read of the status. Sets `replaced` when the index file was replaced between two of its
// reads (the direct one, the library's, a part's).
std::expected<WorkingStatus, GitError> collect_once(git_repository* repo, uint64_t limit,
                                                    const refresh::SupersedeToken& token, StatusCache* cache,
                                                    IndexReads reads, bool& replaced) {
  const bool direct = reads == IndexReads::Direct;
  WorkingStatus out;
  out.loaded = true;
  if (git_repository_is_bare(repo)) return out;
  out.has_work_tree = true;

  auto status_error = [&](int rc) { return status_failure(repo, rc); };
  // The library would block for ever reading a FIFO in the index's place.
  const std::filesystem::path index_path = std::filesystem::path(git_repository_path(repo)) / "index";
  struct stat index_file {};
  const bool has_index_file = ::stat(index_path.c_str(), &index_file) == 0;
  if (has_index_file && !S_ISREG(index_file.st_mode)) {
    return std::unexpected<GitError>(GitError::Status{without_trailing_slash(git_repository_path(repo)),
                                                      zorv_base::error_text("the index is not a regular file")});
  }
  StatusCache local;
  if (cache == nullptr) cache = &local;
  struct PartsKept {
    StatusCache& cache;
    size_t max_parts;
    ~PartsKept() { cache.max_parts = max_parts; }
  } parts_kept{*cache, cache->max_parts};
  if (reads == IndexReads::LibraryOnce) cache->max_parts = 1;

  IndexSource source;
  if (direct && has_index_file && cache->quick_pass && !folds_case(repo)) {
    cache->file = read_index_file(index_path, cache->file ? &*cache->file : nullptr);
    if (cache->file) source.file = &*cache->file;
  } else {
    cache->file.reset();
  }
  // The library's read of the file just read directly, begun on a thread of its own so that it
  // is there by the time the library is needed, if it is at all.
  auto current = [&](const LibraryIndex& index) {
    return source.file && index && index.content == source.file->checksum;
  };
  if (source.file && !current(cache->index) &&
      !(cache->loading && (!cache->loading->finished() || cache->loading->holds(source.file->checksum)))) {
    cache->loading = IndexLoad::start(index_path);
  }
  source.load = [&]() -> int {
    if (source.index != nullptr) return 0;
    if (cache->loading) {
      LibraryIndex loaded = cache->loading->take();
      cache->loading.reset();
      if (current(loaded)) cache->index = std::move(loaded);
    }
    // Read again after a replacement, the file's stamp is no proof: a new file can have the old
    // one's size, time and inode number.
    if (int rc = read_library_index(repo, cache->index, !direct); rc != 0) return rc;
    if (source.file && cache->index.content != source.file->checksum) {
      source.replaced = true;
      return -1;
    }
    source.index = cache->index.index.get();
    source.content = cache->index.content;
    return 0;
  };

  // When the index that was read was written; unknown if the file changed meanwhile.
  std::optional<IndexStamp> stamp;
  if (source.file) {
    stamp = source.file->stamp;
  } else {
    if (int rc = source.load(); rc != 0) return status_error(rc);
    struct stat after {};
    const bool has_after = ::stat(index_path.c_str(), &after) == 0;
    if (!has_after && !has_index_file) {
      stamp.emplace();  // no index file, no entry to vouch for
    } else if (has_after && has_index_file && after.st_mtim.tv_sec == index_file.st_mtim.tv_sec && after.st_mtim.tv_nsec == index_file.st_mtim.tv_nsec &&
               after.st_ctim.tv_sec == index_file.st_ctim.tv_sec && after.st_ctim.tv_nsec == index_file.st_ctim.tv_nsec &&
               after.st_size == index_file.st_size && after.st_ino == index_file.st_ino) {
      stamp = IndexStamp{after.st_mtim.tv_sec, after.st_mtim.tv_nsec};
    }
  }

  git2::Commit head;  // its tree is read only when the staged side is compared
  if (auto read = read_head(repo, head); !read) return std::unexpected(std::move(read.error()));

  // A failed walk of the library is a cancellation when the request was superseded.
  auto failed = [&](int rc) -> std::unexpected<GitError> {
    if (token.is_superseded()) return std::unexpected<GitError>(GitError::Cancelled{});
    return status_error(rc);
  };

  // The staged side, unless HEAD's tree and the index are those of the cached one.
  std::vector<std::string> intents;
  // Its failure, taken as it happens: the library's message is the thread's latest error.
  std::optional<std::unexpected<GitError>> staged_failure;
  auto read_staged = [&] { read_staged_side(repo, head, source, *cache, limit, token, intents, staged_failure); };
  auto unstaged = scan_work_tree(repo, *cache, source, limit, token, read_staged, stamp);
  if (source.replaced) {
    replaced = true;
    cache->staged.reset();
    return std::unexpected<GitError>(GitError::Cancelled{});
  }
  if (staged_failure) {
    if (token.is_superseded()) return std::unexpected<GitError>(GitError::Cancelled{});
    return std::move(*staged_failure);
  }
  if (!unstaged) return failed(unstaged.error());

  FirstEntries kept(limit);
  out.staged = cache->staged->count;
  for (size_t i = 0; i < cache->staged->first.size() && i < limit; ++i) kept.offer(cache->staged->first[i]);
  out.unstaged = unstaged->unstaged;
  out.untracked = unstaged->untracked;
  out.conflicted = unstaged->conflicted;
  for (StatusEntry& entry : unstaged->first) kept.offer(std::move(entry));
  // An intent-to-add entry whose file matches its empty blob shows no change of its own.
  std::sort(unstaged->intents_seen.begin(), unstaged->intents_seen.end());
  for (const std::string& raw : intents) {
    std::string path = zorv_base::lossy_utf8(raw);
    if (std::binary_search(unstaged->intents_seen.begin(), unstaged->intents_seen.end(), path)) continue;
    ++out.unstaged;
    kept.offer({std::move(path), false, StatusKind::Added, std::nullopt, raw_of(raw.c_str())});
  }
  if (token.is_superseded()) return std::unexpected(GitError::Cancelled{});
  out.entries = std::move(kept).sorted();
  return out;
}

}  // namespace

std::expected<WorkingStatus, GitError> WorkingStatus::collect(git_repository* repo, uint64_t limit,
                                                              const refresh::SupersedeToken& token,
                                                              StatusCache* cache) {
  // The index file replaced while it was read (git writes a new one and renames it over the
  // old): read again by the library, and at last by its one read alone.
  std::expected<WorkingStatus, GitError> status = std::unexpected(GitError::Cancelled{});
  for (IndexReads reads : {IndexReads::Direct, IndexReads::Library, IndexReads::LibraryOnce}) {
    bool replaced = false;
    status = collect_once(repo, limit, token, cache, reads, replaced);
    if (!replaced) break;
  }
  return status;
}

std::expected<WorkingStatus, GitError> WorkingStatus::read(const std::filesystem::path& path, uint64_t limit) {
  const auto start = std::chrono::steady_clock::now();
  auto repo = GitRepo::open(path);
  if (!repo) return std::unexpected(std::move(repo.error()));
  auto local = repo->local();
  if (!local) return std::unexpected(std::move(local.error()));
  const refresh::SupersedeToken never(std::make_shared<std::atomic<uint64_t>>(0), 0);
  auto status = collect(local->get(), limit, never);
  if (status) status->took = std::chrono::steady_clock::now() - start;
  return status;
}

}  // namespace zorv_git::status
