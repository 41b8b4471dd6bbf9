#include "zorv_app/search/commit_search.h"

#include <gtest/gtest.h>

#include <chrono>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"

namespace zorv_app::search {
namespace {

using zorv_git::history::RowDetail;
using zorv_git::history::RowDetails;

// A search whose job only records what it was asked.
struct Fixture {
  struct Request {
    uint64_t generation = 0;  // 0: no history
    std::optional<SearchQuery> query;
  };

  frame::headless::TestApp t;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo git;
  std::vector<Request> requests;
  // The first half publishes results, and the second is the reader that the search follows.
  std::pair<zorv_base::ResultCell<SearchResult>, zorv_base::ResultReader<SearchResult>> cell =
      zorv_base::ResultCell<SearchResult>::create(SearchResult{});
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<graph::Selection> selection;
  frame::Entity<CommitSearch> search;
  int redraws = 0;
  frame::Subscription counting;

  Fixture() {
    // One commit gives the history a row 0 for a published hit to refer to.
    git.commit_file("a.txt", "1\n", "first");
    repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, git.path(), {}));
    selection = t.app().new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
    SearchBackend backend;
    backend.reader = cell.second;
    // The closure keeps a pointer to this fixture, so the fixture must stay where it was
    // constructed.
    backend.request = [this](std::shared_ptr<const zorv_git::loader::History> h, std::optional<SearchQuery> q) {
      requests.push_back({h ? h->load_number : 0, std::move(q)});
    };
    search = t.app().new_entity<CommitSearch>(
        [&](CommitSearch::Cx& cx) { return CommitSearch(repo, selection, std::move(backend), cx); });
    counting = t.app().observe(search, [this](const auto&, frame::App&) { ++redraws; });
    // History loads in the background. Waiting here lets generation() dereference the history
    // without a check.
    EXPECT_TRUE(t.run_until([&] { return repo.read(t.app()).history_loaded(); }, std::chrono::seconds(20)));
  }
  uint64_t generation() { return repo.read(t.app()).history()->load_number; }
  // Runs the app until it has nothing left to do, so that requests and redraws have settled before
  // a test counts them.
  void type(std::string_view text) {
    search.update(t.app(), [&](CommitSearch& s, CommitSearch::Cx& cx) { s.set_query(text, cx); });
    t.run_until_parked();
  }
};

TEST(CommitSearch, SubmitsOnceForEachQueryAndHistory) {
  Fixture f;
  f.type("fix");
  ASSERT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.requests[0].generation, f.generation());
  EXPECT_EQ(f.requests[0].query, zorv_git::search::query::parse_now("fix"));

  // An equal query (a trailing space) submits and redraws nothing.
  const int redraws = f.redraws;
  f.type("fix ");
  EXPECT_EQ(f.requests.size(), 1u);
  EXPECT_EQ(f.redraws, redraws);

  // A notification of the repository without a new history submits nothing...
  f.repo.read(f.t.app()).request_status();
  const uint64_t before = f.generation();
  // The condition is never true, so this just runs the app for 300 ms and gives the status request
  // time to cause a notification.
  f.t.run_until([&] { return false; }, std::chrono::milliseconds(300));
  // Guards the next check: had the history been reloaded meanwhile, a second request would be
  // correct.
  ASSERT_EQ(f.generation(), before);
  EXPECT_EQ(f.requests.size(), 1u);
  // ...a reloaded history submits the same query once more.
  f.repo.read(f.t.app()).model()->reload();
  ASSERT_TRUE(f.t.run_until([&] { return f.generation() != before; }, std::chrono::seconds(20)));
  f.t.run_until_parked();
  ASSERT_EQ(f.requests.size(), 2u);
  EXPECT_EQ(f.requests[1].generation, f.generation());
  EXPECT_EQ(f.requests[1].query, zorv_git::search::query::parse_now("fix"));

  // Clearing the text supersedes the search; the counter goes.
  f.type("   ");
  ASSERT_EQ(f.requests.size(), 3u);
  // Clearing passes a null history, which the fixture records as generation 0.
  EXPECT_EQ(f.requests[2].generation, 0u);
  EXPECT_FALSE(f.requests[2].query.has_value());
  EXPECT_FALSE(f.search.read(f.t.app()).match_status(f.t.app()).has_value());
}

TEST(CommitSearch, ResultsReachTheCounterAsTheyArePublished) {
  Fixture f;
  f.type("first");
  auto label = [&] { return match_count_label(f.search.read(f.t.app()).match_status(f.t.app())); };
  // The cell starts with an empty result that answers no query, so the counter waits.
  EXPECT_EQ(label(), "Searching\u2026");
  SearchResult partial;
  // Query and generation must both match, or the result would not answer the search and the label
  // would stay as it was.
  partial.query = std::make_shared<const SearchQuery>(*zorv_git::search::query::parse_now("first"));
  partial.generation = f.generation();
  partial.hits.append({0});
  f.cell.first.publish(partial);
  // One hit in an unfinished result is a lower bound, hence the plus sign and the plural.
  ASSERT_TRUE(f.t.run_until([&] { return label() == "1+ matches"; }));
  partial.done = true;
  f.cell.first.publish(partial);
  ASSERT_TRUE(f.t.run_until([&] { return label() == "1 match"; }));
}

TEST(CommitSearch, NotesDistinctDecodedAuthorsUpToTheCap) {
  Fixture f;
  RowDetails details;
  details.first = 10;
  auto entry = [](std::string author) { return std::optional<RowDetail>(RowDetail{"s", "", std::move(author), 0}); };
  // These are rows 10 to 15: row 11 is not decoded, row 12 has an empty name, and row 14 repeats
  // Ann.
  details.entries = {entry("Ann"), std::nullopt, entry(""), entry("Bob"), entry("Ann"), entry("Cy")};
  auto authors = [&] {
    std::vector<std::string> out;
    for (const auto& a : f.search.read(f.t.app()).authors()) out.push_back(*a);
    return out;
  };
  auto note = [&](const RowDetails& d, uint32_t first, uint32_t end) {
    f.search.update(f.t.app(), [&](CommitSearch& s, auto&) { s.note_authors(d, first, end); });
  };
  note(details, 10, 14);  // rows 10 to 13 only
  EXPECT_EQ(authors(), (std::vector<std::string>{"Ann", "Bob"}));
  // The range reaches past the entries on both sides. Ann and Bob are known already, so only Cy is
  // added, after them.
  note(details, 0, 100);
  EXPECT_EQ(authors(), (std::vector<std::string>{"Ann", "Bob", "Cy"}));

  RowDetails many;
  for (int i = 0; i < 600; ++i) many.entries.push_back(entry("author " + std::to_string(i)));
  note(many, 0, 600);
  const auto all = authors();
  ASSERT_EQ(all.size(), CommitSearch::kMaxAuthors);
  // Three names were held before, so 509 of the new ones fit, "author 0" to "author 508".
  EXPECT_EQ(all.back(), "author 508");
}

}  // namespace
}  // namespace zorv_app::search
