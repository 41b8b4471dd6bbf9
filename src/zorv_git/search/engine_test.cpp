#include "zorv_git/search/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "testing/git_repo.h"
#include "testing/process.h"
#include "testing/temp_dir.h"
#include "zorv_git/diff/diff_testing.h"
#include "zorv_git/loader/load.h"

namespace zorv_git::search {
namespace {

using refresh::JobOutcome;
using refresh::SupersedeToken;

TEST(SearchHits, LookupsByRank) {
  SearchHits hits;
  hits.append({3, 10});
  hits.append({});
  hits.append({12});
  hits.append({40, 41});
  EXPECT_EQ(hits.total(), 5u);
  EXPECT_EQ(hits.chunks().size(), 3u);
  EXPECT_EQ(hits.count_before(12), 2u);
  EXPECT_EQ(hits.count_before(0), 0u);
  EXPECT_EQ(hits.count_before(100), 5u);
  EXPECT_EQ(hits.contains(12), std::optional<uint64_t>(2));
  EXPECT_EQ(hits.contains(11), std::nullopt);
  EXPECT_EQ(hits.next(12), 40u);
  EXPECT_EQ(hits.previous(12), 10u);
  EXPECT_EQ(hits.next(std::nullopt), 3u);
  EXPECT_EQ(hits.previous(std::nullopt), 41u);
  EXPECT_EQ(hits.previous(3), std::nullopt);
  EXPECT_EQ(hits.next(41), std::nullopt);
  EXPECT_EQ(hits.next(11), 12u);
  auto cursor = hits.iter_from(5, 41);
  std::vector<uint32_t> seen;
  while (auto r = cursor.next()) seen.push_back(*r);
  EXPECT_EQ(seen, (std::vector<uint32_t>{10, 12, 40}));
  EXPECT_EQ(SearchHits().next(std::nullopt), std::nullopt);
}

using SearchRun = testing::Recorded<SearchResult>;

SearchRun search(SearchContext& context, const std::shared_ptr<const loader::History>& history, std::string_view text,
                 testing::Supersede supersede = testing::Supersede::Never) {
  std::shared_ptr<const SearchQuery> q;
  if (auto parsed = query::parse(text, {1'800'000'000, [](int64_t) { return int64_t{0}; }}))
    q = std::make_shared<const SearchQuery>(std::move(*parsed));
  return testing::record<SearchResult>(
      [&](auto& cell, const auto& token) { return run(context, history, q, cell, token); }, supersede);
}

// A small history: a root, a fix by Bob, a docs change, a side branch with a non-ASCII path
// merged back, each commit one minute after the last.
struct SearchFixture {
  zorv_testing::GitRepo repo;
  std::map<std::string, std::string> subject_of;  // commit id to subject

  // `packed`: every object packed whole, read straight from the pack.
  explicit SearchFixture(bool commit_graph, bool packed = false) {
    repo.write("a.txt", "a\n");
    repo.write("dir/b.txt", "b\n");
    repo.commit("Initial import");
    repo.write("a.txt", "a2\n");
    repo.git({"add", "-A"});
    repo.git({"-c", "user.name=Bob Builder", "-c", "user.email=bob@build.example", "commit", "-q", "-m",
              "Fix crash in parser\n\nThe parser fell over."});
    repo.commit_file("dir/b.txt", "b2\n", "Update docs");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit_file("\xc3\xbc.txt", "u\n", "Add umlaut file");
    repo.commit_file("a.txt", "a3\n", "Touch a on side");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("dir/b.txt", "b3\n", "Docs again");
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    if (commit_graph) repo.git({"commit-graph", "write", "--reachable", "--changed-paths"});
    if (packed) repo.git({"repack", "-adq", "--window=0"});
    std::string log = repo.out({"log", "--all", "--format=%H %s"});
    for (size_t at = 0; at < log.size();) {
      size_t nl = log.find('\n', at);
      std::string line = log.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
      subject_of[line.substr(0, 40)] = line.substr(41);
      at = nl == std::string::npos ? log.size() : nl + 1;
    }
  }

  std::vector<std::string> subjects(const loader::History& history, const SearchResult& result) const {
    std::vector<std::string> out;
    for (uint64_t i = 0; i < result.hits.total(); ++i)
      out.push_back(subject_of.at(history.id_of(history.rows[result.hits.at(i)])->hex()));
    return out;
  }
};

// Whether this process maps a file of the repository's packs.
bool maps_a_pack(const std::filesystem::path& repo) {
  const std::string packs = (std::filesystem::canonical(repo) / ".git/objects/pack/").string();
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(packs) != std::string::npos) return true;
  return false;
}

TEST(Search, MatchesTextAuthorsIdsPathsAndDates) {
  struct Store {
    bool commit_graph, packed;
  };
  for (Store store : {Store{true, false}, Store{false, false}, Store{true, true}}) {
    const bool commit_graph = store.commit_graph;
    SCOPED_TRACE(std::string(commit_graph ? "with commit-graph" : "without commit-graph") +
                 (store.packed ? ", packed" : ""));
    SearchFixture f(commit_graph, store.packed);
    auto history = testing::load_history(f.repo.path());
    ASSERT_EQ(history->commit_graph != nullptr, commit_graph);
    std::string fix_id = f.repo.out({"log", "-1", "--format=%H", "--grep=Fix crash"});
    int64_t docs_time = std::stoll(f.repo.out({"log", "-1", "--format=%ct", "--grep=Update docs"}));
    struct Case {
      std::string query;
      std::vector<std::string> want;
    } cases[] = {
        {"author:bob", {"Fix crash in parser"}},
        {"author:BUILD.EXAMPLE", {"Fix crash in parser"}},
        {"fell over", {"Fix crash in parser"}},
        {"builder", {"Fix crash in parser"}},
        {"docs", {"Docs again", "Update docs"}},
        {fix_id.substr(0, 8), {"Fix crash in parser"}},
        {"path:a.txt", {"Merge side", "Touch a on side", "Fix crash in parser", "Initial import"}},
        {"path:dir", {"Docs again", "Update docs", "Initial import"}},
        {"path:a.txt path:dir/b.txt", {"Initial import"}},
        {"path:\xc3\xbc.txt", {"Merge side", "Add umlaut file"}},
        {"path:dir/missing.txt", {}},
        {"author:nobody", {}},
        {"after:soon", {}},
    };
    SearchContext context;
    for (const Case& c : cases) {
      // Every other run finds its handle closed, as when memory was given back meanwhile.
      if ((&c - &cases[0]) % 2 == 1) history::close_idle_handles();
      SearchRun r = search(context, history, c.query);
      ASSERT_EQ(r.outcome, JobOutcome::Done);
      ASSERT_TRUE(r.published.back()->done) << c.query;
      EXPECT_EQ(r.published.back()->scanned, history->rows.size());
      EXPECT_EQ(r.published.back()->unreadable, 0u) << c.query;
      EXPECT_EQ(f.subjects(*history, *r.published.back()), c.want) << c.query;
    }
    if (commit_graph) {
      EXPECT_GT(search(context, history, "path:dir/b.txt").published.back()->bloom_skips, 0u);
    }
    // Between runs nothing of the search keeps a pack mapped, once idle handles are closed.
    history::close_idle_handles();
    EXPECT_FALSE(maps_a_pack(f.repo.path()));

    // `after` is inclusive and `before` exclusive, at the exact commit time.
    SearchQuery bounds;
    bounds.after = docs_time;
    bounds.before = docs_time + 1;
    auto [cell, reader] = refresh::ResultCell<SearchResult>::create(SearchResult{});
    auto shared = std::make_shared<const SearchQuery>(bounds);
    auto tokens = std::make_shared<std::atomic<uint64_t>>(0);
    ASSERT_EQ(run(context, history, shared, cell, SupersedeToken(tokens, 0)), JobOutcome::Done);
    EXPECT_EQ(f.subjects(*history, *reader.latest()), std::vector<std::string>{"Update docs"});
    EXPECT_TRUE(reader.latest()->answers(bounds, history->load_number));
    EXPECT_FALSE(reader.latest()->answers(bounds, history->load_number + 1));
  }
}

TEST(Search, ACommitGraphCutShortOrRewrittenUnderALoadedHistoryChangesNothing) {
  SearchFixture f(true);
  auto history = testing::load_history(f.repo.path());
  ASSERT_NE(history->commit_graph, nullptr);
  const std::vector<std::string> queries = {"path:a.txt", "path:dir", "docs", "after:2000-01-01"};
  std::vector<std::vector<std::string>> before;
  {
    SearchContext context;
    for (const std::string& q : queries) before.push_back(f.subjects(*history, *search(context, history, q).published.back()));
  }
  // The file is truncated in place, as a crashing writer or another tool could; a history that
  // kept it mapped would die of SIGBUS at the next read.
  const auto file = f.repo.path() / ".git/objects/info/commit-graph";
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::resize_file(file, 0);
  SearchContext context;  // loads the Bloom filters afresh
  for (size_t i = 0; i < queries.size(); ++i) {
    SearchRun r = search(context, history, queries[i]);
    ASSERT_TRUE(r.published.back()->done) << queries[i];
    EXPECT_EQ(f.subjects(*history, *r.published.back()), before[i]) << queries[i];
  }
  EXPECT_GT(search(context, history, "path:dir/b.txt").published.back()->bloom_skips, 0u);
}

// A 60-commit history from the damaged-history fixture, damaged as `damage` says; what the
// fixture printed (the id of what it damaged, when it says).
std::string damage_history(const std::filesystem::path& path, const char* damage) {
  auto made =
      zorv_testing::run({"python3", std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/damaged-history",
                         path.string(), damage, "--commits", "60"});
  EXPECT_TRUE(made.ok()) << made.err;
  return made.out;
}

// A commit gone from the object store while the commit-graph still holds it: a search that
// must read it cannot say whether it matches, and says how many such commits it met.
TEST(Search, CommitsThatCannotBeReadMakeTheResultIncomplete) {
  zorv_testing::TempDir dir;
  const auto path = dir / "repo";
  const std::string lost_id = damage_history(path, "commit-missing");
  ASSERT_FALSE(HasFailure());
  auto history = testing::load_history(path);
  ASSERT_NE(history->commit_graph, nullptr);
  auto lost = history->row_of(*Oid::from_hex(lost_id.substr(0, 40)));
  ASSERT_TRUE(lost.has_value()) << "the commit-graph still gives it a row";
  // What the store still holds: every commit whose message starts with "Change".
  const auto all = zorv_testing::run({"git", "-C", path.string(), "cat-file", "--batch-all-objects", "--batch"});
  ASSERT_TRUE(all.ok()) << all.err;
  uint64_t changes = 0;
  for (size_t at = all.out.find(" commit "); at != std::string::npos; at = all.out.find(" commit ", at + 1)) {
    const size_t body = all.out.find("\n\n", at);
    changes += all.out.compare(body + 2, 7, "Change ") == 0;
  }
  struct Case {
    const char* query;
    uint64_t unreadable;
    bool lost_is_a_hit;
  } cases[] = {
      {"change", 1, false},
      {"author:t@example.com", 1, false},
      {"after:2000-01-01", 0, true},  // the commit-graph has every commit's time
  };
  SearchContext context;
  for (const Case& c : cases) {
    SearchRun r = search(context, history, c.query);
    ASSERT_EQ(r.outcome, JobOutcome::Done);
    const SearchResult& result = *r.published.back();
    ASSERT_TRUE(result.done) << c.query;
    EXPECT_EQ(result.unreadable, c.unreadable) << c.query;
    EXPECT_EQ(result.hits.contains(*lost).has_value(), c.lost_is_a_hit) << c.query;
  }
  EXPECT_GT(changes, 10u);
  EXPECT_EQ(search(context, history, "change").published.back()->hits.total(), changes);
}

// A pack cut short, which git refuses whole: none of its commits is a hit, each one the search
// needed is counted unreadable, and what git still reads (the loose commits) is found.
TEST(Search, ACutPackIsReadAsGitReadsIt) {
  zorv_testing::TempDir dir;
  const auto path = dir / "repo";
  damage_history(path, "pack-truncated");
  ASSERT_FALSE(HasFailure());
  auto history = testing::load_history(path);
  ASSERT_NE(history->commit_graph, nullptr);
  // The commits git reads, by subject.
  const auto all = zorv_testing::run({"git", "-C", path.string(), "cat-file", "--batch-all-objects", "--batch"});
  std::map<std::string, uint64_t> readable;
  for (size_t at = all.out.find(" commit "); at != std::string::npos; at = all.out.find(" commit ", at + 1)) {
    const size_t body = all.out.find("\n\n", at) + 2;
    readable[all.out.substr(body, all.out.find(' ', body) - body)]++;
  }
  ASSERT_EQ(readable, (std::map<std::string, uint64_t>{{"Late", 2}}));
  SearchContext context;
  for (const auto& [query, hits] : {std::pair{"change", uint64_t{0}}, std::pair{"late", uint64_t{2}}}) {
    SearchRun r = search(context, history, query);
    const SearchResult& result = *r.published.back();
    ASSERT_TRUE(result.done) << query;
    EXPECT_EQ(result.hits.total(), hits) << query;
    EXPECT_EQ(result.unreadable, history->rows.size() - 2) << query;
  }
}

TEST(Search, FoldedCommitsMarkTheirMerge) {
  SearchFixture f(true);
  f.repo.git({"branch", "-q", "-D", "side"});  // its commits now fold into the merge
  loader::HistoryFilter filter;
  filter.main_line_only = true;
  auto history = testing::load_history(f.repo.path(), filter);
  ASSERT_TRUE(history->folds.has_value());
  SearchContext context;
  SearchRun r = search(context, history, "umlaut");
  ASSERT_TRUE(r.published.back()->done);
  uint32_t merge_row = *history->row_of(*Oid::from_hex(f.repo.out({"rev-parse", "main"})));
  ASSERT_NE(r.published.back()->folded_rows, nullptr);
  EXPECT_EQ(*r.published.back()->folded_rows, std::vector<uint32_t>{merge_row});
  EXPECT_EQ(r.published.back()->hits.next(std::nullopt), merge_row);
  EXPECT_EQ(r.published.back()->hits.total(), 1u);
}

TEST(Search, PublishesFirstHitAtOnceThenEvery25msAndStopsWhenSuperseded) {
  zorv_testing::TempDir dir;
  auto history = testing::load_history(testing::long_history(dir, 17000));
  ASSERT_EQ(history->rows.size(), 17000u);
  SearchContext context;

  SearchRun all = search(context, history, "commit");
  ASSERT_GE(all.published.size(), 2u);
  EXPECT_EQ(all.published.front()->hits.total(), 1u);
  EXPECT_TRUE(all.published.front()->first_hit.has_value());
  for (size_t i = 1; i + 1 < all.published.size(); ++i)
    EXPECT_GE(all.published[i]->elapsed - all.published[i - 1]->elapsed, std::chrono::milliseconds(25));
  EXPECT_EQ(all.published.back()->hits.total(), 16999u);

  // A long run of commits older than `after` ends the scan: the first commit matches the
  // text but lies below more than 16384 older commits.
  EXPECT_EQ(search(context, history, "first").published.back()->hits.total(), 1u);
  SearchRun old = search(context, history, "after:2020-09-25 first");
  ASSERT_TRUE(old.published.back()->done);
  EXPECT_EQ(old.published.back()->hits.total(), 0u);
  EXPECT_EQ(old.published.back()->scanned, 17000u);

  // Superseded as soon as the first hit is out: nothing more is published.
  SearchRun cut = search(context, history, "commit", testing::Supersede::AtFirstPublication);
  EXPECT_EQ(cut.outcome, JobOutcome::Superseded);
  ASSERT_EQ(cut.published.size(), 1u);
  EXPECT_FALSE(cut.published.back()->done);
}

TEST(SearchJob, EmptyRequestPublishesTheEmptyResult) {
  SearchFixture f(false);
  SearchJob job = SearchJob::create(RepoWorkers::start(2));
  auto history = testing::load_history(f.repo.path());
  job.request(history, query::parse("docs", {0, [](int64_t) { return int64_t{0}; }}));
  auto result = testing::wait_until(job.reader(), [](const SearchResult& r) { return r.done; });
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->hits.total(), 2u);
  job.request(history, std::nullopt);
  auto poll = job.reader().wait_newer(std::chrono::seconds(30));
  ASSERT_TRUE(poll.is_value());
  EXPECT_EQ(poll.value->query, nullptr);
  EXPECT_FALSE(poll.value->done);
}

}  // namespace
}  // namespace zorv_git::search
