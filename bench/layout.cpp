// zorv-bench layout [--rows N] [--runs N] [--repo PATH] [--limit N]: lays out a synthetic
// history (a long main line with frequent merges of short topic branches and a few hundred
// long-lived side branches), or takes the layout of the repository at PATH as its history load
// makes it. Then reads it a page of 60 rows at a time from top to bottom, as a scrolled graph
// pane does, once with every query fresh from its checkpoint and once continued through one
// cursor, with a lane limit of N (2 by default; a pane of 1400 px shows 13), and prints the
// median and 99th percentile of a query of each kind.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"
#include "zorv_graph/lane_layout.h"

namespace {

using zorv_graph::RowParents;

// Lines are chains of commits; every row goes to one open line. The main line gets 40% of the
// rows and often merges a short topic line; 300 long-lived branches start evenly over the
// history. A side line ends by forking off the main line.
RowParents synthetic_history(uint32_t n, uint64_t seed) {
  struct Line {
    std::vector<std::pair<uint32_t, uint8_t>> waiting;  // (child row, parent slot)
    uint32_t remaining = 0;
  };
  std::mt19937_64 rng(seed);
  std::vector<std::array<uint32_t, 2>> parents(n, {zorv_graph::kNone, zorv_graph::kNone});
  std::vector<Line> lines(1);
  const uint32_t long_lived = 300;
  const uint32_t long_every = std::max<uint32_t>(1, n / long_lived);
  for (uint32_t r = 0; r < n; ++r) {
    if (r % long_every == long_every / 2) {
      Line l;
      l.remaining = 100 + static_cast<uint32_t>(rng() % 500);
      lines.push_back(std::move(l));
    }
    size_t pick = 0;
    if (lines.size() > 1 && rng() % 5 < 3) pick = 1 + rng() % (lines.size() - 1);
    Line& line = lines[pick];
    for (auto [child, slot] : line.waiting) parents[child][slot] = r;
    line.waiting.assign({{r, 0}});
    if (pick == 0) {
      if (rng() % 5 == 0) {
        Line topic;
        topic.waiting.push_back({r, 1});
        topic.remaining = 1 + static_cast<uint32_t>(rng() % 8);
        lines.push_back(std::move(topic));
      }
    } else if (--line.remaining == 0) {
      auto waiting = std::move(line.waiting);
      lines.erase(lines.begin() + static_cast<long>(pick));
      for (auto w : waiting) lines[0].waiting.push_back(w);
    }
  }
  RowParents out;
  out.starts.reserve(n);
  out.entries.reserve(n + n / 4);
  for (uint32_t r = 0; r < n; ++r) {
    std::vector<uint32_t> ps;
    for (uint32_t p : parents[r])
      if (p != zorv_graph::kNone) ps.push_back(p);
    out.push_row_range(ps);
  }
  return out;
}

// Reads the layout a page at a time, fresh and continued, and prints what a query took.
void time_pages(const zorv_graph::LaneLayout& layout, zorv_graph::Lane limit) {
  const uint32_t rows = layout.rows();
  zorv_graph::GraphSlice slice;
  zorv_graph::SliceCursor cursor;
  std::vector<double> fresh_us, continued_us;
  for (uint32_t first = 0; first < rows; first += 60) {
    const auto t0 = std::chrono::steady_clock::now();
    layout.segments(first, first + 60, limit, slice);
    fresh_us.push_back(bench::ms_since(t0) * 1000);
  }
  for (uint32_t first = 0; first < rows; first += 60) {
    const auto t0 = std::chrono::steady_clock::now();
    layout.segments(first, first + 60, limit, slice, cursor);
    continued_us.push_back(bench::ms_since(t0) * 1000);
  }
  auto at = [](std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
  };
  std::printf("layout-pages pages=%zu fresh_p50_us=%.2f fresh_p99_us=%.2f continued_p50_us=%.2f continued_p99_us=%.2f\n",
              fresh_us.size(), at(fresh_us, 0.5), at(fresh_us, 0.99), at(continued_us, 0.5), at(continued_us, 0.99));
}

int run_layout(std::span<const std::string> args) {
  const int runs = std::stoi(bench::option(args, "--runs", "5"));
  const auto limit = static_cast<zorv_graph::Lane>(std::stoul(bench::option(args, "--limit", "2")));
  const std::string path = bench::option(args, "--repo", "");
  if (!path.empty()) {
    auto repo = zorv_git::GitRepo::open(path);
    if (!repo) {
      std::fprintf(stderr, "%s\n", repo.error().message().c_str());
      return 1;
    }
    auto history = zorv_git::loader::load_history(*repo, zorv_git::loader::HistoryFilter{}, [] { return false; });
    if (!history) {
      std::fprintf(stderr, "history failed: %s\n", history.error().message().c_str());
      return 1;
    }
    std::printf("layout rows=%u edges=%zu lanes=%u\n", history->layout.rows(),
                static_cast<size_t>(history->layout.edge_count()), history->layout.width());
    for (int i = 0; i < runs; ++i) time_pages(history->layout, limit);
    return 0;
  }
  const uint32_t rows = static_cast<uint32_t>(std::stoul(bench::option(args, "--rows", "1000000")));
  RowParents parents = synthetic_history(rows, 1);
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    auto layout = zorv_graph::LaneLayout::build(rows, zorv_graph::Row{0}, parents);
    double ms = bench::ms_since(start);
    if (!layout) {
      std::fprintf(stderr, "layout failed: %s\n", layout.error().message().c_str());
      return 1;
    }
    std::printf("layout rows=%u edges=%zu lanes=%u build_ms=%.1f rows_per_s=%.0f bytes_per_row=%.1f\n", rows,
                static_cast<size_t>(layout->edge_count()), layout->width(), ms, rows / (ms / 1000.0),
                static_cast<double>(layout->memory_bytes()) / rows);
    time_pages(*layout, limit);
  }
  return 0;
}

bench::Command layout_command("layout", "layout [--rows N] [--runs N] [--repo PATH] [--limit N]", run_layout);

}  // namespace
