#include "zorv_git/pack_read.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "zorv_git/pack_index.h"

namespace zorv_git {

namespace {

uint32_t pack_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint64_t pack_u64(const uint8_t* p) { return (uint64_t{pack_u32(p)} << 32) | pack_u32(p + 4); }

constexpr size_t kPackIdxHeader = 8 + 256 * 4;
// Deflate makes at most 1,032 bytes of each byte (a 258-byte match in two bits): an entry that
// names more than its pack's bytes can make is damaged, and nothing is sized by it.
constexpr uint64_t kDeflateMostRatio = 1032;

uint64_t most_inflated(uint64_t pack_size, uint64_t data) {
  return (pack_size - std::min(pack_size, data)) * kDeflateMostRatio;
}
constexpr size_t kPackIdxTrailer = 40;  // of an index: the pack's hash and its own
constexpr uint64_t kPackLargestCommit = uint64_t{64} << 20;
constexpr int kPackCommitType = 1;

}  // namespace

// One pack and its index (version 2), mapped read-only as the library maps them: git never
// rewrites either in place, it writes new ones and removes the old.
struct PackFile {
  const uint8_t* idx = nullptr;
  size_t idx_size = 0;
  int pack_fd = -1;
  uint64_t pack_size = 0;
  uint32_t count = 0;
  size_t large_count = 0;

  ~PackFile() {
    if (idx != nullptr) ::munmap(const_cast<uint8_t*>(idx), idx_size);
    if (pack_fd >= 0) ::close(pack_fd);
  }

  static std::unique_ptr<PackFile> open(const std::filesystem::path& idx_path) {
    auto pack = std::make_unique<PackFile>();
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
    if (std::memcmp(pack->idx, "\377tOc", 4) != 0 || pack_u32(pack->idx + 4) != 2 ||
        pack_index_fault({pack->idx, kPackIdxHeader}, pack->idx_size, idx_path))
      return nullptr;
    pack->count = pack_u32(pack->idx + 8 + 255 * 4);
    const size_t fixed = kPackIdxHeader + size_t{pack->count} * 28 + kPackIdxTrailer;
    if ((pack->idx_size - fixed) % 8 != 0) return nullptr;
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
    // A pack whose trailing hash is not the one its index names (cut short, or replaced) is
    // refused whole, as git and the library refuse it: read here, its intact start would give
    // commits that every other view reports unreadable.
    uint8_t trailer[20];
    if (pack->pack_size < sizeof header + sizeof trailer ||
        ::pread(pack->pack_fd, trailer, sizeof trailer, static_cast<off_t>(pack->pack_size - sizeof trailer)) !=
            static_cast<ssize_t>(sizeof trailer) ||
        std::memcmp(trailer, pack->idx + pack->idx_size - kPackIdxTrailer, sizeof trailer) != 0)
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

namespace {

// The packs in the objects folder `objects`; a pack that cannot be opened is left out.
std::vector<std::unique_ptr<PackFile>> open_packs(const std::filesystem::path& objects) {
  std::vector<std::unique_ptr<PackFile>> packs;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(objects / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".idx") continue;
    if (auto pack = PackFile::open(it->path())) packs.push_back(std::move(pack));
  }
  return packs;
}

}  // namespace

PackedCommits::PackedCommits(const std::filesystem::path& objects) : packs_(open_packs(objects)) {}

PackedCommits::~PackedCommits() {
  if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
}

std::optional<std::string_view> PackedCommits::read(const Oid& id) {
  const PackFile* pack = nullptr;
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
  const uint64_t start = at + used;
  if (type != kPackCommitType || size > kPackLargestCommit || size > most_inflated(pack->pack_size, start))
    return std::nullopt;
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

namespace zorv_git {

namespace {

constexpr int kPackOfsDelta = 6;
constexpr int kPackRefDelta = 7;
// Deeper chains than git ever writes are taken for a loop of bases.
constexpr size_t kPackLongestChain = 10000;
// Larger objects are left to the library, which reads them as it can.
constexpr uint64_t kPackLargestObject = uint64_t{256} << 20;

// Reads exactly `size` bytes at `at`; a pack cut short reads nothing.
bool pack_read_at(int fd, uint64_t at, uint8_t* out, size_t size) {
  for (size_t have = 0; have < size;) {
    const ssize_t n = ::pread(fd, out + have, size - have, static_cast<off_t>(at + have));
    if (n <= 0) return false;
    have += static_cast<size_t>(n);
  }
  return true;
}

// A size of a delta's header: 7 bits a byte, lowest first.
bool pack_delta_size(const uint8_t*& p, const uint8_t* end, uint64_t& size) {
  size = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return false;
    const uint8_t c = *p++;
    size |= uint64_t{c & 0x7fu} << shift;
    if (!(c & 0x80)) return true;
  }
  return false;
}

// Rebuilds an object from its base and a delta: copies of stretches of the base and inserted
// bytes. Anything that does not fit is a damaged delta.
std::optional<std::string> pack_apply_delta(std::string_view base, std::string_view delta) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(delta.data());
  const uint8_t* end = p + delta.size();
  uint64_t base_size = 0, size = 0;
  if (!pack_delta_size(p, end, base_size) || !pack_delta_size(p, end, size) || base_size != base.size() ||
      size > kPackLargestObject)
    return std::nullopt;
  // Each instruction takes a byte at least and makes at most the base's size (a copy) or as many
  // bytes as it holds (an insert).
  if (size > static_cast<uint64_t>(end - p) * std::max<uint64_t>(base.size(), 1)) return std::nullopt;
  std::string out;
  bool ok = true;
  out.resize_and_overwrite(static_cast<size_t>(size), [&](char* o, size_t n) {
    size_t made = 0;
    while (p < end) {
      const uint8_t c = *p++;
      if (c & 0x80) {
        uint64_t from = 0, length = 0;
        for (int b = 0; b < 4; ++b)
          if (c & (1u << b)) {
            if (p == end) return ok = false, made;
            from |= uint64_t{*p++} << (8 * b);
          }
        for (int b = 0; b < 3; ++b)
          if (c & (0x10u << b)) {
            if (p == end) return ok = false, made;
            length |= uint64_t{*p++} << (8 * b);
          }
        if (length == 0) length = 0x10000;
        if (from > base.size() || length > base.size() - from || length > n - made) return ok = false, made;
        std::memcpy(o + made, base.data() + from, static_cast<size_t>(length));
        made += static_cast<size_t>(length);
      } else if (c != 0) {
        if (c > end - p || size_t{c} > n - made) return ok = false, made;
        std::memcpy(o + made, p, c);
        p += c;
        made += c;
      } else {
        return ok = false, made;
      }
    }
    ok = ok && made == n;
    return made;
  });
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

PackedObjects::PackedObjects(const std::filesystem::path& objects, size_t kept_bytes)
    : packs_(open_packs(objects)), budget_(kept_bytes) {}

PackedObjects::~PackedObjects() {
  if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
}

std::optional<std::pair<size_t, uint64_t>> PackedObjects::locate(const Oid& id) const {
  for (size_t i = 0; i < packs_.size(); ++i)
    if (auto at = packs_[i]->find(id)) return std::pair{i, *at};
  return std::nullopt;
}

std::shared_ptr<const std::string> PackedObjects::read(const Oid& id, Type type) {
  went_round_ = false;
  auto found = locate(id);
  if (!found) return nullptr;
  std::optional<Object> object = resolve(found->first, found->second);
  if (!object || object->type != static_cast<uint8_t>(type)) return nullptr;
  return std::move(object->bytes);
}

std::optional<PackedObjects::Header> PackedObjects::header(const Oid& id) {
  went_round_ = false;
  auto found = locate(id);
  if (!found) return std::nullopt;
  std::optional<Object> object = resolve(found->first, found->second, true);
  if (!object) return std::nullopt;
  Header out{static_cast<Type>(object->type), std::nullopt};
  if (chain_.empty()) out.size = object->bytes ? object->bytes->size() : object->size;
  return out;
}

std::optional<uint64_t> zlib_inflated_size(std::span<const uint8_t> in, uint64_t most) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return std::nullopt;
  auto out = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(most));
  size_t in_used = 0, out_used = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(inflater, in.data(), in.size(), out.get(),
                                                                 static_cast<size_t>(most), &in_used, &out_used);
  libdeflate_free_decompressor(inflater);
  if (result == LIBDEFLATE_INSUFFICIENT_SPACE) return most;
  if (result != LIBDEFLATE_SUCCESS) return std::nullopt;
  return out_used;
}

std::optional<uint64_t> PackedObjects::inflated_size(const Oid& id, uint64_t most) {
  auto found = locate(id);
  if (!found) return std::nullopt;
  const PackFile& file = *packs_[found->first];
  const uint64_t at = found->second;
  uint8_t header[16];
  const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof header, file.pack_size - at));
  if (!pack_read_at(file.pack_fd, at, header, length)) return std::nullopt;
  size_t used = 0;
  uint8_t c = header[used++];
  if (((c >> 4) & 7) < 1 || ((c >> 4) & 7) > 4) return std::nullopt;  // a delta
  while (c & 0x80) {
    if (used == length) return std::nullopt;
    c = header[used++];
  }
  const uint64_t data = at + used;
  in_.resize(static_cast<size_t>(std::min(zlib_bytes_for(most), file.pack_size - data)));
  if (!pack_read_at(file.pack_fd, data, in_.data(), in_.size())) return std::nullopt;
  return zlib_inflated_size(in_, most);
}

bool PackedObjects::inflate(const PackFile& pack, uint64_t data, uint64_t size, char* out) {
  if (inflater_ == nullptr && (inflater_ = libdeflate_alloc_decompressor()) == nullptr) return false;
  // As many bytes as deflate can take for that size, or what the pack has left.
  const uint64_t left = pack.pack_size - std::min(pack.pack_size, data);
  const uint64_t most = std::min<uint64_t>(size + size / 1024 + 64, left);
  in_.resize(static_cast<size_t>(most));
  if (!pack_read_at(pack.pack_fd, data, in_.data(), in_.size())) return false;
  size_t in_used = 0, out_used = 0;
  return libdeflate_zlib_decompress_ex(inflater_, in_.data(), in_.size(), out, static_cast<size_t>(size), &in_used,
                                       &out_used) == LIBDEFLATE_SUCCESS &&
         out_used == size;
}

std::optional<PackedObjects::Object> PackedObjects::resolve(size_t pack, uint64_t at, bool walk) {
  // Down the chain of bases to one that is kept or stored whole, then up again applying the
  // deltas, keeping each object made on the way.
  chain_.clear();
  Object base;
  while (true) {
    if (chain_.size() > kPackLongestChain) {
      went_round_ = true;
      return std::nullopt;
    }
    if (const Object* hit = kept(pack, at)) {
      base = *hit;
      break;
    }
    const PackFile& file = *packs_[pack];
    uint8_t header[32];
    const size_t length = static_cast<size_t>(std::min<uint64_t>(sizeof header, file.pack_size - at));
    if (!pack_read_at(file.pack_fd, at, header, length)) return std::nullopt;
    size_t used = 0;
    uint8_t c = header[used++];
    const int type = (c >> 4) & 7;
    uint64_t size = c & 15;
    for (int shift = 4; c & 0x80; shift += 7) {
      if (used == length || shift > 57) return std::nullopt;
      c = header[used++];
      size |= uint64_t{c & 0x7fu} << shift;
    }
    if (type >= 1 && type <= 4 && walk) {
      base = {nullptr, static_cast<uint8_t>(type), size};
      break;
    }
    if (!walk && (size > kPackLargestObject || size > most_inflated(file.pack_size, at + used))) return std::nullopt;
    if (type >= 1 && type <= 4) {
      std::string bytes;
      bool ok = false;
      bytes.resize_and_overwrite(static_cast<size_t>(size), [&](char* out, size_t n) {
        ok = inflate(file, at + used, size, out);
        return n;
      });
      if (!ok) return std::nullopt;
      base = {std::make_shared<const std::string>(std::move(bytes)), static_cast<uint8_t>(type)};
      keep(pack, at, base);
      break;
    }
    if (type == kPackOfsDelta) {
      // The distance back to the base: 7 bits a byte, highest first, each byte after the
      // first adding one more.
      if (used == length) return std::nullopt;
      c = header[used++];
      uint64_t back = c & 0x7fu;
      while (c & 0x80) {
        if (used == length || back >= (uint64_t{1} << 56)) return std::nullopt;
        c = header[used++];
        back = ((back + 1) << 7) | (c & 0x7fu);
      }
      if (back == 0 || back > at - std::min<uint64_t>(at, 12)) return std::nullopt;
      chain_.push_back({pack, at, at + used, size});
      at -= back;
    } else if (type == kPackRefDelta) {
      if (length - used < 20) return std::nullopt;
      auto found = locate(Oid::from_raw(header + used));
      if (!found) return std::nullopt;
      chain_.push_back({pack, at, at + used + 20, size});
      pack = found->first;
      at = found->second;
    } else {
      return std::nullopt;
    }
  }
  if (walk) return base;
  while (!chain_.empty()) {
    const Delta d = chain_.back();
    chain_.pop_back();
    delta_.resize(static_cast<size_t>(d.size));
    if (!inflate(*packs_[d.pack], d.data, d.size, delta_.data())) return std::nullopt;
    std::optional<std::string> made = pack_apply_delta(*base.bytes, delta_);
    if (!made) return std::nullopt;
    base.bytes = std::make_shared<const std::string>(std::move(*made));
    keep(d.pack, d.at, base);
  }
  return base;
}

const PackedObjects::Object* PackedObjects::kept(size_t pack, uint64_t at) {
  auto it = kept_.find(uint64_t{pack} << 48 | at);
  if (it == kept_.end()) return nullptr;
  uses_.splice(uses_.begin(), uses_, it->second.use);
  return &it->second.object;
}

void PackedObjects::keep(size_t pack, uint64_t at, const Object& object) {
  const size_t size = object.bytes->size();
  if (size > budget_ / 4 || pack >= (size_t{1} << 16) || at >= (uint64_t{1} << 48)) return;
  const uint64_t key = uint64_t{pack} << 48 | at;
  if (kept_.contains(key)) return;
  while (kept_size_ + size > budget_ && !uses_.empty()) {
    auto oldest = kept_.find(uses_.back());
    kept_size_ -= oldest->second.object.bytes->size();
    kept_.erase(oldest);
    uses_.pop_back();
  }
  uses_.push_front(key);
  kept_.emplace(key, Kept{object, uses_.begin()});
  kept_size_ += size;
}

}  // namespace zorv_git
