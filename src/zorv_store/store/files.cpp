/*
 * Reads the store's text files and replaces them through a temporary file and a rename. write_file
 * resolves the target, fills a new file beside it, syncs it when durable and renames it into
 * place; write adds the StoreError. The temporary name carries the writer's process id, which
 * temp_file_owner reads back so that remove_stale_temp_files can tell leftovers from files still
 * in use. The name format and its parser must therefore change together.
 */
#include "zorv_store/store/files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <memory>

#include "zorv_base/file.h"
#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_store::store {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Counts temporary names across the whole process; being atomic, it gives two threads different
// numbers for the same target.
std::atomic<uint64_t> g_writes{0};

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// A write may take less than it was given: if 4 of 10 bytes go out, the view shrinks to the other
// 6 and the loop goes on. Empty content succeeds without a write.
std::expected<void, std::error_code> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // Without this, a write that makes no progress would loop forever.
    if (n == 0) return std::unexpected(make_error_code(IoErrc::WriteZero));
    content.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

std::expected<void, std::error_code> sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

}  // namespace

std::expected<std::string, std::error_code> read_text(const std::filesystem::path& path) {
  auto out = zorv_base::read_regular_file(path);
  if (!out) return std::unexpected(out.error());
  if (!zorv_base::is_valid_utf8(*out)) return std::unexpected(make_error_code(IoErrc::NotUtf8));
  return std::move(*out);
}

std::expected<void, std::error_code> write_file(const std::filesystem::path& path, std::string_view content,
                                                bool durable) {
  // c_str() would end at the NUL, and the system calls would act on a shorter path than the caller
  // named.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(make_error_code(IoErrc::PathHasNul));
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec);
  }
  std::filesystem::path target = path;
  // Renaming over a symbolic link would replace the link itself, so the target becomes the
  // resolved path. realpath fails for a file that does not exist yet, and then `path` is used as
  // given.
  std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  if (real) target = real.get();

  std::filesystem::path name = target.filename();
  std::string shown = name.empty() || name == "." || name == ".." ? std::string() : zorv_base::lossy_utf8(name.native());
  Fd tmp;
  std::filesystem::path tmp_path;
  for (int attempt = 0; attempt < 100 && tmp.fd < 0; ++attempt) {
    tmp_path = target.parent_path() / fmt::format(".{}.{}.{}.tmp", shown, ::getpid(), ++g_writes);
    tmp.fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Just EEXIST is worth another try, since the next counter value gives a new name; other
    // errors would come back each time.
    if (tmp.fd < 0 && errno != EEXIST) return std::unexpected(last_error());
  }
  if (tmp.fd < 0) return std::unexpected(std::error_code(EEXIST, std::generic_category()));

  auto fail = [&](std::error_code error) -> std::expected<void, std::error_code> {
    if (tmp.fd >= 0) ::close(std::exchange(tmp.fd, -1));
    ::unlink(tmp_path.c_str());
    return std::unexpected(error);
  };
  if (auto ok = write_all(tmp.fd, content); !ok) return fail(ok.error());
  if (durable) {
    // Syncing before the rename keeps the new name from reaching the disk ahead of the content.
    if (auto ok = sync(tmp.fd); !ok) return fail(ok.error());
  }
  ::close(std::exchange(tmp.fd, -1));
  if (::rename(tmp_path.c_str(), target.c_str()) != 0) return fail(last_error());
  if (durable && target.has_parent_path()) {
    Fd folder;
    folder.fd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place, so a failed folder sync is not reported as a failed write.
    if (folder.fd >= 0) (void)sync(folder.fd);
  }
  return {};
}

std::expected<void, StoreError> write(const std::filesystem::path& path, std::string_view content) {
  auto ok = write_file(path, content, true);
  if (!ok) return std::unexpected(StoreError::io(path, "write", ok.error()));
  return {};
}

// Parses from the right, because the target's name may hold dots: ".settings.toml.4242.7.tmp"
// loses ".tmp", then ".7", and yields 4242. With `dot == 0`, ".4242.7.tmp" is refused, as it has
// no separate name part.
std::optional<long> temp_file_owner(std::string_view name) {
  if (!name.starts_with(".") || !name.ends_with(".tmp")) return std::nullopt;
  name.remove_suffix(4);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || !zorv_base::is_digits(name.substr(dot + 1))) return std::nullopt;
  name = name.substr(0, dot);
  dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !zorv_base::is_digits(name.substr(dot + 1))) return std::nullopt;
  std::string_view pid = name.substr(dot + 1);
  // Nine digits, at most 999999999, fit a 32-bit pid_t and cannot overflow stol.
  if (pid.size() > 9) return std::nullopt;
  return std::stol(std::string(pid));
}

void remove_stale_temp_files(const std::filesystem::path& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    auto owner = temp_file_owner(entry.path().filename().native());
    // Another thread of this process may still be writing its file. Zero must not reach kill,
    // which would take it as the caller's process group.
    if (!owner || *owner == ::getpid() || *owner <= 0) continue;
    // Signal 0 checks for the process without sending anything. EPERM still means that it exists,
    // so ESRCH alone marks the writer as gone.
    if (::kill(static_cast<pid_t>(*owner), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace zorv_store::store
