#pragma once

// The commit-graph's commits renumbered by commit time, newest first, for the history walk.
// Positions follow the object ids, so a walk from child to parent by position lands anywhere
// in the tables; by time rank a parent usually lies a few entries past its child, in memory
// the walk touched a moment before. Only the numbering changes: the walk meets the commits in
// the same order either way.

#include <cstdint>
#include <memory>
#include <span>

#include "zorv_git/commit_graph/commit_graph.h"

namespace zorv_git::loader {

// A fixed-size array whose elements start undefined: the tables below are written in full
// before they are read, and writing each page once is all their making costs.
template <class T>
class LargeArray {
 public:
  LargeArray() = default;
  explicit LargeArray(size_t n) : data_(new T[n]), size_(n) {}

  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::span<const T> span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<T[]> data_;
  size_t size_ = 0;
};

struct RankedGraph {
  // Parent words of a node: a rank, or one of these, or (second only) kExtraEdges | the index
  // of the commit's extra-edge list in its file.
  static constexpr uint32_t kNoParent = 0xFFFFFFFFu;
  // A parent position past the graph, or an extra-edge list that starts past its chunk: the
  // graph is damaged, which the walk reports when it gets there.
  static constexpr uint32_t kBadParent = 0xFFFFFFFEu;

  struct Node {
    uint32_t first;
    uint32_t second;
    uint32_t time_low;  // the low 32 bits of the commit time
    uint32_t walk;      // the walk index, or kNoParent while not walked
  };
  LargeArray<Node> nodes;            // by rank
  LargeArray<uint32_t> position_of;  // rank to commit-graph position
  LargeArray<uint32_t> rank_of;      // commit-graph position to rank
  LargeArray<uint8_t> time_high;     // the times' upper bits by rank; empty while all are 0

  uint32_t size() const { return static_cast<uint32_t>(nodes.size()); }
  uint64_t time(uint32_t rank) const {
    return uint64_t(time_high.size() ? time_high[rank] : 0) << 32 | nodes[rank].time_low;
  }
};

// Renumbers the commits of `graph`, on up to `threads` threads (this one among them), each
// taking a slice of at least `min_slice` positions. Times are ranked by their upper bits only,
// in buckets of a few commits each, which keep position order: commits close in time may come
// in either order, which costs the walk nothing. The outcome does not depend on the threads.
// A graph of fewer than `sort_from` commits keeps its positions as ranks: its tables stay in
// the processor's caches whatever the order, and sorting would cost more than it saves.
RankedGraph rank_by_time(const commit_graph::CommitGraph& graph, unsigned threads, uint32_t min_slice = 1 << 16,
                         uint32_t sort_from = 1 << 18);

}  // namespace zorv_git::loader
