/*
 * Replaces a file by writing a temporary sibling and renaming it over the target, so readers see
 * the old content or the new, not a mixture. Links are resolved first, which keeps the link itself
 * in place. Failures after the temporary is created remove it again.
 */
#include "zorv_update/atomic_write.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

namespace zorv_update {

namespace {

// Together with the process id this keeps names distinct between threads and between running
// processes.
std::atomic<uint64_t> g_writer_count{0};

std::filesystem::path follow_links(std::filesystem::path path) {
  // Bounded, so that a link cycle ends in a failed write instead of a hang.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    // A dangling link still counts as a link, so its missing target is what gets created.
    if (!std::filesystem::is_symlink(path, ec)) return path;
    std::filesystem::path target = std::filesystem::read_symlink(path, ec);
    if (ec) return path;
    // A relative target is resolved against the link's own folder, not the working directory.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return path;
}

}  // namespace

std::expected<void, IoError> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                                   bool flush) {
  std::filesystem::path target = follow_links(path);
  std::error_code ec;
  if (target.has_parent_path()) {
    std::filesystem::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(IoError{ec});
  }
  // Staying in the target's folder keeps the rename within one directory, as rename cannot cross
  // filesystems.
  std::filesystem::path temp =
      target.parent_path() / fmt::format(".{}.{}-{}.tmp", target.filename().string(), ::getpid(), ++g_writer_count);
  // O_EXCL refuses an existing file instead of overwriting it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(IoError::from_errno());
  // Takes the error by value because close and unlink may change errno.
  auto fail = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(IoError::from_errno(error));
  };
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    // A write may accept fewer bytes than asked, so the loop continues with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Flushing comes before the rename so that the new name does not point at unflushed data.
  if (flush && ::fsync(fd) != 0) return fail(errno);
  // Does not use fail, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoError::from_errno(error));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(IoError::from_errno(error));
  }
  return {};
}

}  // namespace zorv_update
