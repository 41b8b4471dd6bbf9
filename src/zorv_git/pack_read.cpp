#include "zorv_git/pack_read.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zorv_git {

namespace {

uint32_t pack_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint64_t pack_u64(const uint8_t* p) { return (uint64_t{pack_u32(p)} << 32) | pack_u32(p + 4); }

constexpr size_t kPackIdxHeader = 8 + 256 * 4;
constexpr size_t kPackIdxTrailer = 40;  // of an index: the pack's hash and its own
constexpr uint64_t kPackLargestCommit = uint64_t{64} << 20;
constexpr int kPackCommitType = 1;

}  // namespace

// One pack and its index (version 2), mapped read-only as the library maps them: git never
// rewrites either in place, it writes new ones and removes the old.
struct PackedCommits::Pack {
  const uint8_t* idx = nullptr;
  size_t idx_size = 0;
  int pack_fd = -1;
  uint64_t pack_size = 0;
  uint32_t count = 0;
  size_t large_count = 0;

  ~Pack() {
    if (idx != nullptr) ::munmap(const_cast<uint8_t*>(idx), idx_size);
    if (pack_fd >= 0) ::close(pack_fd);
  }

  static std::unique_ptr<Pack> open(const std::filesystem::path& idx_path) {
    auto pack = std::make_unique<Pack>();
    const int fd = ::open(idx_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) < kPackIdxHeader + kPackIdxTrailer) {
      ::close(fd);
      return nullptr;
    }
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return nullptr;
    pack->idx = static_cast<const uint8_t*>(map);
    pack->idx_size = static_cast<size_t>(st.st_size);
    if (std::memcmp(pack->idx, "\377tOc", 4) != 0 || pack_u32(pack->idx + 4) != 2) return nullptr;
    pack->count = pack_u32(pack->idx + 8 + 255 * 4);
    const size_t fixed = kPackIdxHeader + size_t{pack->count} * 28 + kPackIdxTrailer;
    if (pack->idx_size < fixed || (pack->idx_size - fixed) % 8 != 0) return nullptr;
    pack->large_count = (pack->idx_size - fixed) / 8;

    std::filesystem::path pack_path = idx_path;
    pack_path.replace_extension(".pack");
    pack->pack_fd = ::open(pack_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (pack->pack_fd < 0 || ::fstat(pack->pack_fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    pack->pack_size = static_cast<uint64_t>(st.st_size);
    uint8_t header[12];
    if (::pread(pack->pack_fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        std::memcmp(header, "PACK", 4) != 0 || (pack_u32(header + 4) != 2 && pack_u32(header + 4) != 3) ||
        pack_u32(header + 8) != pack->count)
      return nullptr;
    return pack;
  }

  // Where the object starts in the pack, when the index holds it.
  std::optional<uint64_t> find(const Oid& id) const {
    const uint8_t* fanout = idx + 8;
    const uint8_t first = id.bytes[0];
    size_t lo = first == 0 ? 0 : pack_u32(fanout + (first - 1) * 4);
    size_t hi = pack_u32(fanout + first * 4);
    if (hi > count || lo > hi) return std::nullopt;
    const uint8_t* ids = idx + kPackIdxHeader;
    // Ids are spread evenly: the first probe lands where the id's next bytes say, so that
    // most lookups touch a few of the index's cache lines instead of a dozen.
    bool first_probe = true;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (first_probe && hi - lo > 16) {
        mid = lo + static_cast<size_t>((uint64_t{pack_u32(id.bytes.data() + 1)} * (hi - lo)) >> 32);
        first_probe = false;
      }
      const int order = std::memcmp(ids + mid * 20, id.bytes.data(), 20);
      if (order == 0) {
        const uint8_t* offsets = ids + size_t{count} * 24;
        const uint32_t small = pack_u32(offsets + mid * 4);
        uint64_t at = small;
        if (small & 0x80000000u) {
          const size_t k = small & 0x7fffffffu;
          if (k >= large_count) return std::nullopt;
          at = pack_u64(offsets + size_t{count} * 4 + k * 8);
        }
        if (at < 12 || at >= pack_size) return std::nullopt;
        return at;
      }
      if (order < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return std::nullopt;
  }
};

PackedCommits::PackedCommits(const std::filesystem::path& objects) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(objects / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".idx") continue;
    if (auto pack = Pack::open(it->path())) packs_.push_back(std::move(pack));
  }
}

PackedCommits::~PackedCommits() {
  if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
}

std::optional<std::string_view> PackedCommits::read(const Oid& id) {
  const Pack* pack = nullptr;
  uint64_t at = 0;
  for (const auto& p : packs_) {
    if (auto found = p->find(id)) {
      pack = p.get();
      at = *found;
      break;
    }
  }
  if (pack == nullptr) return std::nullopt;
  if (inflater_ == nullptr && (inflater_ = libdeflate_alloc_decompressor()) == nullptr) return std::nullopt;

  // The entry's header (its type and its size once inflated), then as many bytes as deflate
  // can take for that size, or what the pack has left.
  // Most commits fit in the first read.
  in_.resize(2048);
  const ssize_t got = ::pread(pack->pack_fd, in_.data(), in_.size(), static_cast<off_t>(at));
  if (got <= 0) return std::nullopt;
  const uint8_t* header = in_.data();
  size_t used = 0;
  uint8_t c = header[used++];
  const int type = (c >> 4) & 7;
  uint64_t size = c & 15;
  for (int shift = 4; c & 0x80; shift += 7) {
    if (used == static_cast<size_t>(got) || shift > 57) return std::nullopt;
    c = header[used++];
    size |= uint64_t{c & 0x7fu} << shift;
  }
  if (type != kPackCommitType || size > kPackLargestCommit) return std::nullopt;
  const uint64_t start = at + used;
  const uint64_t most = std::min<uint64_t>(size + size / 1024 + 64, pack->pack_size - std::min(pack->pack_size, start));
  size_t have = static_cast<size_t>(got) - used;
  if (have < most) {
    in_.resize(used + static_cast<size_t>(most));
    while (have < most) {
      const ssize_t n = ::pread(pack->pack_fd, in_.data() + used + have, static_cast<size_t>(most) - have,
                                static_cast<off_t>(start + have));
      if (n <= 0) return std::nullopt;
      have += static_cast<size_t>(n);
    }
  }
  out_.resize(static_cast<size_t>(size));
  size_t in_used = 0, out_used = 0;
  if (libdeflate_zlib_decompress_ex(inflater_, in_.data() + used, have, out_.data(), out_.size(), &in_used,
                                    &out_used) != LIBDEFLATE_SUCCESS ||
      out_used != size)
    return std::nullopt;
  return std::string_view(out_.data(), out_used);
}

}  // namespace zorv_git
