#include "zorv_app/graph/details_cache.h"

#include <gtest/gtest.h>

#include "zorv_app/graph/history_testing.h"

namespace zorv_app::graph {
namespace {

using zorv_git::loader::History;
using Request = RowDetailsCache::Request;

struct Recorder {
  std::vector<Request> sent;
  RowDetailsCache cache{[this](std::shared_ptr<const History> h, uint32_t first, uint32_t end) {
                          sent.push_back({h->load_number, first, end});
                        },
                        nullptr};
};

std::shared_ptr<const History> rows_only(uint64_t rows, uint64_t generation) {
  auto h = std::make_shared<History>();
  h->row_count = rows;
  h->load_number = generation;
  return h;
}

TEST(RowDetailsCache, RequestsTheVisibleRowsWithMargins) {
  Recorder r;
  auto h = rows_only(10000, 1);
  r.cache.request(h, 100, 120);
  r.cache.request(h, 110, 130);  // still inside half a margin
  r.cache.request(h, 117, 137);
  r.cache.request(h, 0, 20);
  r.cache.request(h, 9990, 10000);
  EXPECT_EQ(r.sent, (std::vector<Request>{{1, 68, 152}, {1, 85, 169}, {1, 0, 52}, {1, 9958, 10000}}));
  // A new history asks again for the same rows.
  r.cache.request(rows_only(10000, 2), 9990, 10000);
  EXPECT_EQ(r.sent.back(), (Request{2, 9958, 10000}));
}

std::shared_ptr<RowDetails> details(uint64_t generation, uint32_t first, std::vector<std::optional<std::string>> summaries) {
  auto d = std::make_shared<RowDetails>();
  d->load_number = generation;
  d->first = first;
  for (auto& s : summaries) {
    if (s) {
      d->entries.push_back(RowDetail{*s, "", "A", 0});
    } else {
      d->entries.push_back(std::nullopt);
    }
  }
  return d;
}

std::optional<std::string> summary(const RowDetailsCache& cache, const History& h, uint32_t row) {
  const RowDetail* e = cache.entry(h, row);
  return e ? std::optional(e->summary) : std::nullopt;
}

TEST(RowDetailsCache, KeepsTextAcrossAReloadByCommitId) {
  zorv_testing::GitRepo repo;
  repo.commit_file("f", "1", "one");
  repo.commit_file("f", "2", "two");
  auto before = testing::load(repo, {}, 1);
  Recorder r;
  r.cache.request(before, 0, 2);
  r.cache.take_result(details(1, 0, {"two", std::nullopt}));
  EXPECT_EQ(summary(r.cache, *before, 0), "two");
  EXPECT_EQ(summary(r.cache, *before, 1), std::nullopt);  // not decoded yet

  // A reload that adds a commit: the old commits keep their text on their new rows.
  repo.commit_file("f", "3", "three");
  auto after = testing::load(repo, {}, 2);
  r.cache.request(after, 0, 3);
  EXPECT_EQ(summary(r.cache, *after, 0), std::nullopt);
  EXPECT_EQ(summary(r.cache, *after, 1), "two");

  // The first result for the new history replaces the carried texts; rows outside its range
  // show nothing even though the carried map held them.
  r.cache.take_result(details(2, 0, {"three"}));
  EXPECT_EQ(summary(r.cache, *after, 0), "three");
  EXPECT_EQ(summary(r.cache, *after, 1), std::nullopt);
}

TEST(VisibleHits, CollectsOnlyTheRowsInView) {
  zorv_git::search::SearchHits hits;
  hits.append({2, 5, 9});
  hits.append({12, 40});
  std::vector<uint32_t> out;
  collect_visible_hits(hits.iter_from(4, 13), out);
  EXPECT_EQ(out, (std::vector<uint32_t>{5, 9, 12}));
  out.clear();
  collect_visible_hits(hits.iter_from(41, 50), out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace zorv_app::graph
