/*
 * Finds Git's commit-graph, checks its files and answers lookups on them. CommitGraph::open()
 * picks the single file or the chain, opens each file as a FileView and hands its bytes to
 * GraphFile::parse(), which checks the layout once. Lookups then follow raw pointers into those
 * views without repeating the checks, so the views must live as long as the parsed files. The
 * running totals in ends_ turn a global position into a file and a local position. open_shared()
 * sits on top and hands out one graph again while the file stamps agree and someone still holds
 * it.
 */
#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/commit_graph/shared.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>

#include "zorv_base/file.h"
#include "zorv_base/log.h"
#include "zorv_git/error.h"

namespace zorv_git::commit_graph {

namespace {

constexpr size_t kHashLen = 20;
constexpr size_t kHeaderLen = 8;
constexpr size_t kChunkEntryLen = 12;
constexpr size_t kFanoutLen = 256 * 4;
// A record is a 20-byte tree id and four 4-byte words, 36 bytes in all. GraphFile::oid_at() and
// data_at() step by the literal numbers 20 and 36, so they must change together with these
// constants.
constexpr size_t kDataLen = kHashLen + 16;
// A chain names one graph per line; git keeps it far shorter than this.
constexpr size_t kMaxChainBytes = 1 << 20;
constexpr unsigned kReadThreads = 4;

// Copied with memcpy because the offsets in the chunk table are not aligned: the first lies at
// byte 8 + 4 = 12 of the file. The swap takes the host to be little-endian.
uint64_t read_be64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Used in error texts only. 0x4F494446 gives "OIDF"; a byte that is not printable ASCII stays '?',
// so a damaged id puts no control characters into a message.
std::string chunk_name(uint32_t id) {
  std::string s(4, '?');
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>(id >> (24 - 8 * i));
    if (c >= 0x20 && c < 0x7f) s[static_cast<size_t>(i)] = c;
  }
  return s;
}

}  // namespace

std::string OpenError::message() const {
  if (missing) return "the repository has no commit-graph";
  return fmt::format("the commit-graph {} cannot be used: {}", path_text(path), reason);
}

std::string OpenError::debug() const {
  return fmt::format("OpenError {{ missing: {}, path: {}, reason: {} }}", missing,
                     zorv_base::log::debug_form(path_text(path)), zorv_base::log::debug_form(reason));
}

std::expected<GraphFile, std::string> GraphFile::parse(std::span<const uint8_t> bytes, std::span<const Oid> bases) {
  const uint8_t* b = bytes.data();
  const size_t size = bytes.size();
  // At least 8 + 12 + 20 = 40 bytes: the header, one table entry and the trailing checksum. The
  // header reads below and the subtraction for data_end rely on it.
  if (size < kHeaderLen + kChunkEntryLen + kHashLen) return std::unexpected("the file is too short");
  if (std::memcmp(b, "CGPH", 4) != 0) return std::unexpected("the signature is not CGPH");
  if (b[4] != 1) return std::unexpected(fmt::format("version {} is not known", b[4]));
  if (b[5] != 1) return std::unexpected(fmt::format("hash version {} is not SHA-1", b[5]));
  const size_t chunk_count = b[6];
  const size_t base_count = b[7];
  if (base_count != bases.size())
    return std::unexpected(fmt::format("it names {} base graphs where the chain has {}", base_count, bases.size()));

  // The table of contents: chunk_count entries and a terminating one, offsets in order, all
  // before the trailing checksum.
  const size_t table_end = kHeaderLen + (chunk_count + 1) * kChunkEntryLen;
  const size_t data_end = size - kHashLen;
  // Has to come before the loop, which reads up to and including the terminating entry. With 3
  // chunks the table ends at 8 + 4 * 12 = 56, so a file needs 76 bytes to get past this.
  if (table_end > data_end) return std::unexpected("the chunk table runs past the end");
  GraphFile file;
  file.chunks_.reserve(chunk_count);
  for (size_t i = 0; i < chunk_count; ++i) {
    const uint8_t* entry = b + kHeaderLen + i * kChunkEntryLen;
    uint32_t id = read_be32(entry);
    uint64_t start = read_be64(entry + 4);
    // The table stores no lengths: a chunk ends where the next entry's chunk starts, and the last
    // one ends at the terminating entry's offset. Chunks that pass the check below therefore
    // cannot overlap.
    uint64_t end = read_be64(entry + 4 + kChunkEntryLen);
    if (id == 0) return std::unexpected("a chunk has the id 0");
    if (start < table_end || start > end || end > data_end)
      return std::unexpected(fmt::format("chunk {} lies outside the file", chunk_name(id)));
    for (const Chunk& c : file.chunks_)
      if (c.id == id) return std::unexpected(fmt::format("chunk {} appears twice", chunk_name(id)));
    file.chunks_.push_back({id, bytes.subspan(start, end - start)});
  }
  if (read_be32(b + kHeaderLen + chunk_count * kChunkEntryLen) != 0)
    return std::unexpected("the chunk table does not end with the id 0");

  auto fanout = file.chunk(chunk_id("OIDF"));
  auto oids = file.chunk(chunk_id("OIDL"));
  auto data = file.chunk(chunk_id("CDAT"));
  if (!fanout || !oids || !data) return std::unexpected("a required chunk is missing");
  if (fanout->size() != kFanoutLen) return std::unexpected("the fan-out chunk has the wrong size");
  uint32_t previous = 0;
  // Entry i counts the ids whose first byte is at most i, so neighbours may be equal but never
  // fall, and the last entry is the number of commits.
  for (size_t i = 0; i < 256; ++i) {
    uint32_t v = read_be32(fanout->data() + 4 * i);
    if (v < previous) return std::unexpected("the fan-out is not in order");
    previous = v;
  }
  const uint64_t count = previous;
  // The product is computed in 64 bits, so even the largest 32-bit count cannot wrap round to a
  // size that happens to match.
  if (oids->size() != count * kHashLen) return std::unexpected("the object id chunk does not match the fan-out");
  // Lookups bisect the ids within their fan-out range: ids out of order or outside their
  // range would be missed or found twice, giving one commit two rows.
  for (uint32_t i = 1; i < count; ++i) {
    const uint8_t* id = oids->data() + size_t(i) * kHashLen;
    if (std::memcmp(id - kHashLen, id, kHashLen) >= 0)
      return std::unexpected("the object ids are not in strictly increasing order");
  }
  // The ids are known to be sorted by now, so the bucket only moves forward and one pass is
  // enough. With the fan-out starting 2, 5, the ids at 0 and 1 must begin with byte 00 and those
  // at 2 to 4 with byte 01.
  for (uint32_t i = 0, bucket = 0, bucket_end = read_be32(fanout->data()); i < count; ++i) {
    const uint8_t* id = oids->data() + size_t(i) * kHashLen;
    while (bucket < id[0]) bucket_end = read_be32(fanout->data() + 4 * ++bucket);
    const uint32_t bucket_start = bucket == 0 ? 0 : read_be32(fanout->data() + 4 * (bucket - 1));
    if (i < bucket_start || i >= bucket_end) return std::unexpected("the fan-out does not match the object ids");
  }
  if (data->size() != count * kDataLen) return std::unexpected("the commit data chunk does not match the fan-out");
  // The extra-edge chunk is optional. Without it edges_ stays empty, and for_each_extra_parent()
  // returns false at its first read.
  if (auto edges = file.chunk(chunk_id("EDGE"))) {
    if (edges->size() % 4 != 0) return std::unexpected("the extra-edge chunk has a partial entry");
    file.edges_ = *edges;
  }
  // Ties the file to its place in the chain: its positions only make sense on top of exactly the
  // graphs it was written over, in the same order.
  if (base_count > 0) {
    auto base = file.chunk(chunk_id("BASE"));
    if (!base || base->size() != base_count * kHashLen) return std::unexpected("the base graph chunk does not match");
    for (size_t i = 0; i < base_count; ++i) {
      if (std::memcmp(base->data() + i * kHashLen, bases[i].bytes.data(), kHashLen) != 0)
        return std::unexpected("its base graphs differ from the chain");
    }
  }
  // Set only after every check has passed. They point into the caller's bytes, so moving the
  // GraphFile keeps them valid, but the buffer must outlive it.
  file.fanout_ = fanout->data();
  file.oids_ = oids->data();
  file.data_ = data->data();
  file.count_ = static_cast<uint32_t>(count);
  return file;
}

std::optional<std::span<const uint8_t>> GraphFile::chunk(uint32_t id) const {
  for (const Chunk& c : chunks_)
    if (c.id == id) return c.bytes;
  return std::nullopt;
}

// The fan-out narrows the search to ids sharing the first byte. If the entry for 0f is 12 and the
// one for 10 is 15, an id starting with 10 is sought in [12, 15). Equal entries give an empty
// range and no result.
std::optional<uint32_t> GraphFile::find(const Oid& id) const {
  const uint8_t first = id.bytes[0];
  uint32_t lo = first == 0 ? 0 : read_be32(fanout_ + 4 * (first - 1));
  uint32_t hi = read_be32(fanout_ + 4 * first);
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int c = std::memcmp(oid_at(mid), id.bytes.data(), kHashLen);
    if (c == 0) return mid;
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return std::nullopt;
}

namespace {

// The non-empty lines of a chain file, each naming one graph file.
std::vector<std::string> chain_lines(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t nl = rest.find('\n');
    // A newline at the very start of the rest means an empty line, which is skipped. A last line
    // without a newline is still taken, since substr() cuts npos to what is left.
    if (nl != 0) out.emplace_back(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  return out;
}

std::filesystem::path chain_graph_path(const std::filesystem::path& info_dir, const std::string& line) {
  return info_dir / "commit-graphs" / fmt::format("graph-{}.graph", line);
}

// Errors of the file layer's own category, such as "not a regular file", bring their own text. For
// others the number is looked up as a system error.
std::string reason_of(std::error_code error) {
  if (error.category() == zorv_base::file_category()) return error.message();
  return std::system_category().message(error.value());
}

}  // namespace

std::expected<std::shared_ptr<const CommitGraph>, OpenError> CommitGraph::open(const std::filesystem::path& info_dir,
                                                                               zorv_base::FileView::Mode mode) {
  // The constructor is private, which std::make_shared could not reach, hence the plain new.
  std::shared_ptr<CommitGraph> graph(new CommitGraph());
  std::vector<std::filesystem::path> paths;
  std::vector<Oid> chain;

  std::error_code ec;
  const std::filesystem::path single = info_dir / "commit-graph";
  const std::filesystem::path chain_file = info_dir / "commit-graphs" / "commit-graph-chain";
  // With an error code this does not throw: a missing file, a failed query or something other than
  // a regular file all lead to the chain. A regular file that turns out damaged does not.
  if (std::filesystem::is_regular_file(single, ec)) {
    paths.push_back(single);
  } else {
    auto text = zorv_base::read_regular_file(chain_file, kMaxChainBytes);
    if (!text) {
      // Only an absent chain file counts as missing. A graph the chain lists but that is not there
      // is reported further down as unusable.
      if (text.error() == std::errc::no_such_file_or_directory) return std::unexpected(OpenError{true, info_dir, {}});
      return std::unexpected(OpenError{false, chain_file, "the chain file cannot be read: " + reason_of(text.error())});
    }
    for (const std::string& line : chain_lines(*text)) {
      auto id = Oid::from_hex(line);
      if (!id) return std::unexpected(OpenError{false, chain_file, "a line is not a graph hash"});
      chain.push_back(*id);
      paths.push_back(chain_graph_path(info_dir, line));
    }
    if (paths.empty()) return std::unexpected(OpenError{false, chain_file, "the chain is empty"});
  }

  uint64_t total = 0;
  // Room for every view up front, so that none is moved by a growing vector once a GraphFile
  // points into its bytes.
  graph->contents_.reserve(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    // A large graph read into memory is wanted soon: its reading is spread over a few threads.
    auto content = zorv_base::FileView::open(paths[i], mode, kReadThreads);
    if (!content) return std::unexpected(OpenError{false, paths[i], reason_of(content.error())});
    const std::span<const uint8_t> bytes = graph->contents_.emplace_back(std::move(*content)).bytes();
    // File i must name the i hashes before it as its bases: the third file gets chain[0] and
    // chain[1]. A single file has no chain and gets none.
    auto file = GraphFile::parse(bytes, std::span<const Oid>(chain.data(), chain.empty() ? 0 : i));
    if (!file) return std::unexpected(OpenError{false, paths[i], file.error()});
    total += file->commit_count();
    // Checked before the total is narrowed to 32 bits. Files of 100 and 20 commits give ends_ 100
    // and 120.
    if (total > kMaxCommits) return std::unexpected(OpenError{false, paths[i], "it holds more than 2^31 commits"});
    graph->files_.push_back(std::move(*file));
    graph->ends_.push_back(static_cast<uint32_t>(total));
  }
  graph->total_ = static_cast<uint32_t>(total);
  // The checks read every id: those pages are given back until lookups want them.
  graph->release_pages();
  return graph;
}

namespace {

// What tells one version of a file from another without reading it.
struct Stamp {
  dev_t device;
  ino_t inode;
  off_t size;
  int64_t modified_ns;
  // The change time moves even when a writer sets the modification time back, so such a rewrite
  // still shows.
  int64_t changed_ns;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stamp_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return Stamp{st.st_dev, st.st_ino, st.st_size, ns(st.st_mtim), ns(st.st_ctim)};
}

// The stamps of the files open() would read now: the single file, or the chain file and the
// graphs it lists. Nothing when one of them is missing or cannot be read.
std::optional<std::vector<Stamp>> stamps_of(const std::filesystem::path& info_dir) {
  if (auto single = stamp_of(info_dir / "commit-graph")) return std::vector<Stamp>{*single};
  const std::filesystem::path chain_file = info_dir / "commit-graphs" / "commit-graph-chain";
  auto chain = stamp_of(chain_file);
  if (!chain) return std::nullopt;
  auto text = zorv_base::read_regular_file(chain_file, kMaxChainBytes);
  if (!text) return std::nullopt;
  // The chain file's stamp comes first and was taken before its text was read. As it is always
  // there, a chain has at least one stamp and its graphs follow in chain order.
  std::vector<Stamp> out{*chain};
  for (const std::string& line : chain_lines(*text)) {
    auto graph = stamp_of(chain_graph_path(info_dir, line));
    if (!graph) return std::nullopt;
    out.push_back(*graph);
  }
  return out;
}

struct SharedGraph {
  std::mutex lock;  // held while the graph is read, so that a second caller waits for it
  std::vector<Stamp> stamps;
  // Weak, so the table does not keep a graph in memory: it goes with its last user and is then
  // read again.
  std::weak_ptr<const CommitGraph> graph;
};

}  // namespace

std::expected<std::shared_ptr<const CommitGraph>, OpenError> open_shared(const std::filesystem::path& info_dir) {
  static std::mutex lock;
  static std::map<std::string, std::shared_ptr<SharedGraph>> shared;
  std::shared_ptr<SharedGraph> entry;
  {
    std::lock_guard guard(lock);
    // The outer lock covers only this lookup; the reading happens under the entry's own lock, so
    // callers for different folders do not wait for each other's files. Normalising makes "a/./b"
    // and "a/b" share one entry.
    auto& slot = shared[info_dir.lexically_normal().string()];
    if (!slot) slot = std::make_shared<SharedGraph>();
    entry = slot;
  }
  std::lock_guard guard(entry->lock);
  // Stamped before reading: a change while the files are read shows at the next call.
  auto stamps = stamps_of(info_dir);
  if (stamps && *stamps == entry->stamps) {
    if (auto held = entry->graph.lock()) return held;
  }
  auto opened = CommitGraph::open(info_dir);
  // After a failure the stamps are emptied. stamps_of() never returns an empty list, so the next
  // call cannot match and tries the files again.
  entry->stamps = opened && stamps ? std::move(*stamps) : std::vector<Stamp>{};
  entry->graph = opened ? *opened : nullptr;
  return opened;
}

// An id present in two files gets its position in the earlier one, as the first hit ends the
// search.
std::optional<uint32_t> CommitGraph::position(const Oid& id) const {
  uint32_t start = 0;
  for (size_t i = 0; i < files_.size(); ++i) {
    if (auto local = files_[i].find(id)) return start + *local;
    start = ends_[i];
  }
  return std::nullopt;
}

Oid CommitGraph::id_at(uint32_t position) const {
  uint32_t local;
  const GraphFile& file = file_of(position, local);
  return Oid::from_raw(file.oid_at(local));
}

// The time has 34 bits: a low word of 0 with the two high bits at 1 is 4294967296.
uint64_t CommitGraph::commit_time(uint32_t position) const {
  uint32_t local;
  return entry_of(file_of(position, local).data_at(local)).time;
}

size_t CommitGraph::byte_size() const {
  size_t n = 0;
  for (const zorv_base::FileView& c : contents_) n += c.bytes().size();
  return n;
}

bool CommitGraph::mapped() const {
  return std::all_of(contents_.begin(), contents_.end(), [](const zorv_base::FileView& c) { return c.mapped(); });
}

void CommitGraph::release_pages() const {
  for (const zorv_base::FileView& c : contents_) c.release(0, c.bytes().size());
}

// With files ending at 100 and 120, the range [90, 110) gives back records 90 to 99 of the first
// file and 0 to 9 of the second, 360 bytes each. A file wholly before begin has from >= to and is
// skipped; the loop stops at the first file starting at or after end.
void CommitGraph::release_entries(uint32_t begin, uint32_t end) const {
  uint32_t start = 0;
  for (size_t i = 0; i < files_.size() && start < end; start = ends_[i++]) {
    const uint32_t from = std::max(begin, start), to = std::min(end, ends_[i]);
    if (from >= to) continue;
    const uint8_t* base = contents_[i].bytes().data();
    const size_t offset = static_cast<size_t>(files_[i].data_at(from - start) - base);
    contents_[i].release(offset, size_t(to - from) * kDataLen);
  }
}

}  // namespace zorv_git::commit_graph
