/*
 * Runs rank_by_time over the commit-graph of a small generated repository, as git wrote it and
 * with its commit data altered. Each case writes the graph, edits its bytes at offsets taken from
 * a parse, puts the file back and opens it again, so the ranking meets the change as a walk would.
 * The tables are checked against the graph's own entries, first with positions kept and then
 * sorted on one thread; that sorted table is what the runs on more threads must equal.
 */
#include "zorv_git/loader/ranked_graph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "testing/git_repo.h"
#include "zorv_git/loader/shapes_testing.h"

namespace zorv_git::loader {
namespace {

using commit_graph::CommitGraph;
using testing_shapes::put_be32;
using testing_shapes::read_bytes;
using testing_shapes::write_bytes;

// Each node holds its commit's parents as ranks, in order, and its time; the two tables are
// inverse permutations. The graph is one file with `edges_end` extra-edge entries.
void expect_ranks_graph(const RankedGraph& g, const CommitGraph& graph, size_t edges_end) {
  const uint32_t n = graph.commit_count();
  ASSERT_EQ(g.size(), n);
  std::set<uint32_t> ranks;
  for (uint32_t pos = 0; pos < n; ++pos) {
    // Fatal, since the rank indexes position_of on the next line and nodes further down.
    ASSERT_LT(g.rank_of[pos], n);
    EXPECT_EQ(g.position_of[g.rank_of[pos]], pos);
    ranks.insert(g.rank_of[pos]);
  }
  EXPECT_EQ(ranks.size(), n);
  auto rank_word = [&](uint32_t word) {
    return word == commit_graph::kParentNone ? RankedGraph::kNoParent
           : word < n                        ? g.rank_of[word]
                                             : RankedGraph::kBadParent;
  };
  graph.read_entries([&](uint32_t pos, const CommitGraph::Entry& e) {
    const RankedGraph::Node& node = g.nodes[g.rank_of[pos]];
    EXPECT_EQ(node.first, rank_word(e.first)) << pos;
    if (e.second != commit_graph::kParentNone && (e.second & commit_graph::kExtraEdges)) {
      // The word without its flag is an index into the extra-edge list, not a commit position, so
      // it stays unranked. With 3 entries, indexes 0 to 2 are inside and 3 is damage.
      const bool inside = (e.second & ~commit_graph::kExtraEdges) < edges_end;
      EXPECT_EQ(node.second, inside ? e.second : RankedGraph::kBadParent) << pos;
    } else {
      EXPECT_EQ(node.second, rank_word(e.second)) << pos;
    }
    EXPECT_EQ(g.time(g.rank_of[pos]), e.time) << pos;
    EXPECT_EQ(node.walk, RankedGraph::kNoParent);
  });
}

void expect_same(const RankedGraph& a, const RankedGraph& b) {
  ASSERT_EQ(a.size(), b.size());
  for (uint32_t r = 0; r < a.size(); ++r) {
    EXPECT_EQ(a.position_of[r], b.position_of[r]) << r;
    EXPECT_EQ(a.nodes[r].first, b.nodes[r].first) << r;
    EXPECT_EQ(a.nodes[r].second, b.nodes[r].second) << r;
    // Compared through time(), which reads an empty time_high as zeros.
    EXPECT_EQ(a.time(r), b.time(r)) << r;
  }
}

TEST(RankedGraph, RenumbersByTimeWhateverTheThreadsAndMarksDamage) {
  struct Case {
    const char* name;
    // Changes the file's commit data (at `cdat`, 36 bytes a commit).
    std::function<void(std::vector<uint8_t>&, size_t cdat, size_t edges_end, uint32_t count)> damage;
  };
  const std::vector<Case> cases = {
      {"as git wrote it", [](auto&, size_t, size_t, uint32_t) {}},
      {"equal times everywhere",
       [](auto& b, size_t cdat, size_t, uint32_t count) {
         for (uint32_t i = 0; i < count; ++i) put_be32(b, cdat + i * 36 + 32, 1700000000);
       }},
      {"a time past 2^32 and one of 0",
       [](auto& b, size_t cdat, size_t, uint32_t) {
         // This word holds the generation number above the top two bits of a 34-bit time. Setting
         // both bits keeps the generation and puts the time at 3 * 2^32 or later, so time_high has
         // to be filled.
         put_be32(b, cdat + 28, commit_graph::read_be32(b.data() + cdat + 28) | 3);
         put_be32(b, cdat + 36 + 32, 0);
       }},
      {"parents past the end",
       [](auto& b, size_t cdat, size_t, uint32_t count) {
         // The smallest position that is out of range: with 10 commits the last is 9, and 10 must
         // become kBadParent.
         put_be32(b, cdat + 20, count);
         put_be32(b, cdat + 36 + 24, 0x6FFFFFFF);
       }},
      {"an extra-edge list that starts past its chunk",
       [](auto& b, size_t cdat, size_t edges_end, uint32_t count) {
         for (uint32_t i = 0; i < count; ++i) {
           if (commit_graph::read_be32(b.data() + cdat + i * 36 + 24) & commit_graph::kExtraEdges) {
             // The list's start is one entry past the last, the nearest index that is outside.
             put_be32(b, cdat + i * 36 + 24, commit_graph::kExtraEdges | static_cast<uint32_t>(edges_end));
           }
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new repository for each case, so that no damage carries over to the next.
    zorv_testing::GitRepo fixture;
    testing_shapes::make_shapes(fixture);
    fixture.git({"commit-graph", "write", "--reachable"});
    const auto info = fixture.path() / ".git/objects/info";
    auto bytes = read_bytes(info / "commit-graph");
    auto parsed = commit_graph::GraphFile::parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    const size_t cdat = static_cast<size_t>(parsed->chunk(commit_graph::chunk_id("CDAT"))->data() - bytes.data());
    const size_t edges_end = parsed->extra_edges().size() / 4;
    // Without an extra-edge list the last case would change nothing and still pass.
    ASSERT_GT(edges_end, 0u);
    c.damage(bytes, cdat, edges_end, parsed->commit_count());
    write_bytes(info / "commit-graph", bytes);
    auto graph = CommitGraph::open(info);
    ASSERT_TRUE(graph.has_value()) << graph.error().message();
    const CommitGraph& g = **graph;

    // A graph this small keeps its positions unless told to sort.
    RankedGraph kept = rank_by_time(g, 1);
    expect_ranks_graph(kept, g, edges_end);
    for (uint32_t pos = 0; pos < g.commit_count(); ++pos) EXPECT_EQ(kept.rank_of[pos], pos);
    // With sort_from at 0 even this graph is sorted.
    RankedGraph one = rank_by_time(g, 1, 1, 0);
    expect_ranks_graph(one, g, edges_end);
    // Slices of a few commits each, counted apart, give the same table.
    for (unsigned threads : {2u, 3u, 5u}) {
      SCOPED_TRACE(threads);
      // A min_slice of 1 lets the threads share the work; at the default of 65536 positions a
      // graph this small would be a single slice.
      expect_same(rank_by_time(g, threads, 1, 0), one);
    }
  }
}

}  // namespace
}  // namespace zorv_git::loader
