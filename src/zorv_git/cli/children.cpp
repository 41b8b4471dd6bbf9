/*
 * Keeps one process-wide table of running git children and ends them at quit. start_recorded adds
 * an entry under the table's lock, and the ChildRecord it hands out erases that entry when
 * dropped, which wakes the waits in end_running_children. That function closes the table, sends
 * TERM, waits, sends KILL to what is left and waits again. Lock files are then judged by their
 * time and by a scan of /proc for other git processes. Records have to be forgotten on another
 * thread meanwhile, or the waits run out their full grace.
 */
#include "zorv_git/cli/children.h"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "zorv_base/log.h"

namespace zorv_git::cli {

namespace {

using Wall = std::chrono::system_clock;

struct Entry {
  pid_t pid = -1;
  bool group = false;
  std::filesystem::path folder;
  Wall::time_point started;
};

struct Registry {
  std::mutex lock;
  std::condition_variable forgotten;
  std::map<uint64_t, Entry> running;
  // Ids start at 1 because 0 marks a ChildRecord that holds nothing. They only grow, so an id
  // being waited for cannot come to mean a later child.
  uint64_t next_id = 1;
  bool closing = false;
};

Registry& registry() {
  static Registry* r = new Registry();  // used by threads that outlive exit handlers
  return *r;
}

// File times are stamped from the kernel's coarse clock, which lags the precise one by up to a
// tick: a lock the child made at once must not look older than the child.
Wall::time_point coarse_now() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return Wall::time_point(std::chrono::duration_cast<Wall::duration>(std::chrono::seconds(now.tv_sec) +
                                                                     std::chrono::nanoseconds(now.tv_nsec)));
}

// A negative number makes kill() address a process group: pid 500 with group set is signalled as
// -500, which also reaches the helpers running in that group.
void send(const Entry& entry, int signal) { ::kill(entry.group ? -entry.pid : entry.pid, signal); }

// Waits until none of `ids` is running, or `until`; the ones still running.
std::vector<uint64_t> wait_for(std::vector<uint64_t> ids, std::chrono::steady_clock::time_point until) {
  Registry& r = registry();
  std::unique_lock guard(r.lock);
  auto left = [&] {
    std::vector<uint64_t> out;
    for (uint64_t id : ids)
      if (r.running.count(id)) out.push_back(id);
    return out;
  };
  // The wait gives up the lock while it sleeps, which lets forget() erase entries. The list is
  // built again afterwards because a timeout can leave some running.
  r.forgotten.wait_until(guard, until, [&] { return left().empty(); });
  return left();
}

// A linked work tree or a submodule has a .git file instead of a folder. Its line "gitdir: ../x"
// loses the first 8 characters, and the relative rest is taken from the work tree.
std::optional<std::filesystem::path> git_folder(const std::filesystem::path& work_tree) {
  std::error_code ec;
  const std::filesystem::path dot_git = work_tree / ".git";
  if (std::filesystem::is_directory(dot_git, ec)) return dot_git;
  std::ifstream file(dot_git);
  std::string line;
  if (!file || !std::getline(file, line) || !line.starts_with("gitdir: ")) return std::nullopt;
  std::filesystem::path target = line.substr(8);
  return target.is_absolute() ? target : work_tree / target;
}

// Compares whole path components, so /a/bc is not within /a/b, while /a/b itself is.
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

// Whether the process of a /proc entry is gone or only waits to be reaped.
bool has_ended(const std::filesystem::path& proc_entry) {
  std::ifstream stat(proc_entry / "stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return true;
  // The command name stands in parentheses and may itself hold a ")", so the last one is searched
  // for. In "7 (git) Z 1" the state is two characters after it.
  const size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  const char state = line[close + 2];
  return state == 'Z' || state == 'X';
}

// Whether a git process that is not this one's works in `work_tree` or `git_dir`.
bool foreign_git_in(const std::filesystem::path& work_tree, const std::filesystem::path& git_dir) {
  std::error_code ec;
  const pid_t self = ::getpid();
  for (const auto& dir : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = dir.path().filename().string();
    pid_t pid = 0;
    auto [at, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Only names that are a number to their last character are processes; this program's own is
    // passed over.
    if (error != std::errc() || at != name.data() + name.size() || pid == self) continue;
    std::ifstream comm(dir.path() / "comm");
    std::string command;
    if (!comm || !std::getline(comm, command) || !command.starts_with("git")) continue;
    std::error_code cwd_error;
    std::filesystem::path cwd = std::filesystem::read_symlink(dir.path() / "cwd", cwd_error);
    // A process whose folder cannot be read might work there: it counts, unless it has ended
    // (gone, or a zombie waiting for its parent), as git processes on a busy machine keep doing.
    // One in the middle of its exit has given up its folder but is not a zombie yet: look again
    // a few times before counting it.
    bool ended = false;
    for (int look = 0; cwd_error && look < 10; ++look) {
      if (has_ended(dir.path())) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      cwd_error.clear();
      cwd = std::filesystem::read_symlink(dir.path() / "cwd", cwd_error);
    }
    // The tenth pause is followed by another read of the folder but by no look at the state, so
    // that look is made here.
    if (ended || (cwd_error && has_ended(dir.path()))) continue;
    if (cwd_error || is_within(cwd, work_tree) || is_within(cwd, git_dir)) return true;
  }
  return false;
}

}  // namespace

static std::vector<std::filesystem::path> remove_locks_of(const Entry& entry, Wall::time_point killed) {
  std::vector<std::filesystem::path> removed;
  const std::optional<std::filesystem::path> git_dir = git_folder(entry.folder);
  if (!git_dir) return removed;
  for (const char* name : kChildLockFiles) {
    const std::filesystem::path lock = *git_dir / name;
    if (!lock_left_by(lock, entry.folder, entry.started, killed)) continue;
    std::error_code ec;
    if (std::filesystem::remove(lock, ec)) removed.push_back(lock);
  }
  return removed;
}

std::vector<std::filesystem::path> ChildRecord::remove_left_locks(Wall::time_point killed) const {
  std::optional<Entry> entry;
  {
    // The entry is copied so that the scan of /proc, which can pause, runs without holding up
    // starts and other records.
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto it = r.running.find(id_);
    if (it != r.running.end()) entry = it->second;
  }
  if (!entry) return {};
  return remove_locks_of(*entry, killed);
}

ChildRecord& ChildRecord::operator=(ChildRecord&& other) noexcept {
  if (this != &other) {
    // The entry held so far must go first: once its id is overwritten, this record could no longer
    // erase it.
    forget();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void ChildRecord::forget() {
  if (id_ == 0) return;
  Registry& r = registry();
  {
    std::lock_guard guard(r.lock);
    r.running.erase(id_);
  }
  id_ = 0;
  r.forgotten.notify_all();
}

struct ChildRegistryAccess {
  static ChildRecord make(uint64_t id) { return ChildRecord(id); }
};

std::expected<RecordedChild, std::error_code> start_recorded(
    const std::function<std::expected<Child, std::error_code>()>& start, const std::filesystem::path& folder,
    bool group) {
  Registry& r = registry();
  // Held while the child starts, so that ending the children cannot miss one.
  std::lock_guard guard(r.lock);
  // The flag is read under the same lock end_running_children sets it under, so a child is either
  // refused here or already in the table that function copies.
  if (r.closing) return std::unexpected(std::make_error_code(std::errc::operation_canceled));
  const Wall::time_point started = coarse_now();
  std::expected<Child, std::error_code> child = start();
  if (!child) return std::unexpected(child.error());
  const uint64_t id = r.next_id++;
  r.running.emplace(id, Entry{child->pid, group, folder, started});
  return RecordedChild{std::move(*child), ChildRegistryAccess::make(id)};
}

bool lock_left_by(const std::filesystem::path& lock, const std::filesystem::path& work_tree,
                  Wall::time_point started, Wall::time_point killed) {
  struct stat st {};
  // lstat does not follow a symbolic link, so a link at the lock's path is not a regular file and
  // is left alone.
  if (::lstat(lock.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto made = Wall::time_point(std::chrono::duration_cast<Wall::duration>(
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  // Both ends count: for a child that ran from 10.0 s to 12.5 s, a file of 10.0 passes and one of
  // 9.9 or 12.6 does not.
  if (made < started || made > killed) return false;
  return !foreign_git_in(work_tree, lock.parent_path());
}

EndedChildren end_running_children(std::chrono::milliseconds grace) {
  Registry& r = registry();
  std::map<uint64_t, Entry> running;
  {
    std::lock_guard guard(r.lock);
    r.closing = true;
    // This copy outlives the entries that forget() erases; the lock clean-up below takes the
    // folder and start time from it.
    running = r.running;
    for (const auto& [id, entry] : running) send(entry, SIGTERM);
  }
  EndedChildren ended;
  if (running.empty()) return ended;
  std::vector<uint64_t> ids;
  for (const auto& [id, entry] : running) ids.push_back(id);
  std::vector<uint64_t> stayed = wait_for(ids, std::chrono::steady_clock::now() + grace);
  ended.terminated = running.size() - stayed.size();
  if (stayed.empty()) return ended;

  Wall::time_point killed_at;
  {
    std::lock_guard guard(r.lock);
    killed_at = Wall::now();
    for (uint64_t id : stayed) {
      // Looked up again because the child may have been forgotten since the wait, and its process
      // number could by now belong to another process.
      auto it = r.running.find(id);
      if (it != r.running.end()) send(it->second, SIGKILL);
    }
  }
  ended.killed = stayed.size();
  (void)wait_for(stayed, std::chrono::steady_clock::now() + grace);
  for (uint64_t id : stayed) {
    std::vector<std::filesystem::path> removed = remove_locks_of(running.at(id), killed_at);
    ended.removed_locks.insert(ended.removed_locks.end(), removed.begin(), removed.end());
  }
  ZORV_INFO("zorv_git::cli", "git children ended at quit", zorv_base::log::field("terminated", ended.terminated),
            zorv_base::log::field("killed", ended.killed),
            zorv_base::log::field("removed_locks", ended.removed_locks.size()));
  return ended;
}

namespace detail {

void reopen_for_test() {
  std::lock_guard guard(registry().lock);
  registry().closing = false;
}

size_t running_children() {
  std::lock_guard guard(registry().lock);
  return registry().running.size();
}

}  // namespace detail

}  // namespace zorv_git::cli
