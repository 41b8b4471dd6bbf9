#include "zorv_base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>
#include <vector>

#include "zorv_base/slices.h"

namespace zorv_base {

namespace {

class FileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zorv-file"; }
  std::string message(int value) const override {
    switch (static_cast<FileErrc>(value)) {
      case FileErrc::NotRegular:
        return "not a regular file";
      case FileErrc::TooLarge:
        return "the file is too large";
    }
    return "unknown file error";
  }
};

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

const std::error_category& file_category() {
  static const FileCategory category;
  return category;
}

std::error_code make_error_code(FileErrc e) { return {static_cast<int>(e), file_category()}; }

namespace {

struct Fd {
  explicit Fd(int value) : fd(value) {}
  Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int get() const { return fd; }
  int fd;
};

std::expected<Fd, std::error_code> open_regular_file(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(last_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(last_error());
  if (S_ISDIR(st.st_mode)) return std::unexpected(std::error_code(EISDIR, std::generic_category()));
  if (!S_ISREG(st.st_mode)) return std::unexpected(make_error_code(FileErrc::NotRegular));
  return fd;
}

// Fills [at, at + n) of `out` from the file at the same offset; false when the file ended
// before or could not be read.
bool read_slice(int fd, char* out, size_t at, size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out + at, n, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    at += static_cast<size_t>(got);
    n -= static_cast<size_t>(got);
  }
  return true;
}

// Reads the first `size` bytes into `out`, which has room for them, in `parts` slices at once;
// false when a slice could not be read whole (the file shrank, or an error).
bool read_in_slices(int fd, char* out, size_t size, unsigned parts) {
  std::vector<char> ok(parts, 0);
  run_in_slices(size, parts, [&](unsigned part, uint64_t begin, uint64_t end) {
    ok[part] = read_slice(fd, out, begin, end - begin);
  });
  return std::find(ok.begin(), ok.end(), 0) == ok.end();
}

}  // namespace

std::expected<std::string, std::error_code> read_regular_file(const std::filesystem::path& path, size_t limit,
                                                              unsigned threads) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  std::string out;
  struct stat st {};
  size_t expected = 0;  // the size fstat gave; reading stops growing the buffer once past it
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0 && static_cast<size_t>(st.st_size) <= limit) {
    // Room for the whole file and one byte more, so that the read that finds the end needs no
    // more room; the bytes are read straight into it.
    expected = static_cast<size_t>(st.st_size);
    out.reserve(expected + 1);
    // Slices of at least some megabytes each; the loop below then reads on from their end, to
    // find the end of the file or what it grew by since.
    const unsigned parts = static_cast<unsigned>(std::clamp<size_t>(expected >> 23, 1, std::max(threads, 1u)));
    if (parts > 1) {
      bool whole = false;
      out.resize_and_overwrite(expected, [&](char* p, size_t) {
        whole = read_in_slices(fd->get(), p, expected, parts);
        return whole ? expected : 0;
      });
      if (!whole || ::lseek(fd->get(), static_cast<off_t>(expected), SEEK_SET) < 0) {
        out.clear();
        if (::lseek(fd->get(), 0, SEEK_SET) < 0) return std::unexpected(last_error());
      }
    }
  }
  constexpr size_t kChunk = 16384;
  while (true) {
    const size_t have = out.size();
    // A file that grew since fstat gets room in chunks; one that did not needs only the one
    // byte kept for the read that finds its end, not a second copy of all it holds.
    const bool end_due = expected > 0 && have >= expected && out.capacity() > have;
    if (!end_due && out.capacity() - have < kChunk / 4) out.reserve(std::max(out.capacity() * 2, have + kChunk));
    // At most one byte past the limit, which is enough to tell that the file is too large.
    const size_t left = limit - have;
    const size_t room = std::min(out.capacity() - have, left < std::numeric_limits<size_t>::max() ? left + 1 : left);
    ssize_t n = 0;
    out.resize_and_overwrite(have + room, [&](char* p, size_t) {
      n = ::read(fd->get(), p + have, room);
      return have + static_cast<size_t>(n > 0 ? n : 0);
    });
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    if (out.size() > limit) return std::unexpected(make_error_code(FileErrc::TooLarge));
  }
  return out;
}

std::expected<FileStart, std::error_code> read_file_start(const std::filesystem::path& path, size_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  FileStart out;
  struct stat st {};
  if (::fstat(fd->get(), &st) == 0 && st.st_size > 0)
    out.bytes.reserve(std::min(static_cast<size_t>(st.st_size), limit));
  char chunk[16384];
  while (true) {
    // At most one byte past the limit, which tells that the file holds more.
    const size_t want = std::min(sizeof chunk, limit - out.bytes.size() + 1);
    const ssize_t n = ::read(fd->get(), chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    const size_t got = static_cast<size_t>(n);
    const size_t room = limit - out.bytes.size();
    out.bytes.append(chunk, std::min(got, room));
    if (got > room) {
      out.cut = true;
      break;
    }
  }
  return out;
}

std::expected<void, std::error_code> for_each_line(const std::filesystem::path& path, size_t keep,
                                                   const LineVisitor& line) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error());
  std::string kept;
  uint64_t length = 0;
  uint64_t number = 0;
  char chunk[65536];
  while (true) {
    const ssize_t n = ::read(fd->get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) break;
    std::string_view rest(chunk, static_cast<size_t>(n));
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      const std::string_view piece = rest.substr(0, nl);
      if (kept.size() < keep) kept.append(piece.substr(0, keep - kept.size()));
      length += piece.size();
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
      if (!line(kept, length, ++number)) return {};
      kept.clear();
      length = 0;
    }
  }
  if (length > 0) line(kept, length, ++number);
  return {};
}

}  // namespace zorv_base
