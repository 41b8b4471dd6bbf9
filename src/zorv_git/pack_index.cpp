/*
 * Looks for pack indexes whose header, fanout and file size contradict each other. The search
 * lists an objects folder and those it borrows from, then passes the first bytes and the size of
 * each .idx file there to the check, stopping at the first fault. Ids, offsets and hashes are not
 * verified. Folders and files that cannot be opened are passed over, not reported.
 */
#include "zorv_git/pack_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "zorv_git/error.h"

namespace zorv_git {

namespace {

constexpr uint64_t kPackIndexHashes = 2 * 20;  // the pack's hash and the index's own
// git follows no longer chain of borrowed folders.
constexpr int kAlternatesDepth = 5;

uint32_t index_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

std::optional<std::string> index_file_fault(const std::filesystem::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO; the
  // S_ISREG test then drops it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;  // gone meanwhile, or unreadable: the library says so
  struct stat st {};
  uint8_t head[kPackIndexHead];
  ssize_t got = -1;
  // An empty regular file gives 0, not -1, and so is reported as too small.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got < 0) return std::nullopt;
  return pack_index_fault({head, static_cast<size_t>(got)}, static_cast<uint64_t>(st.st_size), path);
}

// Puts a folder before the ones it borrows from. Comparing device and inode instead of paths ends
// loops and drops a folder reached under two names.
void add_folders(const std::filesystem::path& objects, int depth, std::vector<std::filesystem::path>& out,
                 std::vector<std::pair<dev_t, ino_t>>& seen) {
  struct stat st {};
  if (::stat(objects.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
  seen.push_back(id);
  out.push_back(objects);
  // The first folder has depth 0, so one at depth 5 is still listed but its own alternates are not
  // read.
  if (depth >= kAlternatesDepth) return;
  std::ifstream alternates(objects / "info" / "alternates");
  for (std::string line; std::getline(alternates, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    // Joining with an absolute `line` gives that path alone; a relative one is taken from
    // `objects`.
    add_folders(objects / line, depth + 1, out, seen);
  }
}

}  // namespace

std::optional<std::string> pack_index_fault(std::span<const uint8_t> head, uint64_t size,
                                            const std::filesystem::path& path) {
  auto fault = [&](std::string before, std::string after = {}) { return before + path_text(path) + after; };
  // The least size is 1024 + 40 = 1064 bytes. Asking `head` for all it could hold keeps the fanout
  // reads below within bounds.
  if (size < 256 * 4 + kPackIndexHashes || head.size() < std::min<uint64_t>(size, kPackIndexHead))
    return fault("index file ", " is too small");
  const bool v2 = std::memcmp(head.data(), "\377tOc", 4) == 0;
  if (v2 && index_u32(head.data() + 4) != 2)
    return fault("index file ", " is version " + std::to_string(index_u32(head.data() + 4)) + " and is not supported");
  const uint8_t* fanout = head.data() + (v2 ? 8 : 0);
  uint64_t count = 0;
  for (int i = 0; i < 256; ++i) {
    const uint32_t n = index_u32(fanout + i * 4);
    // An entry counts the ids whose first byte is at most `i`, so entries may repeat but not fall,
    // and the last is the total.
    if (n < count) return fault("non-monotonic index ");
    count = n;
  }
  if (!v2) {
    // Here an object takes 24 bytes, a 4-byte offset and a 20-byte id, so one object means exactly
    // 1024 + 40 + 24 = 1088.
    if (size != 256 * 4 + kPackIndexHashes + count * 24) return fault("wrong index v1 file size in ");
    return std::nullopt;
  }
  // Each object's id, checksum and offset; 8 more bytes for each but one where offsets are large.
  const uint64_t least = kPackIndexHead + kPackIndexHashes + count * 28;
  // Three objects allow 1156 to 1172 bytes. The test for zero keeps `count - 1` from wrapping, and
  // 64-bit sums hold even a count of 2^32-1.
  const uint64_t most = least + (count > 0 ? (count - 1) * 8 : 0);
  if (size < least || size > most) return fault("wrong index v2 file size in ");
  return std::nullopt;
}

std::vector<std::filesystem::path> object_folders(const std::filesystem::path& objects) {
  std::vector<std::filesystem::path> out;
  std::vector<std::pair<dev_t, ino_t>> seen;
  add_folders(objects, 0, out, seen);
  return out;
}

std::optional<std::string> damaged_pack_index(const std::filesystem::path& objects) {
  for (const std::filesystem::path& folder : object_folders(objects)) {
    std::error_code ec;
    // A missing pack folder sets `ec`, which ends this loop only; the next folder is still
    // searched.
    for (std::filesystem::directory_iterator it(folder / "pack", ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".idx") continue;
      if (auto fault = index_file_fault(it->path())) return fault;
    }
  }
  return std::nullopt;
}

}  // namespace zorv_git
