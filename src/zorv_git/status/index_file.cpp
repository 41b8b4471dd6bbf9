#include "zorv_git/status/index_file.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "zorv_base/text.h"

namespace zorv_git::status {

namespace {

constexpr size_t kIndexHashSize = 20;
constexpr size_t kIndexHeaderSize = 12;
// The fewest bytes an entry takes: its 62 of stat data, id and flags, and two more at least (a
// one-byte name and its NUL, the name's NUL and its padding, or version 4's prefix length and
// the NUL).
constexpr size_t kIndexLeastEntry = 64;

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

// The least bytes a cached tree takes: an empty name's NUL, "-1 0" and its line feed.
constexpr size_t kLeastCachedTree = 6;
// git nests folders no deeper by default (core.maxTreeDepth); the library reads each level of
// cached trees with a call of its own.
constexpr size_t kDeepestCachedTree = 2048;

// A count of a cached tree: decimal digits, a minus sign first where `signed_count`, that fit
// 31 bits as git and the library read them.
std::optional<int64_t> cached_tree_count(const uint8_t*& p, const uint8_t* end, bool signed_count) {
  const bool negative = signed_count && p < end && *p == '-';
  if (negative) ++p;
  const uint8_t* const first = p;
  int64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  if (p == first) return std::nullopt;
  return negative ? -value : value;
}

// Why the cached trees of a TREE extension cannot be read as they stand: a count that is no
// number, more subtrees than the bytes left could hold, trees nested deeper than git nests
// folders, or bytes after the last. The library reads every count as given: it sets aside room
// for each subtree a count claims before it reads one.
std::optional<std::string> tree_extension_fault(const uint8_t* p, const uint8_t* end) {
  struct Level {
    size_t name_end;    // the length of `path` without this tree's name
    int64_t remaining;  // its subtrees still to read
  };
  std::vector<Level> open;  // the trees whose subtrees are being read, outermost first
  std::string path;         // of the tree being read
  auto where = [&] { return path.empty() ? std::string("the root") : "\"" + path + "\""; };
  const std::string damaged = "the index is damaged: its cached trees (the TREE extension) ";
  do {
    if (!open.empty()) --open.back().remaining;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(end - p)));
    if (nul == nullptr) return damaged + "end in the name of a tree under " + where();
    const size_t name_end = path.size();
    if (!open.empty()) {
      if (!path.empty()) path += '/';
      path.append(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
    }
    p = nul + 1;
    const auto entries = cached_tree_count(p, end, true);
    const bool spaced = entries && p < end && *p++ == ' ';
    const auto subtrees = spaced ? cached_tree_count(p, end, false) : std::nullopt;
    if (!subtrees || p == end || *p++ != '\n') return damaged + "give no counts for " + where();
    if (*entries >= 0) {
      if (static_cast<size_t>(end - p) < kIndexHashSize) return damaged + "end in the id of " + where();
      p += kIndexHashSize;
    }
    if (static_cast<uint64_t>(*subtrees) > static_cast<size_t>(end - p) / kLeastCachedTree)
      return damaged + "claim " + std::to_string(*subtrees) + " subtrees for " + where() + " in " +
             std::to_string(end - p) + " bytes";
    if (*subtrees > 0) {
      if (open.size() >= kDeepestCachedTree)
        return damaged + "nest more than " + std::to_string(kDeepestCachedTree) + " folders deep";
      open.push_back({name_end, *subtrees});
    } else {
      path.resize(name_end);
    }
    while (!open.empty() && open.back().remaining == 0) {
      path.resize(open.back().name_end);
      open.pop_back();
    }
  } while (!open.empty());
  if (p != end) return damaged + "go on past the last tree";
  return std::nullopt;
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

// Why the entry count in the header of an index file of `size` bytes cannot be right: the
// entries would not fit. Nothing when they can.
std::optional<std::string> count_fault(uint32_t count, size_t size) {
  const size_t room = size < kIndexHeaderSize + kIndexHashSize ? 0 : size - kIndexHeaderSize - kIndexHashSize;
  if (count <= room / kIndexLeastEntry) return std::nullopt;
  return fmt::format("its header names {} entries, more than its {} bytes can hold", count,
                     zorv_base::grouped_digits(size));
}

// The checked frame of an index file: its header, the bytes of its entries and extensions, and
// its trailing hash.
struct Body {
  uint32_t version = 0;
  uint32_t count = 0;
  const uint8_t* entries = nullptr;
  const uint8_t* end = nullptr;  // where the trailing hash starts
  Oid checksum;
};

// Whether `bytes` start as an index file of a version this reader follows.
bool index_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < kIndexHeaderSize || std::memcmp(bytes.data(), "DIRC", 4) != 0) return false;
  const uint32_t version = index_u32(bytes.data() + 4);
  return version >= 2 && version <= 4;
}

// The frame of `bytes`, checked: nothing when they are no index this reader follows, or damaged;
// `fault` tells why when the header names more entries than the bytes can hold (before
// anything is sized by that count). With `checked`, a file whose trailing hash is not that of
// its content is no index.
std::optional<Body> index_body(std::span<const uint8_t> bytes, bool checked = true,
                               std::optional<std::string>* fault = nullptr) {
  if (bytes.size() < kIndexHeaderSize + kIndexHashSize || !index_header(bytes)) return std::nullopt;
  Body body;
  body.version = index_u32(bytes.data() + 4);
  body.count = index_u32(bytes.data() + 8);
  if (auto wrong = count_fault(body.count, bytes.size())) {
    if (fault != nullptr) *fault = std::move(wrong);
    return std::nullopt;
  }
  body.entries = bytes.data() + kIndexHeaderSize;
  body.end = bytes.data() + bytes.size() - kIndexHashSize;
  uint8_t digest[kIndexHashSize];
  if (checked && (!index_sha1(bytes.first(bytes.size() - kIndexHashSize), digest) ||
                  std::memcmp(digest, body.end, kIndexHashSize) != 0))
    return std::nullopt;
  body.checksum = Oid::from_raw(body.end);
  return body;
}

// Walks the entries of `body`, calling `each(entry, path, previous, flags, flags_extended)` for
// each, where `entry` is its first byte and `previous` the path of the one before; a false from
// it stops the walk. The position after the entries; nothing when they are damaged or stopped.
// With `nameless`, a path may be empty (the entries of a split index that replace entries of
// its shared index keep no name).
template <class Each>
const uint8_t* walk_entries(const Body& body, bool nameless, Each&& each) {
  const uint8_t* p = body.entries;
  const uint8_t* const body_end = body.end;
  std::string path, previous;
  for (uint32_t i = 0; i < body.count; ++i) {
    const uint8_t* const entry = p;
    if (body_end - p < 62) return nullptr;
    const uint16_t flags = index_u16(p + 60);
    const bool extended = (flags & kIndexFlagExtended) != 0;
    if (extended && body.version < 3) return nullptr;
    uint16_t flags_extended = 0;
    p += 62;
    if (extended) {
      if (body_end - p < 2) return nullptr;
      flags_extended = index_u16(p);
      p += 2;
    }
    if (body.version == 4) {
      auto strip = index_varint(p, body_end);
      if (!strip || *strip > previous.size()) return nullptr;
      path.assign(previous, 0, previous.size() - *strip);
    } else {
      path.clear();
    }
    const auto* nul = static_cast<const uint8_t*>(std::memchr(p, 0, static_cast<size_t>(body_end - p)));
    if (nul == nullptr) return nullptr;
    path.append(reinterpret_cast<const char*>(p), static_cast<size_t>(nul - p));
    p = nul + 1;
    if (!(nameless && path.empty()) && !plain_path(path)) return nullptr;
    if ((flags & kIndexNameMask) != kIndexNameMask && (flags & kIndexNameMask) != path.size()) return nullptr;
    if (body.version < 4) {
      // Entries are padded with NULs to a multiple of 8 bytes.
      const size_t size = (static_cast<size_t>(nul - entry) + 8) & ~size_t{7};
      if (static_cast<size_t>(body_end - entry) < size) return nullptr;
      p = entry + size;
    }
    if (!each(entry, std::string_view(path), std::string_view(previous), flags, flags_extended)) return nullptr;
    previous.swap(path);
  }
  return p;
}

// Walks the extensions from `p` to the end of `body`, calling `each(signature, data, size)` for
// each; false when they are damaged or `each` answered false.
template <class Each>
bool walk_extensions(const uint8_t* p, const Body& body, Each&& each) {
  while (p < body.end) {
    if (body.end - p < 8) return false;
    const uint8_t* signature = p;
    const uint32_t size = index_u32(p + 4);
    p += 8;
    if (static_cast<size_t>(body.end - p) < size) return false;
    if (!each(signature, p, size)) return false;
    p += size;
  }
  return true;
}

// Whether git may skip an extension it does not know: an upper-case first letter says so.
bool optional_extension(const uint8_t* signature) { return signature[0] >= 'A' && signature[0] <= 'Z'; }

IndexStat index_stat(const uint8_t* entry) {
  IndexStat st;
  st.ctime_s = index_u32(entry);
  st.ctime_ns = index_u32(entry + 4);
  st.mtime_s = index_u32(entry + 8);
  st.mtime_ns = index_u32(entry + 12);
  st.dev = index_u32(entry + 16);
  st.ino = index_u32(entry + 20);
  st.mode = index_u32(entry + 24);
  st.uid = index_u32(entry + 28);
  st.gid = index_u32(entry + 32);
  st.size = index_u32(entry + 36);
  return st;
}

// An entry's stat data as the plan takes it.
ScanPlan::Entry plan_entry(const IndexStat& st) {
  ScanPlan::Entry e;
  e.ctime_s = static_cast<int32_t>(st.ctime_s);
  e.ctime_ns = st.ctime_ns;
  e.mtime_s = static_cast<int32_t>(st.mtime_s);
  e.mtime_ns = st.mtime_ns;
  e.ino = st.ino;
  e.mode = st.mode;
  e.uid = st.uid;
  e.gid = st.gid;
  e.size = st.size;
  return e;
}

IndexEntry index_entry(const uint8_t* entry, std::string path, uint16_t flags, uint16_t flags_extended) {
  return {std::move(path), index_stat(entry), Oid::from_raw(entry + 40), flags, flags_extended};
}

int stage_of(uint16_t flags) { return (flags >> 12) & 3; }

// The order git keeps entries in: by path (bytes), then stage.
bool comes_before(std::string_view path, int stage, std::string_view other, int other_stage) {
  return path < other || (path == other && stage < other_stage);
}

uint64_t index_u64(const uint8_t* p) { return (uint64_t{index_u32(p)} << 32) | index_u32(p + 4); }

// The positions of the set bits of an EWAH-compressed bitmap at `p`, as git writes it (bit
// count, word count, the 64-bit words, the position of the last run word), ascending; `p` moves
// past it. Nothing when it is damaged or names a position at or past `limit`.
std::optional<std::vector<uint32_t>> ewah_bits(const uint8_t*& p, const uint8_t* end, size_t limit) {
  if (end - p < 8) return std::nullopt;
  const uint32_t words = index_u32(p + 4);
  p += 8;
  if (static_cast<size_t>(end - p) / 8 < words || static_cast<size_t>(end - p) - size_t{words} * 8 < 4)
    return std::nullopt;
  const uint8_t* const word = p;
  p += size_t{words} * 8 + 4;  // the last run word's position is of no use to a reader
  std::vector<uint32_t> out;
  uint64_t pos = 0;
  for (uint32_t at = 0; at < words;) {
    const uint64_t marker = index_u64(word + size_t{at} * 8);
    const uint64_t run = ((marker >> 1) & 0xffffffffu) * 64;
    if (marker & 1) {
      if (pos + run > limit) return std::nullopt;
      for (uint64_t k = 0; k < run; ++k) out.push_back(static_cast<uint32_t>(pos++));
    } else {
      pos += run;
    }
    ++at;
    for (uint64_t literal = marker >> 33; literal > 0; --literal, ++at) {
      if (at >= words) return std::nullopt;
      const uint64_t bits = index_u64(word + size_t{at} * 8);
      for (unsigned c = 0; c < 64; ++c, ++pos) {
        if ((bits >> c) & 1) {
          if (pos >= limit) return std::nullopt;
          out.push_back(static_cast<uint32_t>(pos));
        }
      }
    }
  }
  return out;
}

// One entry met in a file, kept until the split index is made whole.
struct RawEntry {
  const uint8_t* data;
  std::string path;
  uint16_t flags;
  uint16_t flags_extended;
};

// The root tree a TREE extension names, unless the entries hold a conflict.
std::optional<Oid> tree_unless_conflicts(const uint8_t* p, uint32_t size, bool conflicts) {
  if (conflicts) return std::nullopt;
  return root_tree(p, p + size);
}

// Lays the entries of a split index over those of its shared index as git does: replacements
// first, at the positions the replace bitmap names, taking the new entry's data under the shared
// entry's path; then the deletions; then the new entries, each put where its path and stage
// sort, in place of the entry of the same path and stage (and, at stage 0, of the path's other
// stages).
std::expected<std::vector<IndexEntry>, std::string> lay_over(std::vector<RawEntry> shared, std::vector<RawEntry> own,
                                                             const std::vector<uint32_t>& deleted,
                                                             const std::vector<uint32_t>& replaced,
                                                             const std::string& shared_name) {
  const std::string misfit = "the index does not fit its shared index " + shared_name;
  std::vector<bool> gone(shared.size(), false);
  if (replaced.size() > own.size()) return std::unexpected(misfit);
  for (size_t i = 0; i < replaced.size(); ++i) {
    RawEntry& by = own[i];
    if (!by.path.empty()) return std::unexpected(misfit);
    RawEntry& at = shared[replaced[i]];
    at.data = by.data;
    at.flags = by.flags;
    at.flags_extended = by.flags_extended;
  }
  for (uint32_t pos : deleted) gone[pos] = true;
  for (uint32_t pos : replaced)
    if (gone[pos]) return std::unexpected(misfit);
  std::vector<IndexEntry> out;
  out.reserve(shared.size() - deleted.size() + own.size() - replaced.size());
  size_t s = 0;
  auto skip_gone = [&] {
    while (s < shared.size() && gone[s]) ++s;
  };
  skip_gone();
  for (size_t o = replaced.size(); o < own.size(); ++o) {
    RawEntry& added = own[o];
    if (added.path.empty()) return std::unexpected(misfit);
    const int stage = stage_of(added.flags);
    for (; s < shared.size() && comes_before(shared[s].path, stage_of(shared[s].flags), added.path, stage);
         skip_gone()) {
      out.push_back(index_entry(shared[s].data, std::move(shared[s].path), shared[s].flags, shared[s].flags_extended));
      ++s;
    }
    // The entry of the same path and stage goes; a merged entry takes the place of all stages.
    while (s < shared.size() && shared[s].path == added.path && (stage == 0 || stage_of(shared[s].flags) == stage)) {
      ++s;
      skip_gone();
    }
    out.push_back(index_entry(added.data, std::move(added.path), added.flags, added.flags_extended));
  }
  for (; s < shared.size(); skip_gone()) {
    out.push_back(index_entry(shared[s].data, std::move(shared[s].path), shared[s].flags, shared[s].flags_extended));
    ++s;
  }
  for (size_t i = 1; i < out.size(); ++i) {
    if (!comes_before(out[i - 1].path, stage_of(out[i - 1].flags), out[i].path, stage_of(out[i].flags)))
      return std::unexpected(misfit);
  }
  return out;
}

}  // namespace

std::optional<IndexFile> parse_index_file(std::span<const uint8_t> bytes) {
  const std::optional<Body> body = index_body(bytes);
  if (!body) return std::nullopt;
  IndexFile out;
  out.checksum = body->checksum;
  ScanPlan::Builder plan(out.checksum);
  int previous_stage = -1;
  bool conflicts = false;
  bool first = true;
  const uint8_t* p = walk_entries(*body, false,
                                  [&](const uint8_t* entry, std::string_view path, std::string_view previous,
                                      uint16_t flags, uint16_t flags_extended) {
                                    const int stage = stage_of(flags);
                                    // The library and the plan rely on the order git writes: by path, then stage.
                                    if (!first && !comes_before(previous, previous_stage, path, stage)) return false;
                                    first = false;
                                    conflicts = conflicts || stage != 0;
                                    if ((flags_extended & kIndexIntentToAdd) != 0 && stage == 0)
                                      out.intents.emplace_back(path);
                                    plan.add(path, plan_entry(index_stat(entry)), flags, flags_extended);
                                    previous_stage = stage;
                                    return true;
                                  });
  if (p == nullptr) return std::nullopt;
  const bool known = walk_extensions(p, *body, [&](const uint8_t* signature, const uint8_t* data, uint32_t size) {
    if (std::memcmp(signature, "TREE", 4) == 0) {
      if (tree_extension_fault(data, data + size)) return false;
      out.tree = tree_unless_conflicts(data, size, conflicts);
    }
    return optional_extension(signature);  // else one git requires to be understood
  });
  if (!known) return std::nullopt;
  out.plan = std::move(plan).finish();
  return out;
}

std::optional<std::expected<SplitIndex, std::string>> parse_split_index(std::span<const uint8_t> bytes,
                                                                        const SharedIndexReader& shared) {
  const std::optional<Body> body = index_body(bytes);
  if (!body) return std::nullopt;
  std::vector<RawEntry> own;
  own.reserve(body->count);  // as many as the bytes can hold at most
  const uint8_t* p = walk_entries(
      *body, true,
      [&](const uint8_t* entry, std::string_view path, std::string_view, uint16_t flags, uint16_t flags_extended) {
        own.push_back({entry, std::string(path), flags, flags_extended});
        return true;
      });
  if (p == nullptr) return std::nullopt;
  const uint8_t* link = nullptr;
  uint32_t link_size = 0;
  const uint8_t* tree = nullptr;
  uint32_t tree_size = 0;
  const bool known = walk_extensions(p, *body, [&](const uint8_t* signature, const uint8_t* data, uint32_t size) {
    if (std::memcmp(signature, "link", 4) == 0) {
      link = data;
      link_size = size;
      return true;
    }
    if (std::memcmp(signature, "TREE", 4) == 0) {
      tree = data;
      tree_size = size;
    }
    return optional_extension(signature);
  });
  if (!known || link == nullptr || link_size < kIndexHashSize) return std::nullopt;

  SplitIndex out;
  out.checksum = body->checksum;
  const Oid base = Oid::from_raw(link);
  const std::string shared_name = "sharedindex." + base.hex();
  std::vector<RawEntry> base_entries;
  std::vector<uint8_t> base_bytes;  // what base_entries point into
  if (!base.is_zero()) {
    auto read = shared(base);
    if (!read) return std::unexpected("its shared index " + shared_name + " cannot be read: " + read.error());
    base_bytes = std::move(*read);
    std::optional<std::string> fault;
    const std::optional<Body> base_body = index_body(base_bytes, true, &fault);
    const std::string damaged = "its shared index " + shared_name + " is damaged";
    if (fault) return std::unexpected(damaged + ": " + *fault);
    if (!base_body || base_body->checksum != base) return std::unexpected(damaged);
    base_entries.reserve(base_body->count);
    int previous_stage = -1;
    const uint8_t* q = walk_entries(*base_body, false,
                                    [&](const uint8_t* entry, std::string_view path, std::string_view previous,
                                        uint16_t flags, uint16_t flags_extended) {
                                      const int stage = stage_of(flags);
                                      if (!base_entries.empty() && !comes_before(previous, previous_stage, path, stage))
                                        return false;
                                      previous_stage = stage;
                                      base_entries.push_back({entry, std::string(path), flags, flags_extended});
                                      return true;
                                    });
    const bool plain =
        q != nullptr && walk_extensions(q, *base_body, [](const uint8_t* signature, const uint8_t*, uint32_t) {
          return optional_extension(signature);
        });
    if (!plain) return std::unexpected(damaged);
  }
  std::vector<uint32_t> deleted, replaced;
  if (link_size > kIndexHashSize) {
    const uint8_t* at = link + kIndexHashSize;
    const uint8_t* const end = link + link_size;
    auto d = ewah_bits(at, end, base_entries.size());
    auto r = d ? ewah_bits(at, end, base_entries.size()) : std::nullopt;
    if (!r || at != end) return std::unexpected("the index does not fit its shared index " + shared_name);
    deleted = std::move(*d);
    replaced = std::move(*r);
  }
  auto entries = lay_over(std::move(base_entries), std::move(own), deleted, replaced, shared_name);
  if (!entries) return std::unexpected(std::move(entries.error()));
  out.entries = std::move(*entries);
  if (tree) {
    const bool conflicts =
        std::any_of(out.entries.begin(), out.entries.end(), [](const IndexEntry& e) { return stage_of(e.flags) != 0; });
    out.tree = tree_unless_conflicts(tree, tree_size, conflicts);
  }
  return out;
}

IndexFile index_file_of(const SplitIndex& split) {
  IndexFile out;
  out.checksum = split.checksum;
  out.stamp = split.stamp;
  out.tree = split.tree;
  ScanPlan::Builder plan(out.checksum);
  for (const IndexEntry& e : split.entries) {
    if ((e.flags_extended & kIndexIntentToAdd) != 0 && stage_of(e.flags) == 0) out.intents.push_back(e.path);
    plan.add(e.path, plan_entry(e.stat), e.flags, e.flags_extended);
  }
  out.plan = std::move(plan).finish();
  return out;
}

namespace {

// A file opened for reading as an index: not blocking on a FIFO in its place, which is no index
// file, and read with the size it had when opened.
class IndexBytes {
 public:
  explicit IndexBytes(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      error_ = errno;
    } else if (!S_ISREG(st.st_mode)) {
      error_ = EINVAL;
    } else {
      size_ = static_cast<size_t>(st.st_size);
      stamp_ = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    }
  }
  ~IndexBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  IndexBytes(const IndexBytes&) = delete;
  IndexBytes& operator=(const IndexBytes&) = delete;

  // Whether the file is a regular one large enough for an index.
  bool usable() const { return error_ == 0 && size_ >= kIndexHeaderSize + kIndexHashSize; }
  size_t size() const { return error_ == 0 ? size_ : 0; }
  // Why it is not, in the system's words ("No such file or directory").
  std::string error_text() const { return error_ != 0 ? std::strerror(error_) : "it is too short"; }
  const IndexStamp& stamp() const { return stamp_; }

  bool read_at(uint8_t* into, size_t n, size_t at) const {
    for (size_t done = 0; done < n;) {
      const ssize_t got = ::pread(fd_, into + done, n - done, static_cast<off_t>(at + done));
      if (got <= 0) return false;
      done += static_cast<size_t>(got);
    }
    return true;
  }
  std::optional<Oid> trailer() const {
    uint8_t hash[kIndexHashSize];
    if (!read_at(hash, kIndexHashSize, size_ - kIndexHashSize)) return std::nullopt;
    return Oid::from_raw(hash);
  }
  std::optional<std::vector<uint8_t>> all() const {
    std::vector<uint8_t> bytes(size_);
    if (!read_at(bytes.data(), size_, 0)) return std::nullopt;
    return bytes;
  }

 private:
  int fd_;
  int error_ = 0;
  size_t size_ = 0;
  IndexStamp stamp_;
};

// The shared indexes of the split indexes in `folder`.
SharedIndexReader shared_in(const std::filesystem::path& folder) {
  return [folder](const Oid& id) -> std::expected<std::vector<uint8_t>, std::string> {
    IndexBytes file(folder / ("sharedindex." + id.hex()));
    if (!file.usable()) return std::unexpected(file.error_text());
    auto bytes = file.all();
    if (!bytes) return std::unexpected("it changed while it was read");
    return std::move(*bytes);
  };
}

}  // namespace

std::optional<IndexFile> read_index_file(const std::filesystem::path& path, const IndexFile* previous) {
  IndexBytes file(path);
  if (!file.usable()) return std::nullopt;
  if (previous != nullptr && file.trailer() == previous->checksum) {
    IndexFile again = *previous;
    again.stamp = file.stamp();
    return again;
  }
  auto bytes = file.all();
  if (!bytes) return std::nullopt;
  auto parsed = parse_index_file(*bytes);
  if (!parsed) {
    auto split = parse_split_index(*bytes, shared_in(path.parent_path()));
    if (split && *split) parsed = index_file_of(**split);
  }
  if (parsed) parsed->stamp = file.stamp();
  return parsed;
}

std::optional<std::expected<SplitIndex, std::string>> read_split_index(const std::filesystem::path& path) {
  IndexBytes file(path);
  if (!file.usable()) return std::nullopt;
  auto bytes = file.all();
  if (!bytes) return std::nullopt;
  auto split = parse_split_index(*bytes, shared_in(path.parent_path()));
  if (split && *split) (*split)->stamp = file.stamp();
  return split;
}

std::optional<std::string> index_file_fault(const std::filesystem::path& path) {
  IndexBytes file(path);
  uint8_t header[kIndexHeaderSize];
  if (file.size() < kIndexHeaderSize || !file.read_at(header, kIndexHeaderSize, 0) || !index_header(header))
    return std::nullopt;
  auto fault = count_fault(index_u32(header + 8), file.size());
  if (!fault) return std::nullopt;
  return "the index is damaged: " + *fault;
}

std::optional<std::string> cached_trees_fault(std::span<const uint8_t> bytes) {
  const std::optional<Body> body = index_body(bytes, false);
  if (!body) return std::nullopt;
  const uint8_t* p = walk_entries(*body, true, [](const uint8_t*, std::string_view, std::string_view, uint16_t,
                                                  uint16_t) { return true; });
  if (p == nullptr) return std::nullopt;
  std::optional<std::string> fault;
  walk_extensions(p, *body, [&](const uint8_t* signature, const uint8_t* data, uint32_t size) {
    if (std::memcmp(signature, "TREE", 4) == 0) fault = tree_extension_fault(data, data + size);
    return !fault;
  });
  return fault;
}

std::optional<std::string> read_cached_trees_fault(const std::filesystem::path& path) {
  IndexBytes file(path);
  if (!file.usable()) return std::nullopt;
  auto bytes = file.all();
  if (!bytes) return std::nullopt;
  return cached_trees_fault(*bytes);
}

}  // namespace zorv_git::status
