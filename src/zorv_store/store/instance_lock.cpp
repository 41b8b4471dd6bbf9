/*
 * Takes and releases the single-instance lock through a file descriptor. acquire opens the file
 * and tries flock once; the descriptor then moves into the InstanceLock, and closing it releases
 * the lock. The file stays on disk, as its existence means nothing.
 */
#include "zorv_store/store/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace zorv_store::store {

std::expected<std::optional<InstanceLock>, StoreError> InstanceLock::acquire(const Dirs& dirs) {
  std::filesystem::path path = dirs.lock_path();
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(StoreError::io(path, "create", ec));
  }
  // Not blocking: a FIFO in the lock's place would wait for a reader.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return std::unexpected(StoreError::io(path, "open", std::error_code(errno, std::generic_category())));
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<InstanceLock>(InstanceLock(fd));
  // Saved first, because close may change errno.
  int error = errno;
  ::close(fd);
  if (error == EWOULDBLOCK) return std::optional<InstanceLock>();
  return std::unexpected(StoreError::io(path, "lock", std::error_code(error, std::generic_category())));
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // A lock already held is given up before the new one is taken over.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace zorv_store::store
