#include "zorv_git/loader/ranked_graph.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "zorv_base/slices.h"

namespace zorv_git::loader {

using commit_graph::CommitGraph;

namespace {

// Positions read between two givings back of the pages read: a mapped graph's data is never
// all in memory, while the few passes over it run.
constexpr uint32_t kReleaseEvery = 1 << 14;

// Calls f(position, entry) for the positions in [begin, end), giving the pages back as it goes.
template <class F>
void read_releasing(const CommitGraph& graph, uint64_t begin, uint64_t end, F&& f) {
  for (uint64_t from = begin; from < end; from += kReleaseEvery) {
    const auto to = static_cast<uint32_t>(std::min<uint64_t>(end, from + kReleaseEvery));
    graph.read_entries(static_cast<uint32_t>(from), to, f);
    graph.release_entries(static_cast<uint32_t>(from), to);
  }
}

// Fills g.rank_of and g.position_of with the positions ordered by time, newest first.
void sort_ranks(const CommitGraph& graph, RankedGraph& g, unsigned parts) {
  const uint32_t count = graph.commit_count();
  std::vector<uint64_t> lows(parts, ~uint64_t(0)), highs(parts, 0);
  zorv_base::run_in_slices(count, parts, [&](unsigned part, uint64_t begin, uint64_t end) {
    uint64_t low = ~uint64_t(0), high = 0;
    read_releasing(graph, begin, end, [&](uint32_t, const CommitGraph::Entry& e) {
      low = std::min(low, e.time);
      high = std::max(high, e.time);
    });
    lows[part] = low;
    highs[part] = high;
  });
  const uint64_t low = *std::min_element(lows.begin(), lows.end());
  const uint64_t high = *std::max_element(highs.begin(), highs.end());
  // About eight commits a bucket: the counts of each slice then stay in its core's cache.
  unsigned shift = 0;
  while (shift < 63 && ((high - low) >> shift) >= std::max<uint32_t>(count / 8, 1)) ++shift;
  const size_t buckets = size_t((high - low) >> shift) + 1;

  // Each position's bucket, newest first, is kept where its rank goes, and counted per slice.
  std::vector<std::vector<uint32_t>> next(parts);
  zorv_base::run_in_slices(count, parts, [&](unsigned part, uint64_t begin, uint64_t end) {
    std::vector<uint32_t>& counts = next[part];
    counts.assign(buckets, 0);
    read_releasing(graph, begin, end, [&](uint32_t pos, const CommitGraph::Entry& e) {
      const auto b = static_cast<uint32_t>((high - e.time) >> shift);
      g.rank_of[pos] = b;
      ++counts[b];
    });
  });
  // A bucket's ranks go to the slices in order, so that they follow the positions.
  for (uint32_t b = 0, start = 0; b < buckets; ++b) {
    for (unsigned part = 0; part < parts; ++part) start += std::exchange(next[part][b], start);
  }
  zorv_base::run_in_slices(count, parts, [&](unsigned part, uint64_t begin, uint64_t end) {
    std::vector<uint32_t>& starts = next[part];
    for (auto pos = static_cast<uint32_t>(begin); pos < end; ++pos) {
      const uint32_t rank = starts[g.rank_of[pos]]++;
      g.rank_of[pos] = rank;
      g.position_of[rank] = pos;
    }
  });
}

}  // namespace

RankedGraph rank_by_time(const CommitGraph& graph, unsigned threads, uint32_t min_slice, uint32_t sort_from) {
  RankedGraph g;
  const uint32_t count = graph.commit_count();
  if (count == 0) return g;
  const unsigned parts = std::clamp<unsigned>(count / std::max(min_slice, 1u), 1, std::max(threads, 1u));
  g.nodes = LargeArray<RankedGraph::Node>(count);
  g.position_of = LargeArray<uint32_t>(count);
  g.rank_of = LargeArray<uint32_t>(count);

  if (count < sort_from) {
    for (uint32_t pos = 0; pos < count; ++pos) g.rank_of[pos] = g.position_of[pos] = pos;
  } else {
    sort_ranks(graph, g, parts);
  }

  const auto& files = graph.files();
  const auto& ends = graph.file_ends();
  auto edges_end = [&](uint32_t pos) -> size_t {
    size_t i = 0;
    while (pos >= ends[i]) ++i;
    return files[i].extra_edges().size() / 4;
  };
  auto parent = [&](uint32_t word) {
    return word == commit_graph::kParentNone ? RankedGraph::kNoParent
           : word < count                    ? g.rank_of[word]
                                             : RankedGraph::kBadParent;
  };
  // The upper time bits, in the rare graph that has them, are written here afterwards.
  std::vector<char> any_high(parts, 0);
  zorv_base::run_in_slices(count, parts, [&](unsigned part, uint64_t begin, uint64_t end) {
    // The entries come a batch at a time, so that the parents' ranks and the nodes, read and
    // written at random, are fetched for the whole batch before any is used.
    constexpr uint32_t kBatch = 32;
    std::array<CommitGraph::Entry, kBatch> batch;
    auto fill = [&](uint32_t pos, const CommitGraph::Entry& e) {
      uint32_t second;
      if (e.second == commit_graph::kParentNone || !(e.second & commit_graph::kExtraEdges)) {
        second = parent(e.second);
      } else {
        // Kept as the word, to be read when walked; one that starts past its chunk is damaged
        // already (and one this large could not be told from the marks above).
        const uint32_t index = e.second & ~commit_graph::kExtraEdges;
        second = index < edges_end(pos) && e.second < RankedGraph::kBadParent ? e.second : RankedGraph::kBadParent;
      }
      g.nodes[g.rank_of[pos]] = {parent(e.first), second, static_cast<uint32_t>(e.time), RankedGraph::kNoParent};
      any_high[part] |= (e.time >> 32) != 0;
    };
    auto released = static_cast<uint32_t>(begin);
    for (auto from = static_cast<uint32_t>(begin); from < end; from += kBatch) {
      const uint32_t to = static_cast<uint32_t>(std::min<uint64_t>(end, uint64_t(from) + kBatch));
      graph.read_entries(from, to, [&](uint32_t pos, const CommitGraph::Entry& e) {
        batch[pos - from] = e;
        if (e.first < count) __builtin_prefetch(&g.rank_of[e.first]);
        if (e.second < count) __builtin_prefetch(&g.rank_of[e.second]);
        __builtin_prefetch(&g.nodes[g.rank_of[pos]], 1);
      });
      for (uint32_t pos = from; pos < to; ++pos) fill(pos, batch[pos - from]);
      if (to - released >= kReleaseEvery || to == end) {
        graph.release_entries(released, to);
        released = to;
      }
    }
  });
  if (std::find(any_high.begin(), any_high.end(), 1) != any_high.end()) {
    g.time_high = LargeArray<uint8_t>(count);
    read_releasing(graph, 0, count, [&](uint32_t pos, const CommitGraph::Entry& e) {
      g.time_high[g.rank_of[pos]] = static_cast<uint8_t>(e.time >> 32);
    });
  }
  return g;
}

}  // namespace zorv_git::loader
