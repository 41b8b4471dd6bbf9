#include "zorv_git/status/library_index.h"

#include <dirent.h>
#include <git2/sys/repository.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zorv_git/status/index_file.h"

namespace zorv_git::status {

namespace {

// What tells one index file from the next written in its place.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{}, ctime{};

  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A split index keeps its shared index beside it: a folder without one holds no split index.
bool has_shared_index(const std::filesystem::path& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, "sharedindex.", 12) == 0) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// A split index made whole, and which of its entries the library's own look-ups read.
struct Whole {
  SplitIndex split;
  std::vector<size_t> looked_up;  // attribute files, submodules and their list
};

// An index file as last found: made whole when split, nothing when not split; why the library
// must not read it, when it must not.
struct Known {
  std::filesystem::path path;
  FileId id;
  std::shared_ptr<const Whole> whole;
  std::string fault;
};

// The index files most recently found, newest first; each handle opened looks its index up here.
constexpr size_t kKnownFiles = 8;
std::mutex g_known_lock;
std::vector<Known> g_known;

struct Found {
  std::shared_ptr<const Whole> whole;  // none: the file is not split (or there is none)
  std::string error;                   // why a split index cannot be made whole
  std::string fault;                   // why the library must not read the file
};

// The entries the library reads from a repository's own index for a look-up that names no
// index: the attributes files (for every diff and filter) and the submodules with their list.
std::vector<size_t> looked_up_entries(const SplitIndex& split) {
  std::vector<size_t> out;
  for (size_t i = 0; i < split.entries.size(); ++i) {
    const std::string& path = split.entries[i].path;
    const bool attributes = path == ".gitattributes" || path.ends_with("/.gitattributes");
    if (attributes || path == ".gitmodules" || split.entries[i].stat.mode == 0160000) out.push_back(i);
  }
  return out;
}

// What the index file at `index` is. Only a folder that holds a shared index is looked at
// closely, unless `closely` (the library failed to read the file: it may be a split index whose
// shared index is gone, or one that needs none).
Found split_index_at(const std::filesystem::path& index, bool closely = false) {
  const std::optional<FileId> id = file_id(index);
  if (!id) return {};
  if (!closely) {
    std::lock_guard guard(g_known_lock);
    for (auto it = g_known.begin(); it != g_known.end(); ++it) {
      if (it->path != index || !(it->id == *id)) continue;
      Known known = std::move(*it);
      g_known.erase(it);
      Found found{known.whole, {}, known.fault};
      g_known.insert(g_known.begin(), std::move(known));
      return found;
    }
  }
  Found found;
  if (closely || has_shared_index(index.parent_path())) {
    if (auto read = read_split_index(index)) {
      if (*read) {
        auto whole = std::make_shared<Whole>(Whole{std::move(**read), {}});
        whole->looked_up = looked_up_entries(whole->split);
        found.whole = std::move(whole);
      } else {
        found.error = "could not read the split index: " + read->error();
        return found;  // asked again next time: the shared index may turn up
      }
    }
  }
  if (!found.whole) found.fault = read_cached_trees_fault(index).value_or("");
  std::lock_guard guard(g_known_lock);
  std::erase_if(g_known, [&](const Known& k) { return k.path == index; });
  g_known.insert(g_known.begin(), Known{index, *id, found.whole, found.fault});
  if (g_known.size() > kKnownFiles) g_known.resize(kKnownFiles);
  return found;
}

// An entry whose file may have changed within the tick the index was written in: its size is
// cleared, as git clears it when it writes such an entry, so that the library compares the
// file's content rather than trust its stat data.
bool racily_clean(const IndexEntry& e, const IndexStamp& written) {
  if (written.seconds == 0) return false;
  return written.seconds < e.stat.mtime_s ||
         (written.seconds == e.stat.mtime_s && written.nanoseconds <= e.stat.mtime_ns);
}

// The index in memory of the split index's entries; of those at `only` when given.
int build_index(const SplitIndex& split, LibraryIndex& out, const std::vector<size_t>* only = nullptr) {
  git_index* raw = nullptr;
  if (int rc = git_index_new(&raw); rc != 0) return rc;
  git2::Index index(raw);
  const size_t count = only ? only->size() : split.entries.size();
  for (size_t i = 0; i < count; ++i) {
    const IndexEntry& e = split.entries[only ? (*only)[i] : i];
    git_index_entry entry{};
    entry.ctime = {static_cast<int32_t>(e.stat.ctime_s), e.stat.ctime_ns};
    entry.mtime = {static_cast<int32_t>(e.stat.mtime_s), e.stat.mtime_ns};
    entry.dev = e.stat.dev;
    entry.ino = e.stat.ino;
    entry.mode = e.stat.mode;
    entry.uid = e.stat.uid;
    entry.gid = e.stat.gid;
    entry.file_size = racily_clean(e, split.stamp) ? 0 : e.stat.size;
    std::memcpy(entry.id.id, e.id.bytes.data(), e.id.bytes.size());
    entry.flags = e.flags;
    entry.flags_extended = e.flags_extended;
    entry.path = e.path.c_str();
    if (int rc = git_index_add(index.get(), &entry); rc != 0) return rc;
  }
  out.index = std::move(index);
  out.content = split.checksum;
  return 0;
}

std::filesystem::path index_path_of(git_repository* repo) {
  return std::filesystem::path(git_repository_path(repo)) / "index";
}

int fail_with(const std::string& error) {
  git_error_set_str(GIT_ERROR_INDEX, error.c_str());
  return -1;
}

}  // namespace

int use_index(git_repository* repo, git_index* index) {
  // The library takes the owner away from an index set again on a repository that already
  // holds it (a read after one that kept the same index), so the repository lets go first.
  git_repository_set_index(repo, nullptr);
  git_repository_set_index(repo, index);
  return git_index_set_caps(index, GIT_INDEX_CAPABILITY_FROM_OWNER);
}

namespace {

// Takes the split index `split` into `slot`, made anew unless `slot` holds its content already.
int take_split(git_repository* repo, const SplitIndex& split, LibraryIndex& slot) {
  // An index in memory has no file the library could read again.
  const bool in_memory = slot && git_index_path(slot.index.get()) == nullptr;
  if (!in_memory || slot.content != split.checksum) {
    slot.reset();
    if (int rc = build_index(split, slot); rc != 0) {
      slot.reset();
      return rc;
    }
  }
  if (int rc = use_index(repo, slot.index.get()); rc != 0) {
    slot.reset();
    return rc;
  }
  return 0;
}

// The library's own read of a plain index file into `slot`.
int read_plain(git_repository* repo, const std::filesystem::path& path, LibraryIndex& slot, bool force) {
  if (slot && git_index_path(slot.index.get()) == nullptr) slot.reset();
  if (slot) {
    if (int rc = use_index(repo, slot.index.get()); rc != 0) {
      slot.reset();
      return rc;
    }
  } else {
    git_index* raw = nullptr;
    if (int rc = git_repository_index(&raw, repo); rc != 0) return rc;
    slot.index.reset(raw);
    if (git_index_path(raw) == nullptr) {
      // The handle was given the index of a file that was split when it was opened.
      slot.reset();
      if (int rc = git_index_open(&raw, path.c_str()); rc != 0) return rc;
      slot.index.reset(raw);
      if (int rc = use_index(repo, raw); rc != 0) {
        slot.reset();
        return rc;
      }
    }
  }
  if (int rc = git_index_read(slot.index.get(), force); rc != 0) {
    slot.reset();
    return rc;
  }
  const git_oid* checksum = git_index_checksum(slot.index.get());
  slot.content = checksum ? Oid::from_raw(checksum->id) : Oid{};
  return 0;
}

}  // namespace

int read_library_index(git_repository* repo, LibraryIndex& slot, bool force) {
  const std::filesystem::path path = index_path_of(repo);
  Found found = split_index_at(path);
  if (found.whole) return take_split(repo, found.whole->split, slot);
  if (!found.fault.empty()) {
    slot.reset();
    return fail_with(found.fault);
  }
  const int rc = read_plain(repo, path, slot, force);
  if (rc == 0) return 0;
  if (auto fault = index_file_fault(path)) return fail_with(*fault);
  found = split_index_at(path, true);
  if (found.whole) return take_split(repo, found.whole->split, slot);
  return found.error.empty() ? rc : fail_with(found.error);
}

int open_library_index(const std::filesystem::path& path, LibraryIndex& out) {
  out.reset();
  Found found = split_index_at(path);
  if (found.whole) return build_index(found.whole->split, out);
  if (!found.fault.empty()) return fail_with(found.fault);
  git_index* raw = nullptr;
  if (int rc = git_index_open(&raw, path.c_str()); rc != 0) {
    if (auto fault = index_file_fault(path)) return fail_with(*fault);
    found = split_index_at(path, true);
    if (found.whole) return build_index(found.whole->split, out);
    return found.error.empty() ? rc : fail_with(found.error);
  }
  out.index.reset(raw);
  const git_oid* checksum = git_index_checksum(raw);
  out.content = checksum ? Oid::from_raw(checksum->id) : Oid{};
  return 0;
}

void adopt_split_index(git_repository* repo) {
  Found found = split_index_at(index_path_of(repo));
  if (!found.fault.empty()) {
    // An index the library must not read: its own look-ups find no entries instead.
    git_index* raw = nullptr;
    if (git_index_new(&raw) != 0) return git_error_clear();
    git2::Index empty(raw);
    if (use_index(repo, empty.get()) != 0) git_error_clear();
    return;
  }
  if (!found.whole) return;
  // Only what the library's own look-ups read: a whole index for every handle would cost as
  // much as reading the index each time one is opened.
  LibraryIndex built;
  if (build_index(found.whole->split, built, &found.whole->looked_up) != 0 || use_index(repo, built.index.get()) != 0)
    git_error_clear();
}

}  // namespace zorv_git::status
