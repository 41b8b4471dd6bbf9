/*
 * Watches folders through inotify on a thread of its own and calls on_change_ there, without
 * saying what changed. An eventfd wakes that thread when the watcher is destroyed.
 */
#include "zorv_store/store/watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

#include "zorv_base/thread.h"

namespace zorv_store::store {

namespace {

// Everything but reading, opening and closing without a write.
constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                              IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<std::unique_ptr<FolderWatcher>, std::error_code> FolderWatcher::create(std::function<void()> on_change) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop < 0) {
    std::error_code error = last_error();
    ::close(fd);
    return std::unexpected(error);
  }
  // From here the watcher owns both descriptors, so its destructor closes them even if the thread
  // fails to start.
  std::unique_ptr<FolderWatcher> watcher(new FolderWatcher(fd, stop));
  // Set before the thread starts, because loop() may call it at once.
  watcher->on_change_ = std::move(on_change);
  try {
    watcher->thread_ = std::thread([w = watcher.get()] {
      zorv_base::set_thread_name("lorvandel-watch");
      w->loop();
    });
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  return watcher;
}

FolderWatcher::~FolderWatcher() {
  uint64_t one = 1;
  (void)::write(stop_fd_, &one, sizeof one);
  // The thread must end before the descriptors close, since it polls both. It is not joinable if
  // starting it failed.
  if (thread_.joinable()) thread_.join();
  ::close(inotify_fd_);
  ::close(stop_fd_);
}

std::expected<void, std::error_code> FolderWatcher::watch(const std::filesystem::path& folder) {
  // inotify does not descend, so each subfolder needs its own call.
  if (::inotify_add_watch(inotify_fd_, folder.c_str(), kChanges) < 0) return std::unexpected(last_error());
  return {};
}

void FolderWatcher::loop() {
  alignas(inotify_event) char buffer[4096];
  while (true) {
    pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      on_change_();
      return;
    }
    // Stop is checked first, so pending changes go unreported on shutdown.
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    bool changed = false;
    // Drains the queue until EAGAIN, so a burst of events gives one call. The event contents are
    // ignored.
    while (true) {
      ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n > 0) {
        changed = true;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) {
        // An error is reported like a change; the watcher sees nothing after it.
        on_change_();
        return;
      }
      break;
    }
    if (changed) on_change_();
  }
}

}  // namespace zorv_store::store
