/*
 * Tests the commit-graph reader against files written by the real git program. Repositories are
 * built in place, git writes their graph as a single file or a chain, and expect_matches()
 * compares every commit with what git log reports. The other tests damage, swap or replace those
 * files and check both that the open is refused with the right reason and that graphs opened
 * earlier keep reading as before. Byte-level damage goes straight to GraphFile::parse(), without
 * touching the disk again.
 */
#include "zorv_git/commit_graph/commit_graph.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "testing/git_repo.h"
#include "zorv_git/commit_graph/shared.h"
#include "zorv_git/loader/shapes_testing.h"

namespace zorv_git::commit_graph {
namespace {

using ::testing::HasSubstr;

using testing_shapes::git_log;
using testing_shapes::GitLog;
using testing_shapes::put_be32;
using testing_shapes::read_bytes;
using testing_shapes::write_bytes;

std::filesystem::path info_dir(const zorv_testing::GitRepo& repo) { return repo.path() / ".git/objects/info"; }

// Every commit of `log` is in the graph at a position that gives back its id, its parents in
// order and its committer time.
void expect_matches(const CommitGraph& graph, const GitLog& log) {
  // An ASSERT here ends only this helper, not the test that called it. Equal counts also matter
  // for the check of distinct positions at the end.
  ASSERT_EQ(graph.commit_count(), log.parents.size());
  std::vector<CommitGraph::Entry> entries;
  // The positions must arrive as 0, 1, 2 and so on without gaps, since the entries are looked up
  // by position below.
  graph.read_entries([&](uint32_t pos, const CommitGraph::Entry& e) {
    EXPECT_EQ(pos, entries.size());
    entries.push_back(e);
  });
  ASSERT_EQ(entries.size(), graph.commit_count());
  std::set<uint32_t> positions;
  for (const auto& [hex, parents] : log.parents) {
    Oid id = *Oid::from_hex(hex);
    auto pos = graph.position(id);
    ASSERT_TRUE(pos.has_value()) << hex;
    positions.insert(*pos);
    EXPECT_EQ(graph.id_at(*pos), id);
    EXPECT_EQ(graph.commit_time(*pos), static_cast<uint64_t>(log.time.at(hex)));
    EXPECT_EQ(entries[*pos].time, graph.commit_time(*pos));
    std::vector<std::string> got;
    const CommitGraph::Entry& e = entries[*pos];
    // Rebuilds the parent list in git's order. For parents A, B and C, first holds A, and second
    // points to a list that yields B and C; with two parents second is B's position itself.
    if (e.first != kParentNone) got.push_back(graph.id_at(e.first).hex());
    if (e.second != kParentNone && !(e.second & kExtraEdges)) got.push_back(graph.id_at(e.second).hex());
    if (e.second != kParentNone && (e.second & kExtraEdges)) {
      EXPECT_TRUE(graph.for_each_extra_parent(*pos, e.second, [&](uint32_t p) { got.push_back(graph.id_at(p).hex()); }));
    }
    EXPECT_EQ(got, parents) << hex;
  }
  // No two commits share a position. As there are as many positions as commits, each position is
  // then taken exactly once.
  EXPECT_EQ(positions.size(), log.parents.size());
  // An id of all f falls into the last fan-out range, whose end is the commit count, so this also
  // tries the upper edge of the search.
  EXPECT_FALSE(graph.position(*Oid::from_hex(std::string(40, 'f'))).has_value());
}

// The same file is read three ways: copied into memory, mapped, and mapped after its pages were
// given back. Then it is spoiled on disk while the mapped graph is still open.
TEST(CommitGraph, ReadsASingleFileAsGitWroteIt) {
  zorv_testing::GitRepo repo;
  testing_shapes::make_shapes(repo);
  repo.git({"commit-graph", "write", "--reachable"});
  GitLog log = git_log(repo, {"--all"});
  // Where no lease can be taken, the file is read into memory, and reads the same.
  auto read = CommitGraph::open(info_dir(repo), zorv_base::FileView::Mode::Read);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  EXPECT_FALSE((*read)->mapped());
  expect_matches(**read, log);
  auto graph = CommitGraph::open(info_dir(repo));
  ASSERT_TRUE(graph.has_value()) << graph.error().message();
  EXPECT_EQ((*graph)->files().size(), 1u);
  EXPECT_TRUE((*graph)->mapped());
  expect_matches(**graph, log);
  (*graph)->release_pages();
  expect_matches(**graph, log);
  // The file cut short and then rewritten in place under the open graph changes nothing it
  // reads: the mapping was swapped for a copy before the file could change.
  const auto file = info_dir(repo) / "commit-graph";
  std::vector<uint8_t> bytes = read_bytes(file);
  // The owner's write permission is added first, so that the file can be cut and rewritten in
  // place under its own name rather than replaced.
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::resize_file(file, 0);
  // Must hold as soon as the resize returns: had the graph still been mapped, its pages would now
  // lie past the end of the file.
  EXPECT_FALSE((*graph)->mapped());
  expect_matches(**graph, log);
  // The stream below opens for both reading and writing, which neither truncates nor creates the
  // file, and puts 100 of these bytes at its start.
  std::fill(bytes.begin(), bytes.end(), 0xEE);
  { std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out).write(reinterpret_cast<const char*>(bytes.data()), 100); }
  expect_matches(**graph, log);
}

TEST(CommitGraph, ReadsAChainWithPositionsAfterThoseOfTheFilesBelow) {
  zorv_testing::GitRepo repo;
  testing_shapes::make_shapes(repo);
  repo.git({"commit-graph", "write", "--reachable", "--split"});
  // Taken before the later commits are made, so it holds exactly the commits of the lower file.
  std::set<std::string> lower;
  for (const auto& [hex, _] : git_log(repo, {"--all"}).parents) lower.insert(hex);
  repo.commit_file("README", "later\n", "later");
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  // With no-merge git adds a new file on top instead of folding the commits into the one below,
  // which gives the two files expected here.
  repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});

  auto graph = CommitGraph::open(info_dir(repo));
  ASSERT_TRUE(graph.has_value()) << graph.error().message();
  ASSERT_EQ((*graph)->files().size(), 2u);
  const uint32_t base_end = (*graph)->file_ends()[0];
  EXPECT_EQ(base_end, lower.size());
  EXPECT_EQ((*graph)->file_ends()[1], (*graph)->commit_count());
  GitLog log = git_log(repo, {"--all"});
  expect_matches(**graph, log);
  for (const auto& [hex, _] : log.parents) {
    uint32_t pos = *(*graph)->position(*Oid::from_hex(hex));
    // Compares two truths, so it fails both for an old commit placed in the upper file and for a
    // new one placed in the lower.
    EXPECT_EQ(pos < base_end, lower.count(hex) == 1) << hex;
  }
}

TEST(CommitGraph, SharedOpensReadEachVersionOfTheFilesOnce) {
  zorv_testing::GitRepo repo;
  testing_shapes::make_shapes(repo);
  repo.git({"commit-graph", "write", "--reachable"});
  auto first = open_shared(info_dir(repo));
  ASSERT_TRUE(first.has_value()) << first.error().message();
  // Compares pointers, not contents. The first graph has to be held meanwhile, because the shared
  // table keeps only a weak reference.
  EXPECT_EQ(*open_shared(info_dir(repo)), *first) << "the same files: the same graph";

  // A new version is read, and the one still held stays as it was: git put the new file in
  // the old one's place, whose pages the held graph keeps mapped.
  const GitLog first_log = git_log(repo, {"--all"});
  repo.commit_file("README", "later\n", "later");
  repo.git({"commit-graph", "write", "--reachable"});
  auto second = open_shared(info_dir(repo));
  ASSERT_TRUE(second.has_value()) << second.error().message();
  // The new file has another stamp, so it is read although the first graph is still held.
  EXPECT_NE(*second, *first);
  (*first)->release_pages();
  EXPECT_TRUE((*first)->mapped());
  expect_matches(**first, first_log);
  expect_matches(**second, git_log(repo, {"--all"}));

  // Two callers at once share one read.
  repo.commit_file("README", "later still\n", "later still");
  repo.git({"commit-graph", "write", "--reachable", "--split"});
  std::shared_ptr<const CommitGraph> a, b;
  // Each thread writes its own variable, and both are joined before the comparison. Whichever gets
  // the entry's lock second finds matching stamps and a graph the first caller already holds.
  std::thread one([&] { a = *open_shared(info_dir(repo)); });
  std::thread two([&] { b = *open_shared(info_dir(repo)); });
  one.join();
  two.join();
  EXPECT_EQ(a, b);
  // A single commit-graph file is preferred over a chain, so had it stayed unchanged, the second
  // graph would have come back here.
  EXPECT_NE(a, *second) << "the chain replaces the single file";

  // A file damaged in place is seen at once, though an older version is still held.
  const auto chain = testing_shapes::lines(zorv_testing::read_file(info_dir(repo) / "commit-graphs/commit-graph-chain"));
  const auto file = info_dir(repo) / "commit-graphs" / ("graph-" + chain.back() + ".graph");
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  // The resize alters the size and the times in the stamp, so the held graph no longer matches,
  // and reading 100 bytes of it fails the checks. The failure is returned rather than the older
  // graph, which its holder can still use.
  std::filesystem::resize_file(file, 100);
  auto damaged = open_shared(info_dir(repo));
  ASSERT_FALSE(damaged.has_value());
  EXPECT_FALSE(damaged.error().missing);
  expect_matches(*a, git_log(repo, {"--all"}));
}

// Callers tell this ordinary case from a damaged graph by the missing flag, so both the flag and
// its plain message are fixed here.
TEST(CommitGraph, NoFileIsMissingAndNotAFault) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "a\n", "a");
  auto graph = CommitGraph::open(info_dir(repo));
  ASSERT_FALSE(graph.has_value());
  EXPECT_TRUE(graph.error().missing);
  EXPECT_EQ(graph.error().message(), "the repository has no commit-graph");
}

// A valid file of the shapes repository, and where its chunks lie.
struct GraphBytes {
  std::vector<uint8_t> bytes;
  // Works by subtracting addresses, as the parsed file views these very bytes. The bytes must be a
  // valid file that has the chunk: neither result is checked before use.
  size_t offset(const char (&id)[5]) const {
    auto file = GraphFile::parse(bytes);
    auto chunk = file->chunk(chunk_id(id));
    return static_cast<size_t>(chunk->data() - bytes.data());
  }
};

// The bytes are read into a vector, so they outlast the repository, which is local to this
// function.
GraphBytes shapes_graph() {
  zorv_testing::GitRepo repo;
  testing_shapes::make_shapes(repo);
  repo.git({"commit-graph", "write", "--reachable"});
  return {read_bytes(info_dir(repo) / "commit-graph")};
}

TEST(GraphFile, RejectsDamagedFiles) {
  const GraphBytes good = shapes_graph();
  // The undamaged file has to pass; otherwise the refusals below would prove nothing about the
  // damage.
  ASSERT_TRUE(GraphFile::parse(good.bytes).has_value());
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  const size_t fanout = good.offset("OIDF");
  const size_t oids = good.offset("OIDL");
  // Bytes 0 to 7 are the header and the table starts at 8. The second entry starts at 20 and its
  // offset at 24, so 0x7f in byte 28 moves it to about 2^31, far past the end; as that offset also
  // ends the first chunk, the first chunk is refused. A fan-out zeroed up to entry 254 keeps its
  // total in entry 255, so it passes the order and size checks and fails only against the ids.
  const std::vector<Case> cases = {
      {"signature", [](auto& b) { b[0] = 'X'; }, "the signature is not CGPH"},
      {"version", [](auto& b) { b[4] = 2; }, "version 2 is not known"},
      {"hash", [](auto& b) { b[5] = 2; }, "hash version 2 is not SHA-1"},
      {"short", [](auto& b) { b.erase(b.begin() + 30, b.end()); }, "the file is too short"},
      {"bases", [](auto& b) { b[7] = 1; }, "it names 1 base graphs where the chain has 0"},
      {"chunk past the end", [](auto& b) { b[8 + 12 + 4 + 4] = 0x7f; }, "lies outside the file"},
      {"renamed chunk", [](auto& b) { b[8] = 'Z'; }, "a required chunk is missing"},
      {"truncated body", [](auto& b) { b.erase(b.end() - 200, b.end()); }, "lies outside the file"},
      {"fan-out order", [&](auto& b) { put_be32(b, fanout + 4 * 10, 0xFFFF); }, "the fan-out is not in order"},
      {"fan-out total", [&](auto& b) { put_be32(b, fanout + 4 * 255, 1000); },
       "the object id chunk does not match the fan-out"},
      {"empty", [](auto& b) { b.clear(); }, "the file is too short"},
      {"ids swapped", [&](auto& b) { std::swap_ranges(b.begin() + oids, b.begin() + oids + 20, b.begin() + oids + 20); },
       "the object ids are not in strictly increasing order"},
      {"id repeated", [&](auto& b) { std::copy_n(b.begin() + oids, 20, b.begin() + oids + 20); },
       "the object ids are not in strictly increasing order"},
      {"fan-out off the ids", [&](auto& b) { for (int i = 0; i < 255; ++i) put_be32(b, fanout + 4 * i, 0); },
       "the fan-out does not match the object ids"},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no damage carries over to the next. The offsets taken
    // from the good file stay right, since the cases using them change bytes without moving any.
    std::vector<uint8_t> bytes = good.bytes;
    c.damage(bytes);
    auto parsed = GraphFile::parse(bytes);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_THAT(parsed.error(), HasSubstr(c.reason)) << c.name;
  }
}

TEST(CommitGraph, AChainThatDoesNotHoldTogetherIsNotUsed) {
  struct Case {
    const char* name;
    // May change the graph files on disk, the chain lines, or both; the loop writes the lines back
    // afterwards.
    std::function<void(const std::filesystem::path& graphs, std::vector<std::string>& chain)> damage;
    const char* reason;
  };
  // Swapping the lines puts the upper file first, where it names 1 base graph but is given 0. A
  // removed graph file is a fault and not a missing graph, because the chain still lists it.
  const std::vector<Case> cases = {
      {"missing file", [](const auto& graphs, auto& chain) { std::filesystem::remove(graphs / ("graph-" + chain[1] + ".graph")); },
       "No such file"},
      {"files swapped", [](const auto&, auto& chain) { std::swap(chain[0], chain[1]); },
       "base graphs where the chain has 0"},
      {"bad line", [](const auto&, auto& chain) { chain[0] = "not a hash"; }, "a line is not a graph hash"},
      {"empty chain", [](const auto&, auto& chain) { chain.clear(); }, "the chain is empty"},
  };
  for (const Case& c : cases) {
    zorv_testing::GitRepo repo;
    repo.commit_file("a", "1\n", "one");
    repo.git({"commit-graph", "write", "--reachable", "--split"});
    repo.commit_file("a", "2\n", "two");
    // Gives each case two files, the upper one built on the lower, which the assertion on the
    // chain's size confirms before anything is damaged.
    repo.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
    const auto graphs = info_dir(repo) / "commit-graphs";
    std::vector<std::string> chain = testing_shapes::lines(zorv_testing::read_file(graphs / "commit-graph-chain"));
    ASSERT_EQ(chain.size(), 2u);
    c.damage(graphs, chain);
    std::string text;
    for (const auto& l : chain) text += l + "\n";
    std::filesystem::remove(graphs / "commit-graph-chain");
    zorv_testing::write_file(graphs / "commit-graph-chain", text);
    auto graph = CommitGraph::open(info_dir(repo));
    ASSERT_FALSE(graph.has_value()) << c.name;
    EXPECT_FALSE(graph.error().missing) << c.name;
    EXPECT_THAT(graph.error().message(), HasSubstr(c.reason)) << c.name;
  }
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a reader
// that did so would hang the test instead of failing it.
TEST(CommitGraph, FifosAreNotUsedAndNeverBlock) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "one");
  repo.git({"commit-graph", "write", "--reachable", "--split"});
  const auto graphs = info_dir(repo) / "commit-graphs";
  const auto chain_file = graphs / "commit-graph-chain";
  const std::string hash = testing_shapes::lines(zorv_testing::read_file(chain_file)).at(0);
  const auto graph_file = graphs / ("graph-" + hash + ".graph");

  std::filesystem::remove(graph_file);
  ASSERT_EQ(::mkfifo(graph_file.c_str(), 0600), 0);
  auto graph = CommitGraph::open(info_dir(repo));
  ASSERT_FALSE(graph.has_value());
  EXPECT_FALSE(graph.error().missing);
  // The error names the graph file itself and not the chain that lists it.
  EXPECT_EQ(graph.error().path, graph_file);
  EXPECT_EQ(graph.error().reason, "not a regular file");

  std::filesystem::remove(chain_file);
  ASSERT_EQ(::mkfifo(chain_file.c_str(), 0600), 0);
  graph = CommitGraph::open(info_dir(repo));
  ASSERT_FALSE(graph.has_value());
  EXPECT_FALSE(graph.error().missing);
  EXPECT_EQ(graph.error().reason, "the chain file cannot be read: not a regular file");

  // A single file is used only when it is a regular file; otherwise the chain is.
  ASSERT_EQ(::mkfifo((info_dir(repo) / "commit-graph").c_str(), 0600), 0);
  // With the chain gone too, the FIFO in the single file's place is passed over and the result is
  // a missing graph, not a fault.
  std::filesystem::remove(chain_file);
  graph = CommitGraph::open(info_dir(repo));
  ASSERT_FALSE(graph.has_value());
  EXPECT_TRUE(graph.error().missing);
}

// A regular single file settles the choice: when it is damaged the open fails with its reason, and
// is not reported as missing.
TEST(CommitGraph, ASingleFileThatIsDamagedIsNotUsed) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "one");
  repo.git({"commit-graph", "write", "--reachable"});
  auto bytes = read_bytes(info_dir(repo) / "commit-graph");
  bytes[0] = 'X';
  write_bytes(info_dir(repo) / "commit-graph", bytes);
  auto graph = CommitGraph::open(info_dir(repo));
  ASSERT_FALSE(graph.has_value());
  EXPECT_FALSE(graph.error().missing);
  EXPECT_EQ(graph.error().message(), "the commit-graph " + (info_dir(repo) / "commit-graph").string() +
                                         " cannot be used: the signature is not CGPH");
}

}  // namespace
}  // namespace zorv_git::commit_graph
