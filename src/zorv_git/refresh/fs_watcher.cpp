/*
 * Keeps a table from inotify watch descriptors to folder paths and uses it to turn kernel records
 * into callbacks with full paths. create() opens the inotify and stop descriptors and starts a
 * thread in run(), which polls both and passes each record to handle(). The table grows and
 * shrinks under `lock`, from that thread and from callers of watch_recursive. Callbacks run with
 * `lock` released, so they may add roots. The destructor signals the stop descriptor and waits for
 * `done`.
 */
#include "zorv_git/refresh/fs_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "zorv_base/thread.h"

namespace zorv_git::refresh {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the add fail if a folder was swapped for a file or a link
// after it was checked. IN_EXCL_UNLINK ends events for files that are deleted but still open.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;

// A path inside `folder` (component-wise), the folder itself included.
bool inside(const std::string& path, const std::string& folder) {
  if (!path.starts_with(folder)) return false;
  // The size test comes first so that the index stays in range. The last test admits the root "/",
  // which has no further separator after it.
  return path.size() == folder.size() || path[folder.size()] == '/' || folder.ends_with('/');
}

}  // namespace

// Owned by both the FsWatcher and its thread, so the descriptors stay open until run() has
// returned, even if the FsWatcher is destroyed on that thread.
struct FsWatcher::Shared {
  int inotify_fd = -1;
  int stop_fd = -1;
  Callback callback;
  Descend descend;

  mutable std::mutex lock;
  // Guarded by `lock`; `done_lock` guards the thread id and `done`.
  std::unordered_map<int, std::filesystem::path> folders;  // by watch descriptor

  std::mutex done_lock;
  std::condition_variable done_changed;
  bool done = false;
  std::thread::id thread;

  ~Shared() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (stop_fd >= 0) ::close(stop_fd);
  }

  // Adds watches over the tree at `root`, with the lock held; the paths found below it are
  // appended to `found` when given.
  std::expected<void, zorv_base::BoxedError> add_tree(const std::filesystem::path& root,
                                                      std::vector<std::filesystem::path>* found) {
    std::vector<std::filesystem::path> stack{root};
    while (!stack.empty()) {
      std::filesystem::path folder = std::move(stack.back());
      stack.pop_back();
      // The watch must come before the listing. An entry made after it raises an event and one
      // made before it is listed; the other way round, an entry made in between would be missed.
      // An entry may be reported twice.
      const int wd = ::inotify_add_watch(inotify_fd, folder.c_str(), kWatchMask);
      if (wd < 0) {
        const int err = errno;
        // Running out of watches or memory ends the walk, and the watches already placed stay. Any
        // other error counts only for the root of watch_recursive, which passes no `found`; a
        // folder that just appeared may already be gone.
        if (err == ENOSPC || err == ENOMEM || (folder == root && found == nullptr)) {
          return std::unexpected(zorv_base::io_error(err));
        }
        continue;  // gone or unreadable meanwhile
      }
      // inotify returns the same descriptor for a folder it already watches, so adding it again
      // just replaces the path.
      folders[wd] = folder;
      std::error_code ec;
      for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::path& child = it->path();
        if (found != nullptr) found->push_back(child);
        std::error_code type_ec;
        // is_directory follows links, hence the second test, which keeps link loops out. `descend`
        // runs with `lock` held, so it must not call back into the watcher.
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec) && descend(child)) stack.push_back(child);
      }
    }
    return {};
  }

  // A watch follows the folder, not its name, so after a move away the old entries would report
  // paths that no longer exist. Needs `lock` held.
  void forget_tree(const std::filesystem::path& root) {
    for (auto it = folders.begin(); it != folders.end();) {
      if (inside(it->second.native(), root.native())) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  void handle(const inotify_event& event) {
    // An overflow record belongs to no watch, so it must be handled before the lookup.
    if (event.mask & IN_Q_OVERFLOW) {
      callback(FsEvent{{}, true});
      return;
    }
    std::filesystem::path path;
    std::vector<std::filesystem::path> found;
    std::expected<void, zorv_base::BoxedError> added;
    {
      std::lock_guard guard(lock);
      auto folder = folders.find(event.wd);
      // Records still queued for a forgotten tree end here, along with the IN_IGNORED that each
      // removed watch sends.
      if (folder == folders.end()) return;
      // The kernel has dropped this watch, for instance because the folder was deleted.
      if (event.mask & IN_IGNORED) {
        folders.erase(folder);
        return;
      }
      // A name is present only for an entry inside the folder; without one the event is about the
      // folder itself.
      path = event.len > 0 ? folder->second / event.name : folder->second;
      if (event.mask & IN_ISDIR) {
        if (event.mask & IN_MOVED_FROM) forget_tree(path);
        if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && descend(path)) added = add_tree(path, &found);
      }
    }
    callback(FsEvent{{std::move(path)}, false});
    // Contents written before the new folder had its watch raised no events, so they are reported
    // from the listing, after the folder itself.
    if (!found.empty()) callback(FsEvent{std::move(found), false});
    if (!added) callback(std::unexpected(added.error()));
  }

  void run() {
    // Aligned because records are read in place through a cast.
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        callback(std::unexpected(zorv_base::io_error(errno)));
        return;
      }
      // Checked before reading, so events still waiting at a stop are dropped.
      if (fds[1].revents != 0) return;
      for (;;) {
        const ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
        if (n < 0) {
          if (errno == EINTR) continue;
          // The descriptor doesn't block, so this means the queue is empty and it is time to poll
          // again.
          if (errno == EAGAIN) break;
          callback(std::unexpected(zorv_base::io_error(errno)));
          return;
        }
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
          handle(*event);
          // Records vary in size: a 16-byte header plus `len` bytes of padded name. With `len` 16
          // the next one starts 32 bytes on.
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      }
    }
  }
};

std::expected<std::unique_ptr<FsWatcher>, zorv_base::BoxedError> FsWatcher::create(Callback callback, Descend descend) {
  auto shared = std::make_shared<Shared>();
  shared->callback = std::move(callback);
  shared->descend = std::move(descend);
  shared->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (shared->inotify_fd < 0) return std::unexpected(zorv_base::io_error(errno));
  shared->stop_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (shared->stop_fd < 0) return std::unexpected(zorv_base::io_error(errno));
  const bool started = zorv_base::spawn_detached("zorv-watcher", [shared] {
    {
      // Stored before run(), so a callback that destroys the watcher is recognised as being on
      // this thread.
      std::lock_guard guard(shared->done_lock);
      shared->thread = std::this_thread::get_id();
    }
    shared->run();
    std::lock_guard guard(shared->done_lock);
    shared->done = true;
    shared->done_changed.notify_all();
  });
  if (!started) return std::unexpected(zorv_base::error_text("could not start the watcher thread"));
  return std::unique_ptr<FsWatcher>(new FsWatcher(std::move(shared)));
}

FsWatcher::~FsWatcher() {
  const uint64_t one = 1;
  (void)!::write(shared_->stop_fd, &one, sizeof one);
  std::unique_lock guard(shared_->done_lock);
  // Waiting here for its own thread would never end. If the thread has not stored its id yet, the
  // empty id matches no running thread and the destructor waits.
  if (shared_->thread == std::this_thread::get_id()) return;
  shared_->done_changed.wait(guard, [&] { return shared_->done; });
}

std::expected<void, zorv_base::BoxedError> FsWatcher::watch_recursive(const std::filesystem::path& root) {
  std::lock_guard guard(shared_->lock);
  return shared_->add_tree(root, nullptr);
}

size_t FsWatcher::watch_count() const {
  std::lock_guard guard(shared_->lock);
  return shared_->folders.size();
}

}  // namespace zorv_git::refresh
