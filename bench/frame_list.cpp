// zorv-bench frame-list [--rows N] [--frames N] [--warmup N]: a headless window with a uniform
// list of N rows (60 in view), each row a flex row of 8 cells with text. Every frame scrolls
// the list by one row, then builds, lays out and paints the window. Prints the time per frame
// and how the heap, the frame arena and the text cache change from frame to frame.
#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"

namespace {

using namespace frame;

// Scrolls a list over rows prepared in advance and times only draw_windows. make_rows builds all
// cell texts before the first frame, and row turns one record into elements when the list asks for
// a range, so the timed span holds element building but no text formatting. Warm-up frames are
// drawn but not timed. probe reads the memory and cache figures when they end and again after the
// last frame, which shows what steady scrolling leaves behind.
constexpr float kRowHeight = 20;
constexpr int kVisibleRows = 60;
constexpr int kCells = 8;

struct Rows {
  std::vector<std::array<SharedString, kCells>> cells;
};

// Every text depends only on the row's index, so repeated benchmarks draw the same content.
// Messages have 6 to 10 words; row 0 reads "fix the when merge main refs".
Rows make_rows(size_t n) {
  static const char* words[] = {"fix",   "layout", "of",     "the",   "graph", "pane",  "when", "rows",
                                "fold",  "merge",  "branch", "into",  "main",  "tests", "for",  "refs",
                                "stash", "rebase", "commit", "today", "keys",  "list",  "view", "text"};
  Rows rows;
  rows.cells.resize(n);
  for (size_t i = 0; i < n; ++i) {
    std::string message;
    for (size_t w = 0; w < 6 + i % 5; ++w) {
      if (w) message += ' ';
      message += words[(i * 7 + w * 3) % std::size(words)];
    }
    char sha[16];
    // Multiplying by an odd constant and keeping 28 bits gives seven hex digits that look random
    // yet differ for all rows below 2^28. Row 1 becomes "e3779b1".
    std::snprintf(sha, sizeof sha, "%07zx", (i * 2654435761u) & 0xfffffff);
    rows.cells[i] = {SharedString("main"),
                     SharedString(message),
                     SharedString(i % 3 ? "Ada Lovelace" : "Grace Hopper"),
                     SharedString(std::to_string(i % 28 + 1) + " Mar"),
                     SharedString(sha),
                     SharedString("+" + std::to_string(i % 97)),
                     SharedString("-" + std::to_string(i % 31)),
                     SharedString(i % 4 ? "M" : "A")};
  }
  return rows;
}

AnyElement row(const Rows& rows, size_t i) {
  // A width of 0 marks the one flexible cell, the message. The fixed cells take 392, the seven
  // gaps 56 and the padding 16, which leaves it 736 of a 1200 wide row.
  static const float widths[kCells] = {60, 0, 120, 60, 64, 36, 36, 16};
  const auto& c = rows.cells[i];
  Div r = h_flex().w_full().h(px(kRowHeight)).gap(px(8)).px(px(8)).text_size(px(12)).line_height(px(kRowHeight));
  for (int k = 0; k < kCells; ++k) {
    Div cell = div().truncate();
    if (widths[k] == 0) {
      // The zero minimum lets the cell become narrower than its text, so a long message is
      // truncated and does not push the other cells aside.
      cell = std::move(cell).flex_1().min_w(px(0));
    } else {
      cell = std::move(cell).w(px(widths[k])).flex_shrink_0();
    }
    r.child(std::move(cell).child(c[k]));
  }
  return into_element(std::move(r));
}

struct Probe {
  size_t heap;
  size_t arena;
  size_t text_cache;
  size_t states;
};

Probe probe(Window& w) {
  struct mallinfo2 mi = mallinfo2();
  return {mi.uordblks, w.frame_arena_bytes(), w.text_system().cached_entries(), w.element_state_count()};
}

int run(std::span<const std::string> args) {
  const size_t rows = std::stoul(bench::option(args, "--rows", "10000"));
  const int frames = std::stoi(bench::option(args, "--frames", "2000"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "200"));
  // Staying on one processor keeps migrations between cores out of the timings. It happens before
  // the app is created because new threads inherit the mask.
  if (bench::option(args, "--pin", "yes") == "yes") {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof set, &set);
  }

  // The list's callback reads this by reference, so it is declared ahead of the app and window and
  // outlives both.
  Rows data = make_rows(rows);
  headless::TestApp t(App::Options{1, nullptr});
  UniformListState state;
  headless::TestWindow w = t.open_view({1200, kRowHeight * kVisibleRows}, [&](Window&, App&) {
    return v_flex().size_full().child(
        uniform_list("rows", state, rows, kRowHeight, [&](RowRange r, Window&, App&) {
          Elements out;
          out.reserve(r.size());
          for (size_t i = r.start; i < r.end; ++i) out.push_back(row(data, i));
          return out;
        }).flex_1());
  });
  Window& window = w.window();
  App& app = t.app();

  std::vector<double> ms;
  // Reserved before the first probe, so storing the timings does not show up as heap growth.
  ms.reserve(static_cast<size_t>(frames));
  size_t top = 0;
  Probe before{};
  for (int f = 0; f < warmup + frames; ++f) {
    // Taken after the warm-up, so that the first filling of the caches and the arena is not
    // reported as growth.
    if (f == warmup) before = probe(window);
    // With 10,000 rows the top row runs from 1 to 9,939 and then starts again at 0.
    top = (top + 1) % (rows - kVisibleRows);
    state.scroll_to_offset(static_cast<double>(top) * kRowHeight);
    window.refresh();
    auto start = std::chrono::steady_clock::now();
    app.draw_windows();
    if (f >= warmup) ms.push_back(bench::ms_since(start));
  }
  Probe after = probe(window);
  const Scene& scene = window.scene();

  // Both pct and the maximum read from ms.back() rely on this order.
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double v : ms) sum += v;
  auto pct = [&](double p) { return ms[std::min(ms.size() - 1, static_cast<size_t>(p * static_cast<double>(ms.size())))]; };
  std::printf(
      "frame-list rows=%zu visible=%d cells=%d frames=%d mean_ms=%.4f p50_ms=%.4f p95_ms=%.4f max_ms=%.4f "
      "glyphs=%zu quads=%zu\n",
      rows, kVisibleRows, kCells, frames, sum / static_cast<double>(ms.size()), pct(0.5), pct(0.95), ms.back(),
      scene.glyphs().size(), scene.quads().size());
  std::printf(
      "frame-list heap_in_use_before=%zu heap_in_use_after=%zu heap_growth=%lld arena_bytes_before=%zu "
      "arena_bytes_after=%zu text_cache_before=%zu text_cache_after=%zu element_states=%zu\n",
      before.heap, after.heap, static_cast<long long>(after.heap) - static_cast<long long>(before.heap), before.arena,
      after.arena, before.text_cache, after.text_cache, after.states);
  return 0;
}

bench::Command frame_list("frame-list", "frame-list [--rows N] [--frames N] [--warmup N] [--pin yes|no]", run);

}  // namespace
