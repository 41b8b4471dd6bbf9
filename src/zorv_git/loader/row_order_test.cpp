#include "zorv_git/loader/row_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zorv_git::loader {
namespace {

// A walked graph written as each commit's time and parents (walk indices).
struct Shape {
  std::vector<int64_t> times;
  std::vector<std::vector<uint32_t>> parents;
};

struct Runs {
  std::vector<uint32_t> children, starts, runs;
};

Runs runs_of(const Shape& shape) {
  Runs out;
  out.children.assign(shape.times.size(), 0);
  for (const auto& ps : shape.parents) {
    if (ps.empty()) {
      out.starts.push_back(kNoRun);
      continue;
    }
    out.starts.push_back(static_cast<uint32_t>(out.runs.size()));
    for (uint32_t p : ps) {
      out.runs.push_back(p);
      ++out.children[p];
    }
    out.runs.back() |= kLastParent;
  }
  return out;
}

std::optional<RowOrder> order(const Shape& shape, const std::function<bool()>& superseded = [] { return false; }) {
  std::vector<uint32_t> children(shape.times.size(), 0), starts, runs;
  for (const auto& ps : shape.parents) {
    if (ps.empty()) {
      starts.push_back(kNoRun);
      continue;
    }
    starts.push_back(static_cast<uint32_t>(runs.size()));
    for (uint32_t p : ps) {
      runs.push_back(p);
      ++children[p];
    }
    runs.back() |= kLastParent;
  }
  return order_rows(shape.times, std::move(children), starts, runs, superseded);
}

TEST(RowOrder, ChildrenFirstThenNewestThenDiscoveredLater) {
  struct Case {
    std::string name;
    Shape shape;
    std::vector<uint32_t> rows;  // walk indices, top row first
  };
  const Case cases[] = {
      {"a line, newest first", {{30, 20, 10}, {{1}, {2}, {}}}, {0, 1, 2}},
      {"a parent newer than its child still comes after it", {{10, 50}, {{1}, {}}}, {0, 1}},
      {"two tips: the newer first", {{10, 40, 5}, {{2}, {2}, {}}}, {1, 0, 2}},
      {"equal times: the one discovered later first", {{10, 10, 5}, {{2}, {2}, {}}}, {1, 0, 2}},
      {"a merge waits for both children", {{50, 40, 30, 20}, {{1, 2}, {3}, {3}, {}}}, {0, 1, 2, 3}},
      {"unrelated roots by time", {{1, 3, 2}, {{}, {}, {}}}, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rows = order(c.shape);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->order, c.rows);
    for (uint32_t row = 0; row < rows->order.size(); ++row) EXPECT_EQ(rows->row_of[rows->order[row]], row);
  }
}

// The order by its definition: take the newest ready commit (the later discovered on a tie)
// until none is left.
std::vector<uint32_t> ordered_by_definition(const Shape& shape) {
  std::vector<uint32_t> waiting(shape.times.size(), 0);
  for (const auto& ps : shape.parents)
    for (uint32_t p : ps) ++waiting[p];
  std::set<std::pair<int64_t, uint32_t>> ready;
  for (uint32_t w = 0; w < waiting.size(); ++w)
    if (waiting[w] == 0) ready.insert({shape.times[w], w});
  std::vector<uint32_t> out;
  while (!ready.empty()) {
    const uint32_t w = std::prev(ready.end())->second;
    ready.erase(std::prev(ready.end()));
    out.push_back(w);
    for (uint32_t p : shape.parents[w])
      if (--waiting[p] == 0) ready.insert({shape.times[p], p});
  }
  return out;
}

TEST(RowOrder, RandomHistoriesFollowTheDefinition) {
  // Parents newer and older than their children, equal times, merges of up to four parents,
  // repeated parents and many tips, so that ready commits meet in every order.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    const uint32_t n = 1 + rng() % 60;
    Shape shape;
    for (uint32_t w = 0; w < n; ++w) {
      int64_t time = static_cast<int64_t>(rng() % 8) + (round % 2 ? n - w : 0);
      // Now and then times too far apart to share one word with the walk index, some negative.
      if (round % 3 == 2) time = time * (int64_t(1) << 40) - (int64_t(1) << 42);
      shape.times.push_back(time);
      std::vector<uint32_t> ps;
      if (w + 1 < n) {
        const uint32_t count = rng() % 10 < 2 ? rng() % 5 : 1;
        for (uint32_t k = 0; k < count; ++k) ps.push_back(w + 1 + rng() % std::min<uint32_t>(n - w - 1, 6));
      }
      shape.parents.push_back(ps);
    }
    // Walk indices need not follow the ancestry: number the commits in a random order.
    std::vector<uint32_t> index(n);
    for (uint32_t w = 0; w < n; ++w) index[w] = w;
    std::shuffle(index.begin(), index.end(), rng);
    Shape renumbered{std::vector<int64_t>(n), std::vector<std::vector<uint32_t>>(n)};
    for (uint32_t w = 0; w < n; ++w) {
      renumbered.times[index[w]] = shape.times[w];
      for (uint32_t p : shape.parents[w]) renumbered.parents[index[w]].push_back(index[p]);
    }
    shape = std::move(renumbered);
    auto rows = order(shape);
    ASSERT_TRUE(rows.has_value());
    EXPECT_EQ(rows->order, ordered_by_definition(shape));
    // The times as offsets from below the oldest order alike, when they are close enough.
    const auto [low, high] = std::minmax_element(shape.times.begin(), shape.times.end());
    const int64_t base = *low - 3;
    if (*high - base >= (int64_t(1) << 32)) continue;
    std::vector<uint32_t> offsets;
    for (int64_t t : shape.times) offsets.push_back(static_cast<uint32_t>(t - base));
    Runs r = runs_of(shape);
    RowOrder by_offsets;
    ASSERT_TRUE(order_rows(by_offsets, offsets, r.children, r.starts, r.runs, [] { return false; }, nullptr));
    EXPECT_EQ(by_offsets.order, rows->order);
    EXPECT_EQ(by_offsets.row_of, rows->row_of);
  }
}

TEST(RowOrder, CommitsOnACycleGetNoRow) {
  // 0 -> 1 -> 2 -> 1: 1 and 2 wait on each other.
  auto rows = order({{30, 20, 10}, {{1}, {2}, {1}}});
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->order, (std::vector<uint32_t>{0}));
  EXPECT_EQ(rows->row_of[1], kNoRun);
  EXPECT_EQ(rows->row_of[2], kNoRun);
}

TEST(RowOrder, StopsOnceSuperseded) {
  Shape line;
  for (uint32_t i = 0; i < 10000; ++i) {
    line.times.push_back(10000 - i);
    line.parents.push_back(i + 1 < 10000 ? std::vector<uint32_t>{i + 1} : std::vector<uint32_t>{});
  }
  int asked = 0;
  EXPECT_FALSE(order(line, [&] { return ++asked == 2; }).has_value());
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(order(line).has_value());
}

// What a reader on another thread sees of the feed: each row's commit and every row_of entry
// it waits for, in row order, until the feed says it is finished.
struct Followed {
  std::vector<uint32_t> order;
  std::vector<uint32_t> parent_rows;  // each row's parents' rows, row after row
  bool finished = false;
};

Followed follow(RowFeed& feed, const Runs& r, size_t n) {
  Followed out;
  uint32_t state = feed.state.load(std::memory_order_acquire);
  auto advance = [&] { return feed.await_change(state); };
  for (uint32_t row = 0; row < n; ++row) {
    while ((state & ~RowFeed::kFinished) <= row) {
      if (!advance()) {
        out.finished = true;
        return out;
      }
    }
    const uint32_t w = feed.order[row];
    out.order.push_back(w);
    for (uint32_t at = r.starts[w]; at != kNoRun; ++at) {
      uint32_t seen;
      while ((seen = std::atomic_ref<uint32_t>(feed.row_of[r.runs[at] & ~kLastParent]).load(std::memory_order_relaxed)) ==
             kNoRun) {
        if (!advance()) return out;
      }
      EXPECT_GT(seen, row);
      out.parent_rows.push_back(seen);
      if (r.runs[at] & kLastParent) break;
    }
  }
  while (advance()) {
  }
  out.finished = true;
  return out;
}

TEST(RowOrder, AFeedHandsOverEveryRowWhileTheyAreOrdered) {
  // Long enough for many hand-overs; parents up to a few hundred rows further down.
  std::mt19937 rng(11);
  const uint32_t n = 20000;
  Shape shape;
  for (uint32_t w = 0; w < n; ++w) {
    shape.times.push_back(static_cast<int64_t>(n - w) + static_cast<int64_t>(rng() % 3));
    std::vector<uint32_t> ps;
    if (w + 1 < n) ps.push_back(w + 1);
    if (rng() % 7 == 0 && w + 2 < n) ps.push_back(w + 2 + rng() % std::min<uint32_t>(n - w - 2, 300));
    shape.parents.push_back(ps);
  }
  const Runs r = runs_of(shape);
  RowFeed feed;
  RowOrder rows;
  Followed seen;
  std::thread reader([&] { seen = follow(feed, r, n); });
  EXPECT_TRUE(order_rows(rows, shape.times, r.children, r.starts, r.runs, [] { return false; }, &feed));
  reader.join();
  EXPECT_TRUE(seen.finished);
  EXPECT_EQ(seen.order, rows.order);
  std::vector<uint32_t> parent_rows;
  for (uint32_t w : rows.order)
    for (uint32_t p : shape.parents[w]) parent_rows.push_back(rows.row_of[p]);
  EXPECT_EQ(seen.parent_rows, parent_rows);
  EXPECT_EQ(rows.order, order(shape)->order);
}

TEST(RowOrder, AFeedEndsWhenTheOrderingStopsShort) {
  // Superseded halfway, and a cycle whose commits never get a row: the reader is not left
  // waiting for rows that will not come.
  Shape line;
  for (uint32_t i = 0; i < 10000; ++i) {
    line.times.push_back(10000 - i);
    line.parents.push_back(i + 1 < 10000 ? std::vector<uint32_t>{i + 1} : std::vector<uint32_t>{});
  }
  Shape cycle{{30, 20, 10}, {{1}, {2}, {1}}};
  struct Case {
    const char* name;
    const Shape& shape;
    std::function<bool()> superseded;
    bool ordered;
  };
  int asked = 0;
  const std::vector<Case> cases = {
      {"superseded", line, [&] { return ++asked == 2; }, false},
      {"cycle", cycle, [] { return false; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Runs r = runs_of(c.shape);
    RowFeed feed;
    RowOrder rows;
    Followed seen;
    std::thread reader([&] { seen = follow(feed, r, c.shape.times.size()); });
    EXPECT_EQ(order_rows(rows, c.shape.times, r.children, r.starts, r.runs, c.superseded, &feed), c.ordered);
    reader.join();
    EXPECT_LT(seen.order.size(), c.shape.times.size());
    EXPECT_TRUE(c.ordered || feed.state.load() == RowFeed::kFinished);
  }
}

}  // namespace
}  // namespace zorv_git::loader
