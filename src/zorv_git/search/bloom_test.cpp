/*
 * Checks the changed-path filters from the hash up: murmur3_32 against fixed values, might_contain
 * on a filter built by hand, then load_filters on a commit-graph that git itself wrote. The
 * hand-built filter takes its keys from key() but sets the bits with its own copy of the probe
 * formula. A path that was added must never be denied, while a denial of an absent path shows that
 * the filter is of use.
 */
#include "zorv_git/search/bloom.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"

namespace zorv_git::search::bloom {
namespace {

std::span<const uint8_t> bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

TEST(Bloom, MurmurHashAndKeys) {
  struct Case {
    std::string_view input;
    uint32_t seed, hash;
  } cases[] = {
      {"", 0, 0},
      {"", 1, 0x514e28b7},
      {"hello", 0, 0x248bfa47},
      {"The quick brown fox jumps over the lazy dog", 0, 0x2e4ff723},
      {"abc", 0, 0xb3dd93fa},
  };
  for (const Case& c : cases) EXPECT_EQ(murmur3_32(bytes_of(c.input), c.seed), c.hash) << c.input;
  EXPECT_TRUE(key("src/a.c").ascii);
  EXPECT_FALSE(key("\xc3\xbc.txt").ascii);
}

// One layer of one commit whose 8-byte filter holds exactly the bits of `paths`.
struct OneFilter {
  std::vector<uint8_t> index{0, 0, 0, 8};
  std::vector<uint8_t> data = std::vector<uint8_t>(8, 0);
  // The spans of the layer point into this object's vectors, so the OneFilter must outlive each
  // layer made from it.
  BloomLayer layer(bool version2) const { return {index, data, 7, version2, 1}; }
  explicit OneFilter(std::initializer_list<std::string_view> paths) {
    for (auto p : paths) {
      BloomKey k = key(p);
      for (uint32_t i = 0; i < 7; ++i) {
        // The sum wraps at 32 bits before it is reduced to the 64 bits of the filter; bit 13, for
        // example, is mask 0x20 of byte 1.
        uint32_t bit = (k.h1 + i * k.h2) % 64;
        data[bit / 8] |= uint8_t(1u << (bit % 8));
      }
    }
  }
};

TEST(Bloom, FilterTestAnswersOnlyWhatItCanProve) {
  OneFilter f({"src", "src/a.c", "\xc3\xbc.txt"});
  BloomLayer v2 = f.layer(true), v1 = f.layer(false);
  std::vector<BloomLayer> layers{v2};
  EXPECT_TRUE(might_contain(layers, 0, key("src/a.c")));
  EXPECT_TRUE(might_contain(layers, 0, key("\xc3\xbc.txt")));
  EXPECT_FALSE(might_contain(layers, 0, key("docs/readme.md")));
  EXPECT_TRUE(might_contain(layers, 1, key("docs/readme.md")));  // past every layer
  std::vector<BloomLayer> old{v1};
  EXPECT_FALSE(might_contain(old, 0, key("docs/readme.md")));
  EXPECT_TRUE(might_contain(old, 0, key("\xc3\xa4.txt")));  // version 1 cannot tell for non-ASCII
  BloomLayer empty = v2;
  empty.index = {};
  std::vector<BloomLayer> none{empty};
  EXPECT_TRUE(might_contain(none, 0, key("docs/readme.md")));
}

TEST(Bloom, FiltersOfAGitCommitGraphNeverMissAChange) {
  zorv_testing::GitRepo f;
  for (int i = 0; i < 30; ++i) f.commit_file("dir" + std::to_string(i % 4) + "/f" + std::to_string(i), "x\n", "c");
  f.git({"commit-graph", "write", "--reachable", "--changed-paths"});
  auto graph = commit_graph::CommitGraph::open(f.path() / ".git/objects/info");
  ASSERT_TRUE(graph.has_value());
  Filters filters = load_filters(*graph);
  ASSERT_TRUE(filters.any());
  uint32_t proved_unchanged = 0;
  for (uint32_t p = 0; p < (*graph)->commit_count(); ++p) {
    std::string id = (*graph)->id_at(p).hex();
    // Without --root, diff-tree would list nothing for the first commit.
    std::string changed = f.out({"diff-tree", "--no-commit-id", "--name-only", "-r", "--root", id});
    EXPECT_TRUE(might_contain(filters.layers, p, key(changed))) << changed;
    // For "dir2/f6" this asks for "dir2": a changed file counts as a change of its folder too.
    EXPECT_TRUE(might_contain(filters.layers, p, key(changed.substr(0, 4))));  // its folder
    if (!might_contain(filters.layers, p, key("dir9/none"))) ++proved_unchanged;
  }
  // A Bloom filter may give false positives, so not every commit has to be proved unchanged.
  EXPECT_GT(proved_unchanged, 20u);
}

}  // namespace
}  // namespace zorv_git::search::bloom
