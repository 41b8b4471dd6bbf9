#include "zorv_git/pack_read.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "zorv_git/pack_index.h"

namespace zorv_git {

namespace {

uint32_t pack_u32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint64_t pack_u64(const uint8_t* p) { return (uint64_t{pack_u32(p)} << 32) | pack_u32(p + 4); }

constexpr size_t kPackIdxFanout = 256 * 4;
constexpr size_t kPackIdxHeader = 8 + kPackIdxFanout;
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

// One pack and its index (version 2, or the first version), mapped read-only as the library
// maps them: git never rewrites either in place, it writes new ones and removes the old.
struct PackFile {
  // Which files were opened: a pack whose files changed since is opened anew.
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime = 0;
    static Identity of(const struct stat& st) {
      return {st.st_dev, st.st_ino, st.st_size, int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
    }
    bool operator==(const Identity&) const = default;
  };

  std::filesystem::path idx_path;
  const uint8_t* idx = nullptr;
  size_t idx_size = 0;
  bool v2 = true;
  const uint8_t* fanout = nullptr;
  int pack_fd = -1;
  uint64_t pack_size = 0;
  uint32_t count = 0;
  size_t large_count = 0;
  Identity idx_identity, pack_identity;

  ~PackFile() {
    if (idx != nullptr) ::munmap(const_cast<uint8_t*>(idx), idx_size);
    if (pack_fd >= 0) ::close(pack_fd);
  }

  static std::unique_ptr<PackFile> open(const std::filesystem::path& idx_path) {
    auto pack = std::make_unique<PackFile>();
    pack->idx_path = idx_path;
    const int fd = ::open(idx_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) < kPackIdxFanout + kPackIdxTrailer) {
      ::close(fd);
      return nullptr;
    }
    pack->idx_identity = Identity::of(st);
    void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) return nullptr;
    pack->idx = static_cast<const uint8_t*>(map);
    pack->idx_size = static_cast<size_t>(st.st_size);
    if (pack_index_fault({pack->idx, std::min(pack->idx_size, kPackIdxHeader)}, pack->idx_size, idx_path))
      return nullptr;
    pack->v2 = std::memcmp(pack->idx, "\377tOc", 4) == 0;
    pack->fanout = pack->idx + (pack->v2 ? 8 : 0);
    pack->count = pack_u32(pack->fanout + 255 * 4);
    if (pack->v2) {
      const size_t fixed = kPackIdxHeader + size_t{pack->count} * 28 + kPackIdxTrailer;
      if ((pack->idx_size - fixed) % 8 != 0) return nullptr;
      pack->large_count = (pack->idx_size - fixed) / 8;
    }

    std::filesystem::path pack_path = idx_path;
    pack_path.replace_extension(".pack");
    pack->pack_fd = ::open(pack_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (pack->pack_fd < 0 || ::fstat(pack->pack_fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    pack->pack_identity = Identity::of(st);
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

  // The id of the index's `i`th object, in the order of ids.
  const uint8_t* id_at(size_t i) const { return v2 ? idx + kPackIdxHeader + i * 20 : idx + kPackIdxFanout + i * 24 + 4; }

  // Where the index's `i`th object starts in the pack.
  std::optional<uint64_t> offset_at(size_t i) const {
    uint64_t at = 0;
    if (v2) {
      const uint8_t* offsets = idx + kPackIdxHeader + size_t{count} * 24;
      const uint32_t small = pack_u32(offsets + i * 4);
      at = small;
      if (small & 0x80000000u) {
        const size_t k = small & 0x7fffffffu;
        if (k >= large_count) return std::nullopt;
        at = pack_u64(offsets + size_t{count} * 4 + k * 8);
      }
    } else {
      at = pack_u32(idx + kPackIdxFanout + i * 24);
    }
    if (at < 12 || at >= pack_size) return std::nullopt;
    return at;
  }

  // The range of the index's objects whose ids start with the byte `first`.
  std::pair<size_t, size_t> range(uint8_t first) const {
    const size_t lo = first == 0 ? 0 : pack_u32(fanout + (first - 1) * 4);
    const size_t hi = pack_u32(fanout + first * 4);
    if (hi > count || lo > hi) return {0, 0};
    return {lo, hi};
  }

  // Where the object starts in the pack, when the index holds it.
  std::optional<uint64_t> find(const Oid& id) const {
    auto [lo, hi] = range(id.bytes[0]);
    // Ids are spread evenly: the first probe lands where the id's next bytes say, so that
    // most lookups touch a few of the index's cache lines instead of a dozen.
    bool first_probe = true;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (first_probe && hi - lo > 16) {
        mid = lo + static_cast<size_t>((uint64_t{pack_u32(id.bytes.data() + 1)} * (hi - lo)) >> 32);
        first_probe = false;
      }
      const int order = std::memcmp(id_at(mid), id.bytes.data(), 20);
      if (order == 0) return offset_at(mid);
      if (order < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return std::nullopt;
  }

  // The first of the index's objects, in the order of ids, whose id does not come before the
  // first `digits` hex digits of `prefix`, and how many after it start with them too (none,
  // one, or two for more than one).
  std::pair<size_t, int> find_prefix(const Oid& prefix, size_t digits) const {
    auto order = [&](const uint8_t* id) {
      const size_t whole = digits / 2;
      if (int o = std::memcmp(id, prefix.bytes.data(), whole); o != 0) return o;
      if (digits % 2 == 0) return 0;
      return int{id[whole] >> 4} - int{prefix.bytes[whole] >> 4};
    };
    auto [lo, hi] = range(prefix.bytes[0]);
    const size_t end = hi;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (order(id_at(mid)) < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    int matching = 0;
    for (size_t i = lo; i < end && matching < 2 && order(id_at(i)) == 0; ++i) ++matching;
    return {lo, matching};
  }
};

namespace {

// The packs open in this process, by the path of their index.
struct OpenPacks {
  std::mutex mutex;
  std::unordered_map<std::string, std::weak_ptr<const PackFile>> by_index;
};

OpenPacks& open_packs_here() {
  static OpenPacks* packs = new OpenPacks;  // never destroyed: readers may outlive static teardown
  return *packs;
}

// The pack of the index at `idx_path`: the one open already when its files are the same, else
// opened now; none when it cannot be opened.
SharedPack shared_pack(const std::filesystem::path& idx_path) {
  std::filesystem::path pack_path = idx_path;
  pack_path.replace_extension(".pack");
  struct stat idx_st {}, pack_st {};
  const bool known = ::stat(idx_path.c_str(), &idx_st) == 0 && ::stat(pack_path.c_str(), &pack_st) == 0;
  OpenPacks& packs = open_packs_here();
  std::lock_guard lock(packs.mutex);
  auto& slot = packs.by_index[idx_path.string()];
  if (SharedPack open = slot.lock(); open && known && open->idx_identity == PackFile::Identity::of(idx_st) &&
                                      open->pack_identity == PackFile::Identity::of(pack_st))
    return open;
  SharedPack opened = PackFile::open(idx_path);
  slot = opened;
  std::erase_if(packs.by_index, [](const auto& entry) { return entry.second.expired(); });
  return opened;
}

bool is_index(const std::filesystem::path& path) { return path.extension() == ".idx"; }

// The packs in the objects folder `objects`; a pack that cannot be opened is left out.
std::vector<SharedPack> open_packs(const std::filesystem::path& objects) {
  std::vector<SharedPack> packs;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(objects / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_index(it->path())) continue;
    if (auto pack = shared_pack(it->path())) packs.push_back(std::move(pack));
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
  for (const SharedPack& p : packs_) {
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
constexpr size_t kPackKeptScratch = size_t{1} << 20;
// Read with an entry's header: most deltas and small objects are shorter.
constexpr size_t kPackFirstRead = 512;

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
  const size_t n = static_cast<size_t>(size);  // not the room the callback is given, which can be more
  out.resize_and_overwrite(n, [&](char* o, size_t) {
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
    : objects_(objects), packs_(open_packs(objects)), budget_(kept_bytes) {}

PackedObjects::~PackedObjects() {
  if (inflater_ != nullptr) libdeflate_free_decompressor(inflater_);
}

void PackedObjects::refresh() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(objects_ / "pack", ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_index(it->path()) || std::any_of(packs_.begin(), packs_.end(), [&](const SharedPack& open) {
          return open->idx_path == it->path();
        }))
      continue;
    if (SharedPack pack = shared_pack(it->path())) packs_.push_back(std::move(pack));
  }
}

std::optional<std::pair<size_t, uint64_t>> PackedObjects::locate(const Oid& id) const {
  for (size_t i = 0; i < packs_.size(); ++i)
    if (auto at = packs_[i]->find(id)) return std::pair{i, *at};
  return std::nullopt;
}

PackedObjects::PrefixMatch PackedObjects::find_prefix(const Oid& prefix, size_t hex_digits) const {
  PrefixMatch match;
  if (hex_digits < 2 || hex_digits > 40) return match;
  for (const SharedPack& pack : packs_) {
    auto [first, matching] = pack->find_prefix(prefix, hex_digits);
    if (matching == 0) continue;
    const Oid found = Oid::from_raw(pack->id_at(first));
    if (matching > 1 || (match.id && *match.id != found)) return {std::nullopt, true};
    match.id = found;
  }
  return match;
}

std::optional<PackedObjects::Object> PackedObjects::read(const Oid& id) {
  went_round_ = false;
  auto found = locate(id);
  if (!found) return std::nullopt;
  std::optional<Made> made = resolve(found->first, found->second);
  // What a large object needed to be read in is not kept for the next, small one.
  if (in_.capacity() > kPackKeptScratch) std::vector<uint8_t>().swap(in_);
  if (delta_.capacity() > kPackKeptScratch) std::string().swap(delta_);
  if (held_.capacity() > kPackKeptScratch) std::vector<uint8_t>().swap(held_);
  if (!made || made->type < 1 || made->type > 4) return std::nullopt;
  return Object{std::move(made->bytes), static_cast<Type>(made->type)};
}

std::shared_ptr<const std::string> PackedObjects::read(const Oid& id, Type type) {
  std::optional<Object> object = read(id);
  if (!object || object->type != type) return nullptr;
  return std::move(object->bytes);
}

std::optional<PackedObjects::Header> PackedObjects::header(const Oid& id, bool sized) {
  went_round_ = false;
  auto found = locate(id);
  if (!found) return std::nullopt;
  std::optional<Made> object = resolve(found->first, found->second, true);
  if (!object) return std::nullopt;
  Header out{static_cast<Type>(object->type), std::nullopt};
  if (chain_.empty())
    out.size = object->bytes ? object->bytes->size() : object->size;
  else if (sized)
    out.size = delta_result_size(*packs_[chain_.front().pack], chain_.front().data);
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

bool PackedObjects::inflate(const PackFile& pack, uint64_t data, uint64_t size, char* out,
                            std::span<const uint8_t> read) {
  if (inflater_ == nullptr && (inflater_ = libdeflate_alloc_decompressor()) == nullptr) return false;
  // As many bytes as deflate can take for that size, or what the pack has left.
  const uint64_t left = pack.pack_size - std::min(pack.pack_size, data);
  const size_t most = static_cast<size_t>(std::min<uint64_t>(zlib_bytes_for(size), left));
  if (read.size() < most) {
    in_.resize(most);
    if (!pack_read_at(pack.pack_fd, data, in_.data(), in_.size())) return false;
    read = in_;
  }
  size_t in_used = 0, out_used = 0;
  return libdeflate_zlib_decompress_ex(inflater_, read.data(), most, out, static_cast<size_t>(size), &in_used,
                                       &out_used) == LIBDEFLATE_SUCCESS &&
         out_used == size;
}

std::optional<uint64_t> PackedObjects::delta_result_size(const PackFile& pack, uint64_t data) {
  // A delta starts with the sizes of its base and of what it makes, 7 bits a byte: the first
  // 20 bytes hold both, and the rest is not inflated.
  uint8_t out[20];
  uint8_t in[512];
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_out = out;
  z.avail_out = sizeof out;
  bool ended = false;
  for (uint64_t at = data; z.avail_out > 0 && !ended;) {
    if (z.avail_in == 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof in, pack.pack_size - std::min(pack.pack_size, at)));
      if (n == 0 || !pack_read_at(pack.pack_fd, at, in, n)) break;
      at += n;
      z.next_in = in;
      z.avail_in = static_cast<uInt>(n);
    }
    const int rc = ::inflate(&z, Z_NO_FLUSH);
    ended = rc == Z_STREAM_END;
    if (rc != Z_OK && !ended) break;
  }
  const uint8_t* p = out;
  const uint8_t* end = out + (sizeof out - z.avail_out);
  inflateEnd(&z);
  uint64_t base_size = 0, size = 0;
  if (!pack_delta_size(p, end, base_size) || !pack_delta_size(p, end, size)) return std::nullopt;
  return size;
}

std::optional<PackedObjects::Made> PackedObjects::resolve(size_t pack, uint64_t at, bool walk) {
  // Down the chain of bases to one that is kept or stored whole, then up again applying the
  // deltas, keeping each object made on the way.
  chain_.clear();
  held_.clear();
  // The compressed bytes of the delta last put on the chain, when `read` holds them all.
  auto hold = [&](std::span<const uint8_t> read, const PackFile& file) {
    Delta& d = chain_.back();
    const uint64_t most = std::min<uint64_t>(zlib_bytes_for(d.size), file.pack_size - std::min(file.pack_size, d.data));
    if (read.size() < most) return;
    d.held_at = held_.size();
    d.held = static_cast<size_t>(most);
    held_.insert(held_.end(), read.begin(), read.begin() + static_cast<std::ptrdiff_t>(most));
  };
  Made base;
  while (true) {
    if (chain_.size() > kPackLongestChain) {
      went_round_ = true;
      return std::nullopt;
    }
    if (const Made* hit = kept(pack, at)) {
      base = *hit;
      break;
    }
    const PackFile& file = *packs_[pack];
    // The header, and when rebuilding most often all the entry's compressed bytes too: one read.
    uint8_t header[kPackFirstRead];
    const size_t length = static_cast<size_t>(std::min<uint64_t>(walk ? 32 : sizeof header, file.pack_size - at));
    if (!pack_read_at(file.pack_fd, at, header, length)) return std::nullopt;
    auto read_from = [&](size_t from) { return std::span<const uint8_t>(header + from, length - std::min(length, from)); };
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
      // The size asked for, not the one the callback is given: this library gives the room it
      // made, which for a short string is more.
      bytes.resize_and_overwrite(static_cast<size_t>(size), [&](char* out, size_t) {
        ok = inflate(file, at + used, size, out, read_from(used));
        return static_cast<size_t>(size);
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
      if (!walk) hold(read_from(used), file);
      at -= back;
    } else if (type == kPackRefDelta) {
      if (length - used < 20) return std::nullopt;
      auto found = locate(Oid::from_raw(header + used));
      if (!found) return std::nullopt;
      chain_.push_back({pack, at, at + used + 20, size});
      if (!walk) hold(read_from(used + 20), file);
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
    if (!inflate(*packs_[d.pack], d.data, d.size, delta_.data(), {held_.data() + d.held_at, d.held}))
      return std::nullopt;
    std::optional<std::string> made = pack_apply_delta(*base.bytes, delta_);
    if (!made) return std::nullopt;
    base.bytes = std::make_shared<const std::string>(std::move(*made));
    keep(d.pack, d.at, base);
  }
  return base;
}

const PackedObjects::Made* PackedObjects::kept(size_t pack, uint64_t at) {
  auto it = kept_.find(uint64_t{pack} << 48 | at);
  if (it == kept_.end()) return nullptr;
  uses_.splice(uses_.begin(), uses_, it->second.use);
  return &it->second.object;
}

void PackedObjects::keep(size_t pack, uint64_t at, const Made& object) {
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
