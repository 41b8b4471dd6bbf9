#pragma once

// The changed-path Bloom filters of the commit-graph (its BIDX and BDAT chunks): for a commit
// in the graph they can prove that it did not change a path, without reading any tree.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "zorv_git/commit_graph/commit_graph.h"

namespace zorv_git::search::bloom {

// The two seeds' MurmurHash3 of a path, computed once per path.
struct BloomKey {
  uint32_t h1 = 0;
  uint32_t h2 = 0;
  bool ascii = true;  // no byte of the path is 0x80 or above
  bool operator==(const BloomKey&) const = default;
};

// The filters of one commit-graph file; a layer without filters has an empty index.
struct BloomLayer {
  std::span<const uint8_t> index;  // per commit: big-endian end offset of its filter in data
  std::span<const uint8_t> data;
  uint32_t hashes = 0;
  bool version2 = false;
  uint32_t end = 0;  // global position just past this file's commits

  bool has_filters() const { return !index.empty(); }
};

// The layers of a commit-graph, holding the graph's mapping while they are used.
struct Filters {
  std::shared_ptr<const commit_graph::CommitGraph> graph;
  std::vector<BloomLayer> layers;

  bool any() const;
};

// The filters of every file of `graph` that has usable ones, within 256 MiB in all.
Filters load_filters(std::shared_ptr<const commit_graph::CommitGraph> graph);

uint32_t murmur3_32(std::span<const uint8_t> bytes, uint32_t seed);
BloomKey key(std::string_view path);

// False only when the filter of the commit at `position` proves the path unchanged.
bool might_contain(std::span<const BloomLayer> layers, uint32_t position, const BloomKey& key);

}  // namespace zorv_git::search::bloom
