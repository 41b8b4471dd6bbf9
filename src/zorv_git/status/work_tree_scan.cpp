#include "zorv_git/status/work_tree_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstring>
#include <optional>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "zorv_base/thread.h"

namespace zorv_git::status {

namespace {

constexpr uint32_t kGitlinkMode = 0160000u;

// The mode the index records for what is on disk; 0 for what it records no file as.
uint32_t index_mode(mode_t mode) {
  if (S_ISREG(mode)) return (mode & S_IXUSR) ? 0100755u : 0100644u;
  if (S_ISLNK(mode)) return 0120000u;
  return 0;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ScanPlan::Builder::Builder(const Oid& checksum) : plan_(new ScanPlan()) { plan_->checksum_ = checksum; }

void ScanPlan::Builder::add(std::string_view path, Entry e, uint16_t flags, uint16_t flags_extended) {
  std::vector<Entry>& entries = plan_->entries_;
  const std::string& paths = plan_->paths_;
  if (!spans_.empty() && std::string_view(paths).substr(spans_.back().first, spans_.back().second) == path) {
    entries.back().vouched = false;  // the stages of a conflict
    return;
  }
  const int stage = (flags & GIT_INDEX_ENTRY_STAGEMASK) >> GIT_INDEX_ENTRY_STAGESHIFT;
  e.vouched = stage == 0 && (flags & GIT_INDEX_ENTRY_VALID) == 0 &&
              (flags_extended & (GIT_INDEX_ENTRY_INTENT_TO_ADD | GIT_INDEX_ENTRY_SKIP_WORKTREE)) == 0 &&
              (e.mode == 0100644u || e.mode == 0100755u || e.mode == 0120000u || e.mode == kGitlinkMode);
  spans_.emplace_back(paths.size(), path.size());
  plan_->paths_.append(path);
  plan_->paths_.push_back('\0');
  entries.push_back(e);
}

std::shared_ptr<const ScanPlan> ScanPlan::Builder::finish() && {
  // The views are made once the paths no longer move.
  for (size_t i = 0; i < spans_.size(); ++i)
    plan_->entries_[i].path = std::string_view(plan_->paths_).substr(spans_[i].first, spans_[i].second);
  plan_->make_folders();
  return std::move(plan_);
}

std::shared_ptr<const ScanPlan> ScanPlan::build(git_index* index, std::optional<Oid> checksum) {
  if ((git_index_caps(index) & GIT_INDEX_CAPABILITY_IGNORE_CASE) != 0) return nullptr;
  if (!checksum) {
    const git_oid* read = git_index_checksum(index);
    checksum = read ? Oid::from_raw(read->id) : Oid{};
  }
  Builder builder(*checksum);
  const size_t n = git_index_entrycount(index);
  for (size_t i = 0; i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    builder.add(e->path,
                {{}, e->mtime.seconds, e->ctime.seconds, e->mtime.nanoseconds, e->ctime.nanoseconds, e->ino, e->uid,
                 e->gid, e->file_size, e->mode},
                e->flags, e->flags_extended);
  }
  return std::move(builder).finish();
}

void ScanPlan::make_folders() {
  std::vector<Entry>& entries = entries_;
  std::unordered_map<std::string_view, uint32_t> folder_of;
  std::vector<Folder>& folders = folders_;
  auto folder = [&](auto& self, std::string_view path) -> uint32_t {
    if (auto it = folder_of.find(path); it != folder_of.end()) return it->second;
    const auto id = static_cast<uint32_t>(folders.size());
    folders.push_back({path, {}});
    folder_of.emplace(path, id);
    if (!path.empty()) {
      const size_t slash = path.rfind('/');
      const uint32_t parent = self(self, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
      folders[parent].children.push_back({slash == std::string_view::npos ? path : path.substr(slash + 1), -1});
    }
    return id;
  };
  folder(folder, "");
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string_view path = entries[i].path;
    const size_t slash = path.rfind('/');
    const uint32_t in = folder(folder, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
    folders[in].children.push_back({slash == std::string_view::npos ? path : path.substr(slash + 1),
                                    static_cast<int32_t>(i)});
  }
  for (Folder& f : folders) {
    std::sort(f.children.begin(), f.children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    // A name that is both a file and a folder of the index is left to the library.
    auto& c = f.children;
    for (size_t i = 1; i < c.size(); ++i) {
      if (c[i].name != c[i - 1].name) continue;
      for (Child* d : {&c[i], &c[i - 1]})
        if (d->entry >= 0) entries[static_cast<size_t>(d->entry)].vouched = false;
    }
    c.erase(std::unique(c.begin(), c.end(), [](const Child& a, const Child& b) { return a.name == b.name; }), c.end());
  }
}

namespace {

// One thread's share of the folders.
struct ScanRun {
  ScanRun(const ScanPlan& plan, int root, IndexStamp stamp, const std::function<bool()>& stopped)
      : plan(plan), root(root), stamp(stamp), stopped(stopped) {}

  const ScanPlan& plan;
  int root;
  IndexStamp stamp;
  const std::function<bool()>& stopped;
  std::vector<std::string> paths;
  bool failed = false;

  struct Name {
    uint32_t at, size;
    unsigned char type;
  };
  std::vector<char> buffer = std::vector<char>(32 * 1024);
  std::string names;
  std::vector<Name> listed;

  void leave(std::string_view folder, std::string_view name) {
    std::string& p = paths.emplace_back(folder);
    if (!folder.empty()) p += '/';
    p += name;
  }

  // Whether the file's stat data is what the index recorded, and older than the index.
  bool unchanged(const ScanPlan::Entry& e, int dir, const char* name) const {
    if (!e.vouched) return false;
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (index_mode(st.st_mode) != e.mode || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > std::numeric_limits<uint32_t>::max() ||
        static_cast<uint32_t>(st.st_size) != e.size)
      return false;
    if (static_cast<int32_t>(st.st_mtim.tv_sec) != e.mtime_s || static_cast<uint32_t>(st.st_mtim.tv_nsec) != e.mtime_ns ||
        static_cast<int32_t>(st.st_ctim.tv_sec) != e.ctime_s || static_cast<uint32_t>(st.st_ctim.tv_nsec) != e.ctime_ns)
      return false;
    if (static_cast<uint32_t>(st.st_ino) != e.ino || st.st_uid != e.uid || st.st_gid != e.gid) return false;
    // Written in the same instant as the index or after it, the file may have changed
    // without its stat data showing it.
    const auto index_seconds = static_cast<int32_t>(stamp.seconds);
    return e.mtime_s < index_seconds || (e.mtime_s == index_seconds && e.mtime_ns < stamp.nanoseconds);
  }

  // Whether a submodule's folder holds no repository: one that is not checked out, which git
  // and the library both find unchanged whatever the folder holds.
  static bool unpopulated(int dir, std::string_view name, unsigned char type) {
    std::string inner(name);
    struct stat st;
    if (type != DT_DIR && (::fstatat(dir, inner.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)))
      return false;
    inner += "/.git";
    return ::fstatat(dir, inner.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
  }

  bool list(int dir, bool top) {
    names.clear();
    listed.clear();
    while (true) {
      const ssize_t got = ::getdents64(dir, buffer.data(), buffer.size());
      if (got < 0) return false;
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* d = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
        at += d->d_reclen;
        const std::string_view name(d->d_name);
        if (name == "." || name == ".." || (top && name == ".git")) continue;
        listed.push_back({static_cast<uint32_t>(names.size()), static_cast<uint32_t>(name.size()), d->d_type});
        names.append(name);
        names.push_back('\0');
      }
    }
    std::sort(listed.begin(), listed.end(), [&](const Name& a, const Name& b) { return view(a) < view(b); });
    return true;
  }
  std::string_view view(const Name& n) const { return {names.data() + n.at, n.size}; }

  void folder(const ScanPlan::Folder& f) {
    const bool top = f.path.empty();
    const Fd dir(top ? ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                     : ::openat(root, std::string(f.path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0 || !list(dir.get(), top)) {
      if (top) {
        failed = true;
      } else {
        paths.emplace_back(f.path);
      }
      return;
    }
    const auto& children = f.children;
    size_t i = 0, j = 0;
    while (i < children.size() || j < listed.size()) {
      const int order = i == children.size() ? 1 : j == listed.size() ? -1 : children[i].name.compare(view(listed[j]));
      if (order < 0) {  // gone from the disk
        leave(f.path, children[i++].name);
        continue;
      }
      const Name& on_disk = listed[j++];
      const std::string_view name = view(on_disk);
      if (order > 0) {
        // A repository of its own inside a folder of the index is the library's to judge.
        if (name == ".git") {
          paths.emplace_back(f.path);
          return;
        }
        leave(f.path, name);
        continue;
      }
      const ScanPlan::Child& child = children[i++];
      bool kept = false;
      if (child.entry < 0) {
        kept = on_disk.type == DT_DIR;
        if (on_disk.type == DT_UNKNOWN) {
          struct stat st;
          kept = ::fstatat(dir.get(), names.data() + on_disk.at, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
      } else if (const ScanPlan::Entry& e = plan.entries()[static_cast<size_t>(child.entry)]; e.mode == kGitlinkMode) {
        kept = e.vouched && unpopulated(dir.get(), name, on_disk.type);
      } else {
        kept = on_disk.type != DT_DIR && unchanged(e, dir.get(), names.data() + on_disk.at);
      }
      if (!kept) leave(f.path, name);
    }
  }

  void folders(size_t from, size_t to) {
    for (size_t k = from; k < to && !failed; ++k) {
      if (stopped && stopped()) {
        failed = true;
        return;
      }
      folder(plan.folders()[k]);
    }
  }
};

}  // namespace

namespace {

// What the threads of one pass share. The folders are cut into chunks that the threads take
// one at a time, so that a thread the machine leaves waiting holds up no more than its own
// chunk; a thread that starts once every chunk is taken touches only `next`.
struct ScanShared {
  const ScanPlan* plan = nullptr;
  int root = -1;
  IndexStamp stamp;
  const std::function<bool()>* stopped = nullptr;
  std::vector<size_t> bounds;  // chunk k holds the folders from bounds[k] to bounds[k + 1]
  std::vector<std::vector<std::string>> paths;  // of each chunk
  std::unique_ptr<bool[]> failed;               // of each chunk
  std::atomic<size_t> next = 0;
  std::atomic<size_t> done = 0;

  size_t chunks() const { return bounds.size() - 1; }

  void work() {
    std::optional<ScanRun> run;
    for (size_t k = next.fetch_add(1); k < chunks(); k = next.fetch_add(1)) {
      try {
        if (!run) run.emplace(*plan, root, stamp, *stopped);
        run->paths.clear();
        run->failed = false;
        run->folders(bounds[k], bounds[k + 1]);
        paths[k] = std::move(run->paths);
        failed[k] = run->failed;
      } catch (...) {
        // A chunk that could not be scanned is left to the library, as a failed one is; the
        // thread must not end the process nor leave the pass waiting for the chunk.
        run.reset();
        failed[k] = true;
      }
      if (done.fetch_add(1) + 1 == chunks()) done.notify_all();
    }
  }
};

}  // namespace

std::optional<std::vector<std::string>> paths_to_read(const ScanPlan& plan, const std::filesystem::path& work_tree,
                                                      const IndexStamp& stamp, const ScanShare& share,
                                                      const std::function<bool()>& stopped,
                                                      const std::function<void()>& meanwhile) {
  const Fd root(::open(work_tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    meanwhile();
    return std::nullopt;
  }
  const auto& folders = plan.folders();
  size_t names = 0;
  for (const auto& f : folders) names += f.children.size() + 1;
  const size_t threads =
      std::clamp<size_t>(names / std::max<size_t>(share.names_per_thread, 1), 1, std::max<size_t>(share.threads, 1));

  auto shared = std::make_shared<ScanShared>();
  shared->plan = &plan;
  shared->root = root.get();
  shared->stamp = stamp;
  shared->stopped = &stopped;
  // Consecutive folders of about equal numbers of names, several chunks for each thread.
  const size_t chunks = threads == 1 ? 1 : threads * 8;
  shared->bounds = {0};
  size_t taken = 0;
  for (size_t k = 0; k < folders.size(); ++k) {
    taken += folders[k].children.size() + 1;
    if (shared->bounds.size() < chunks && taken >= names * shared->bounds.size() / chunks)
      shared->bounds.push_back(k + 1);
  }
  if (shared->bounds.back() != folders.size()) shared->bounds.push_back(folders.size());
  shared->paths.resize(shared->chunks());
  shared->failed = std::make_unique<bool[]>(shared->chunks());

  for (size_t t = 1; t < threads; ++t) {
    if (!zorv_base::spawn_detached("zorv-status", [shared] { shared->work(); })) break;
  }
  meanwhile();
  shared->work();
  for (size_t d = shared->done.load(); d != shared->chunks(); d = shared->done.load()) shared->done.wait(d);

  std::vector<std::string> all;
  for (size_t k = 0; k < shared->chunks(); ++k) {
    if (shared->failed[k]) return std::nullopt;
    all.insert(all.end(), std::make_move_iterator(shared->paths[k].begin()),
               std::make_move_iterator(shared->paths[k].end()));
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  // A folder left to the library stands for everything in it.
  std::unordered_set<std::string_view> kept;
  std::vector<std::string> out;
  out.reserve(all.size());  // the views in `kept` point into its strings
  for (std::string& p : all) {
    bool inside = false;
    for (size_t slash = p.find('/'); slash != std::string::npos && !inside; slash = p.find('/', slash + 1))
      inside = kept.contains(std::string_view(p).substr(0, slash));
    if (inside) continue;
    out.push_back(std::move(p));
    kept.insert(out.back());
  }
  return out;
}

}  // namespace zorv_git::status
