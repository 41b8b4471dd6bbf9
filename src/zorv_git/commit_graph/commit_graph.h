#pragma once

// A reader of Git's commit-graph files: the single file objects/info/commit-graph or the chain
// listed in objects/info/commit-graphs/commit-graph-chain. Files are viewed through
// zorv_base::FileView: mapped under a read lease where the system allows, so that only the
// pages read take memory, and a file truncated or rewritten in place while a loaded history
// still reads it is swapped for a copy first; read whole into memory otherwise. Each file is checked once
// when read (header, chunk table, fan-out, the order of the object ids, chunk sizes, base
// graphs), so that every read afterwards stays inside it. Positions are global: a file's
// positions follow those of every file before it in the chain.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zorv_base/file_view.h"
#include "zorv_git/oid.h"

namespace zorv_git::commit_graph {

inline constexpr uint32_t kParentNone = 0x70000000u;
inline constexpr uint32_t kExtraEdges = 0x80000000u;

// A chunk id from its four letters ("BIDX" and the like).
constexpr uint32_t chunk_id(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint32_t(uint8_t(name[3]));
}

inline uint32_t read_be32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}

// Why no commit-graph could be used. A missing one is the ordinary case.
struct OpenError {
  bool missing = false;
  std::filesystem::path path;  // the file that could not be used
  std::string reason;

  std::string message() const;
  std::string debug() const;
};

// One commit-graph file, checked. It views bytes owned by someone else (a CommitGraph's copy
// of the file, or a caller's buffer).
class GraphFile {
 public:
  // Checks `bytes` as a SHA-1 commit-graph file with `base_count` base graphs whose hashes
  // are `bases` (the chain lines before it, in order).
  static std::expected<GraphFile, std::string> parse(std::span<const uint8_t> bytes,
                                                     std::span<const Oid> bases = {});

  uint32_t commit_count() const { return count_; }
  // The bytes of a chunk, or nothing when the file has no such chunk.
  std::optional<std::span<const uint8_t>> chunk(uint32_t id) const;

  const uint8_t* oid_at(uint32_t local) const { return oids_ + size_t(local) * 20; }
  // The local position of `id`, by the fan-out and a binary search.
  std::optional<uint32_t> find(const Oid& id) const;
  const uint8_t* data_at(uint32_t local) const { return data_ + size_t(local) * 36; }
  std::span<const uint8_t> extra_edges() const { return edges_; }

 private:
  struct Chunk {
    uint32_t id;
    std::span<const uint8_t> bytes;
  };
  std::vector<Chunk> chunks_;
  const uint8_t* fanout_ = nullptr;
  const uint8_t* oids_ = nullptr;
  const uint8_t* data_ = nullptr;
  std::span<const uint8_t> edges_;
  uint32_t count_ = 0;
};

class CommitGraph {
 public:
  // The most commits a usable commit-graph may hold: keys need bit 31 for commits outside it.
  static constexpr uint64_t kMaxCommits = uint64_t(1) << 31;

  // Opens the commit-graph of the objects folder's "info" folder: "commit-graph" when that
  // is a regular file, else the chain. Every file must pass its checks.
  static std::expected<std::shared_ptr<const CommitGraph>, OpenError> open(
      const std::filesystem::path& info_dir, zorv_base::FileView::Mode mode = zorv_base::FileView::Mode::Map);

  CommitGraph(const CommitGraph&) = delete;
  CommitGraph& operator=(const CommitGraph&) = delete;
  ~CommitGraph() = default;

  uint32_t commit_count() const { return total_; }
  const std::vector<GraphFile>& files() const { return files_; }
  // Global position just past each file's commits, in chain order.
  const std::vector<uint32_t>& file_ends() const { return ends_; }

  // The global position of `id`, looking in each file in chain order.
  std::optional<uint32_t> position(const Oid& id) const;
  // The commit id at a position below commit_count().
  Oid id_at(uint32_t position) const;
  // The committer time recorded at a position below commit_count().
  uint64_t commit_time(uint32_t position) const;

  // Every position's stored parent words and commit time, in one pass over the files:
  // calls `f(position, entry)` in position order.
  struct Entry {
    uint32_t first;   // the first parent's position, or kParentNone
    uint32_t second;  // kParentNone, a position, or kExtraEdges | an extra-edge index
    uint64_t time;
  };
  template <class F>
  void read_entries(F&& f) const {
    read_entries(0, total_, f);
  }
  // The same for the positions in [begin, end) only.
  template <class F>
  void read_entries(uint32_t begin, uint32_t end, F&& f) const {
    uint32_t start = 0;
    for (size_t i = 0; i < files_.size() && start < end; start = ends_[i++]) {
      const uint32_t from = std::max(begin, start), to = std::min(end, ends_[i]);
      for (uint32_t position = from; position < to; ++position) f(position, entry_of(files_[i].data_at(position - start)));
    }
  }

  // For a commit with more than two parents (`second` has kExtraEdges set): calls
  // `f(parent_position)` for its second and later parents. False when the list runs past
  // the file's extra-edge chunk.
  template <class F>
  bool for_each_extra_parent(uint32_t position, uint32_t second, F&& f) const {
    uint32_t local;
    std::span<const uint8_t> edges = file_of(position, local).extra_edges();
    for (size_t at = size_t(second & ~kExtraEdges) * 4;; at += 4) {
      if (at + 4 > edges.size()) return false;
      uint32_t v = read_be32(edges.data() + at);
      f(v & ~kExtraEdges);
      if (v & kExtraEdges) return true;
    }
  }

  // The bytes of all files together.
  size_t byte_size() const;
  // Whether every file is still mapped from the file system (none was read into memory, nor
  // copied since someone began to write it).
  bool mapped() const;
  // Gives the pages read so far back to the system: a mapped file reads them again when they
  // are next wanted. For a reader done with a pass over the whole graph.
  void release_pages() const;
  // The same for the commit data of the positions in [begin, end) only: for a reader that
  // goes over the graph a slice at a time.
  void release_entries(uint32_t begin, uint32_t end) const;

 private:
  // A commit data record: the tree id, two parent words, then the generation with the top
  // two bits of the time, and the low 32 bits of the time.
  static Entry entry_of(const uint8_t* d) {
    return Entry{read_be32(d + 20), read_be32(d + 24), uint64_t(read_be32(d + 28) & 3) << 32 | read_be32(d + 32)};
  }

  CommitGraph() = default;

  const GraphFile& file_of(uint32_t position, uint32_t& local) const {
    size_t i = 0;
    while (position >= ends_[i]) ++i;
    local = position - (i == 0 ? 0 : ends_[i - 1]);
    return files_[i];
  }

  std::vector<zorv_base::FileView> contents_;  // each file's bytes, which files_ view
  std::vector<GraphFile> files_;
  std::vector<uint32_t> ends_;
  uint32_t total_ = 0;
};

}  // namespace zorv_git::commit_graph
