#include "zorv_git/status/index_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace zorv_git::status {

namespace {

constexpr size_t kIndexHashSize = 20;

uint32_t index_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t index_u16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// The entry flags the file and the library share.
constexpr uint16_t kIndexFlagExtended = 0x4000;
constexpr uint16_t kIndexNameMask = 0x0fff;
constexpr uint16_t kIndexIntentToAdd = 0x2000;  // of the extended flags

// The offset encoding of version 4's prefix lengths.
std::optional<uint64_t> index_varint(const uint8_t*& p, const uint8_t* end) {
  if (p == end) return std::nullopt;
  uint8_t c = *p++;
  uint64_t value = c & 0x7f;
  while (c & 0x80) {
    if (p == end || value > (uint64_t{1} << 56)) return std::nullopt;
    c = *p++;
    value = ((value + 1) << 7) | (c & 0x7f);
  }
  return value;
}

// The root of a TREE extension: its entry count and, when that is not negative, its tree.
std::optional<Oid> root_tree(const uint8_t* p, const uint8_t* end) {
  if (p == end || *p != 0) return std::nullopt;  // the root's path is empty
  ++p;
  const uint8_t* space = static_cast<const uint8_t*>(std::memchr(p, ' ', static_cast<size_t>(end - p)));
  if (space == nullptr || space == p) return std::nullopt;
  if (*p == '-') return std::nullopt;  // invalidated
  for (const uint8_t* d = p; d < space; ++d)
    if (*d < '0' || *d > '9') return std::nullopt;
  const uint8_t* newline = static_cast<const uint8_t*>(std::memchr(space, '\n', static_cast<size_t>(end - space)));
  if (newline == nullptr || static_cast<size_t>(end - newline - 1) < kIndexHashSize) return std::nullopt;
  return Oid::from_raw(newline + 1);
}

// Whether every component of the path is a plain name, as git writes them; the library judges
// the others.
bool plain_path(std::string_view path) {
  for (size_t at = 0;;) {
    const size_t slash = path.find('/', at);
    const std::string_view part =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (part.empty() || part == "." || part == ".." || part == ".git") return false;
    if (slash == std::string_view::npos) return true;
    at = slash + 1;
  }
}

bool index_sha1(std::span<const uint8_t> bytes, uint8_t out[kIndexHashSize]) {
  unsigned int size = 0;
  return EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha1(), nullptr) == 1 && size == kIndexHashSize;
}

}  // namespace

std::optional<IndexFile> parse_index_file(std::span<const uint8_t> bytes) {
  if (bytes.size() < 12 + kIndexHashSize || std::memcmp(bytes.data(), "DIRC", 4) != 0) return std::nullopt;
  const uint32_t version = index_u32(bytes.data() + 4);
  const uint32_t count = index_u32(bytes.data() + 8);
  if (version < 2 || version > 4) return std::nullopt;
  const uint8_t* const body_end = bytes.data() + bytes.size() - kIndexHashSize;
  uint8_t digest[kIndexHashSize];
  if (!index_sha1(bytes.first(bytes.size() - kIndexHashSize), digest) ||
      std::memcmp(digest, body_end, kIndexHashSize) != 0)
    return std::nullopt;

  IndexFile out;
  out.checksum = Oid::from_raw(body_end);
  ScanPlan::Builder plan(out.checksum);
  const uint8_t* p = bytes.data() + 12;
  std::string path, previous;
  int previous_stage = -1;
  bool conflicts = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* const entry = p;
    if (body_end - p < 62) return std::nullopt;
    const uint16_t flags = index_u16(p + 60);
    const bool extended = (flags & kIndexFlagExtended) != 0;
    if (extended && version < 3) return std::nullopt;
    uint16_t flags_extended = 0;
    p += 62;
    if (extended) {
      if (body_end - p < 2) return std::nullopt;
      flags_extended = index_u16(p);
      p += 2;
    }
    if (version == 4) {
      auto strip = index_varint(p, body_end);
      if (!strip || *strip > previous.size()) return std::nullopt;
      path.assign(previous, 0, previous.size() - *strip);
    } else {
      path.clear();
    }
    const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(body_end - p)));
    if (nul == nullptr) return std::nullopt;
    path.append(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
    p = nul + 1;
    if (!plain_path(path) || ((flags & kIndexNameMask) != kIndexNameMask && (flags & kIndexNameMask) != path.size()))
      return std::nullopt;
    if (version < 4) {
      // Entries are padded with NULs to a multiple of 8 bytes.
      const size_t size = (static_cast<size_t>(nul - entry) + 8) & ~size_t{7};
      if (static_cast<size_t>(body_end - entry) < size) return std::nullopt;
      p = entry + size;
    }
    const int stage = (flags >> 12) & 3;
    // The library and the plan rely on the order git writes: by path, then stage.
    if (i > 0 && (path < previous || (path == previous && stage <= previous_stage))) return std::nullopt;
    conflicts = conflicts || stage != 0;
    if ((flags_extended & kIndexIntentToAdd) != 0 && stage == 0) out.intents.push_back(path);
    ScanPlan::Entry e;
    e.ctime_s = static_cast<int32_t>(index_u32(entry));
    e.ctime_ns = index_u32(entry + 4);
    e.mtime_s = static_cast<int32_t>(index_u32(entry + 8));
    e.mtime_ns = index_u32(entry + 12);
    e.ino = index_u32(entry + 20);
    e.mode = index_u32(entry + 24);
    e.uid = index_u32(entry + 28);
    e.gid = index_u32(entry + 32);
    e.size = index_u32(entry + 36);
    plan.add(path, e, flags, flags_extended);
    previous.swap(path);
    previous_stage = stage;
  }

  while (p < body_end) {
    if (body_end - p < 8) return std::nullopt;
    const uint8_t* signature = p;
    const uint32_t size = index_u32(p + 4);
    p += 8;
    if (static_cast<size_t>(body_end - p) < size) return std::nullopt;
    if (std::memcmp(signature, "TREE", 4) == 0) {
      if (!conflicts) out.tree = root_tree(p, p + size);
    } else if (signature[0] < 'A' || signature[0] > 'Z') {
      return std::nullopt;  // one git requires to be understood
    }
    p += size;
  }
  out.plan = std::move(plan).finish();
  return out;
}

std::optional<IndexFile> read_index_file(const std::filesystem::path& path, const IndexFile* previous) {
  // Not blocking on a FIFO in the index's place: it is no index file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(12 + kIndexHashSize))
    return std::nullopt;
  const IndexStamp stamp{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  const auto size = static_cast<size_t>(st.st_size);
  auto read_at = [&](uint8_t* into, size_t n, size_t at) {
    for (size_t done = 0; done < n;) {
      const ssize_t got = ::pread(fd, into + done, n - done, static_cast<off_t>(at + done));
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  };
  if (previous != nullptr) {
    uint8_t trailer[kIndexHashSize];
    if (read_at(trailer, kIndexHashSize, size - kIndexHashSize) && Oid::from_raw(trailer) == previous->checksum) {
      IndexFile again = *previous;
      again.stamp = stamp;
      return again;
    }
  }
  std::vector<uint8_t> bytes(size);
  if (!read_at(bytes.data(), size, 0)) return std::nullopt;
  auto parsed = parse_index_file(bytes);
  if (parsed) parsed->stamp = stamp;
  return parsed;
}

}  // namespace zorv_git::status
