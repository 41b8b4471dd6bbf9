// zorv-bench graph-scroll <repo> [--frames N] [--warmup N]: the graph pane over the repository
// at <repo> in a headless window 60 rows high, with the real text system, OpenRepo and
// row-details job. Every frame moves the list one page (60 rows) down and draws the window;
// frames come at 60 a second, so the row-details job has the rest of each 16.7 ms to decode.
// Prints the CPU time of building, laying out and painting a frame (median, 95th and 99th
// percentile) and what its steps took (medians, and each step's share of all frames' time),
// the heap growth, the rows drawn without their decoded texts and the frames that found a page
// not yet decoded.
//
// zorv-bench graph-shots <repo> <dir> [--width W] [--columns default|all|no-graph]: pictures of the graph pane (PNG) and its
// element trees (JSON) at a few places of the history, in the light and the dark theme, with
// a row selected and one under the pointer; two builds' folders compare what they draw. "all"
// shows every column, "no-graph" every column but the Graph column.
//
// zorv-bench graph-search <repo> <query> [--runs N]: the commit search of the top bar over the
// real search job while the graph pane draws a frame every 16.7 ms; prints the time to the
// first hit and to the end, the publications and the frame times while hits arrive.
#include <fmt/format.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "frame/div.h"
#include "frame/fonts/text_system.h"
#include "frame/gpu/window_capture.h"
#include "frame/headless/headless.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/search/commit_search.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 60;
constexpr auto kFrame = std::chrono::microseconds(16'667);

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1)))];
}

// A pane over the repository in a headless window with the kit's fonts and theme.
struct Bench {
  std::unique_ptr<frame::fonts::TextSystem> shaper;
  frame::headless::TestApp t;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(zorv_git::worker_thread_count());
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<graph::Selection> selection;
  frame::Entity<search::CommitSearch> search;
  frame::Entity<graph::GraphView> pane;
  std::optional<frame::headless::TestWindow> window;

  static frame::App::Options options() {
    frame::App::Options o;
    o.assets = zorv_ui::assets();
    return o;
  }

  explicit Bench(const std::string& path, float width = 1400) : t(options()) {
    auto made = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
    if (!made) {
      std::fprintf(stderr, "the text system could not start: %s\n", made.error().message().c_str());
      std::exit(1);
    }
    shaper = std::move(*made);
    t.platform().set_text_system(shaper.get());
    if (auto fonts = zorv_ui::register_fonts(t.app()); !fonts) {
      std::fprintf(stderr, "%s\n", fonts.error().message().c_str());
      std::exit(1);
    }
    t.app().set_global(zorv_ui::theme::Theme(false, false));
    repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, path, {}));
    selection = t.app().new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
    search = t.app().new_entity<search::CommitSearch>(
        [&](search::CommitSearch::Cx& cx) { return search::CommitSearch(repo, selection, cx); });
    pane = t.app().new_entity<graph::GraphView>(
        [&](graph::GraphView::Cx& cx) { return graph::GraphView(repo, selection, search, {}, cx); });
    auto refs = sidebar::RepoRefs::create(repo, t.app());
    pane.update(t.app(), [&](graph::GraphView& g, graph::GraphView::Cx& cx) { g.set_refs(refs, cx); });
    window.emplace(t.open_view({width, graph::kHeaderHeight + graph::kListTopPadding + kRows * graph::kRowHeight},
                               [p = pane](frame::Window&, frame::App&) {
                                 return frame::div().size_full().flex().flex_col().child(p);
                               }));
    if (!t.run_until([&] { return repo.read(t.app()).history_loaded(); }, std::chrono::minutes(10))) {
      std::fprintf(stderr, "the history did not load\n");
      std::exit(1);
    }
  }

  std::shared_ptr<const zorv_git::loader::History> history() { return pane.read(t.app()).current_history(t.app()); }

  // The rows in view whose texts are not decoded yet.
  size_t undecoded() {
    auto h = history();
    const auto& view = pane.read(t.app());
    auto range = view.list().visible_rows();
    size_t missing = 0;
    for (size_t i = std::max<size_t>(range.start, 1); i < range.end; ++i) {
      if (!view.details().entry(*h, static_cast<uint32_t>(i - 1))) ++missing;
    }
    return missing;
  }

  // One frame: draws the window and returns the CPU milliseconds it took.
  double frame() {
    window->window().refresh();
    const double start = bench::thread_cpu_ms();
    t.app().draw_windows();
    return bench::thread_cpu_ms() - start;
  }

  // Runs the UI thread's tasks until the frame's 16.7 ms are over.
  void rest_of_frame(Clock::time_point started) {
    const auto end = started + kFrame;
    while (Clock::now() < end) {
      t.app().run_once();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

// One line of the frame's steps: the median of each and its share of the time of all steps.
void print_frame_steps(const std::vector<frame::FrameCosts>& costs) {
  struct Step {
    const char* name;
    double frame::FrameCosts::*field;
  };
  const Step steps[] = {{"render", &frame::FrameCosts::render_ms},     {"layout", &frame::FrameCosts::layout_ms},
                        {"text", &frame::FrameCosts::text_ms},         {"rows", &frame::FrameCosts::rows_ms},
                        {"prepaint", &frame::FrameCosts::prepaint_ms}, {"paint", &frame::FrameCosts::paint_ms},
                        {"present", &frame::FrameCosts::present_ms},   {"teardown", &frame::FrameCosts::teardown_ms}};
  double all = 0;
  for (const auto& c : costs) all += c.total_ms();
  std::printf("graph-scroll-steps");
  for (const Step& s : steps) {
    std::vector<double> v;
    double sum = 0;
    for (const auto& c : costs) {
      v.push_back(c.*s.field);
      sum += c.*s.field;
    }
    std::printf(" %s_p50_ms=%.4f %s_share=%.1f%%", s.name, quantile(v, 0.5), s.name, all > 0 ? 100 * sum / all : 0.0);
  }
  std::printf("\n");
}

int run_scroll(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench graph-scroll <repo> [--frames N] [--warmup N]\n");
    return 2;
  }
  const int frames = std::stoi(bench::option(args, "--frames", "1200"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "60"));
  Bench b(paths[0]);
  const uint64_t rows = b.history()->row_count;
  std::printf("graph-scroll commits=%llu graph_commits=%llu\n", static_cast<unsigned long long>(rows),
              static_cast<unsigned long long>(b.history()->graph_commits));

  std::vector<double> ms;
  std::vector<frame::FrameCosts> costs;
  b.window->window().measure_costs(true);
  size_t heap_before = 0, undecoded_rows = 0, waiting_frames = 0, drawn_rows = 0;
  uint64_t page = 0;
  for (int f = 0; f < warmup + frames; ++f) {
    const auto started = Clock::now();
    if (f == warmup) heap_before = mallinfo2().uordblks;
    page = (page + kRows) % std::max<uint64_t>(1, rows - kRows);
    auto list = b.pane.read(b.t.app()).list();
    list.scroll_to_row(page + 1);  // the WIP row comes first
    const double cpu = b.frame();
    if (f >= warmup) {
      ms.push_back(cpu);
      costs.push_back(b.window->window().last_costs());
      const size_t missing = b.undecoded();
      undecoded_rows += missing;
      drawn_rows += kRows;
      if (missing) ++waiting_frames;
    }
    b.rest_of_frame(started);
  }
  const size_t heap_after = mallinfo2().uordblks;
  std::printf(
      "graph-scroll frames=%d rows_per_frame=%d cpu_p50_ms=%.4f cpu_p95_ms=%.4f cpu_p99_ms=%.4f cpu_max_ms=%.4f "
      "heap_growth=%lld rows_drawn=%zu rows_without_text=%zu frames_with_undecoded_rows=%zu\n",
      frames, kRows, quantile(ms, 0.5), quantile(ms, 0.95), quantile(ms, 0.99), quantile(ms, 1.0),
      static_cast<long long>(heap_after) - static_cast<long long>(heap_before), drawn_rows, undecoded_rows,
      waiting_frames);
  print_frame_steps(costs);
  return 0;
}

int run_shots(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench graph-shots <repo> <dir> [--width W] [--columns default|all|no-graph]\n");
    return 2;
  }
  const float width = std::stof(bench::option(args, "--width", "1400"));
  const std::string columns = bench::option(args, "--columns", "default");
  Bench b(paths[0], width);
  if (columns != "default") {
    using graph::columns::Column;
    graph::columns::Choices choices;
    // Each call turns a column over from the state it names.
    for (Column c : {Column::Refs, Column::Author, Column::Date, Column::Sha}) {
      choices = graph::columns::with_column_shown(choices, c, false);
    }
    if (columns == "no-graph") choices = graph::columns::with_column_shown(choices, Column::Graph, true);
    b.t.app().set_global(std::move(choices));
  }
  auto capture = frame::gpu::WindowCapture::attach(b.window->platform_window(), *b.shaper, b.t.app().asset_source());
  if (!capture) {
    std::fprintf(stderr, "%s\n", capture.error().message().c_str());
    return 1;
  }
  const std::string dir = paths[1];
  b.window->window().dump_element_tree_to(dir + "/tree.json");
  const uint64_t rows = b.history()->row_count;
  const uint64_t pages[] = {0, 1, 500, rows / 2, rows > kRows ? rows - kRows : 0};
  for (bool dark : {false, true}) {
    b.t.app().set_global(zorv_ui::theme::Theme(dark, false));
    for (uint64_t page : pages) {
      auto list = b.pane.read(b.t.app()).list();
      list.scroll_to_row(std::min(page, rows));
      b.window->draw();
      b.t.run_until([&] { return b.undecoded() == 0; }, std::chrono::minutes(1));
      const uint32_t pick = static_cast<uint32_t>(std::min<uint64_t>(page + 3, rows - 1));
      const auto h = b.history();
      b.selection.update(b.t.app(), [&](graph::Selection& s, auto& cx) {
        s.set(graph::SelectedCommit{h->load_number, *graph::commit_at(*h, pick), pick}, cx);
      });
      b.window->mouse_move({width * 0.5f, graph::kHeaderHeight + graph::kListTopPadding + 6.5f * graph::kRowHeight});
      b.t.run_until_parked();
      b.window->draw();
      const std::string name = fmt::format("{}/{}-{}", dir, dark ? "dark" : "light", page);
      if (auto saved = (*capture)->last_frame().save_png(name + ".png"); !saved) {
        std::fprintf(stderr, "%s\n", saved.error().message().c_str());
        return 1;
      }
      std::FILE* f = std::fopen((name + ".json").c_str(), "w");
      if (!f) return 1;
      const std::string tree = b.window->window().element_tree_json();
      std::fwrite(tree.data(), 1, tree.size(), f);
      std::fclose(f);
    }
  }
  std::printf("graph-shots written=%zu\n", std::size(pages) * 2);
  return 0;
}

int run_search(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench graph-search <repo> <query> [--runs N]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "3"));
  Bench b(paths[0]);
  for (int run = 0; run < runs; ++run) {
    b.search.update(b.t.app(), [&](search::CommitSearch& s, auto& cx) { s.set_query("", cx); });
    b.t.run_until_parked();
    const auto started = Clock::now();
    b.search.update(b.t.app(), [&](search::CommitSearch& s, auto& cx) { s.set_query(paths[1], cx); });
    std::optional<double> first_hit;
    uint64_t publications = 0;
    std::shared_ptr<const zorv_git::search::SearchResult> seen;
    std::vector<double> frames;
    for (;;) {
      const auto frame_start = Clock::now();
      frames.push_back(b.frame());
      const auto& s = b.search.read(b.t.app());
      if (s.latest() != seen && s.answers(b.history()->load_number)) {
        seen = s.latest();
        ++publications;
        if (!first_hit && seen->hits.total() > 0) first_hit = bench::ms_since(started);
        if (seen->done) break;
      }
      b.rest_of_frame(frame_start);
    }
    std::printf(
        "graph-search run=%d query=\"%s\" hits=%llu first_hit_ms=%.2f done_ms=%.2f publications_seen=%llu "
        "frame_cpu_p50_ms=%.4f frame_cpu_p95_ms=%.4f frame_cpu_max_ms=%.4f frames=%zu\n",
        run, paths[1].c_str(), static_cast<unsigned long long>(seen->hits.total()), first_hit.value_or(-1),
        bench::ms_since(started), static_cast<unsigned long long>(publications), quantile(frames, 0.5),
        quantile(frames, 0.95), quantile(frames, 1.0), frames.size());
  }
  return 0;
}

bench::Command graph_scroll("graph-scroll", "graph-scroll <repo> [--frames N] [--warmup N]", run_scroll);
bench::Command graph_shots("graph-shots", "graph-shots <repo> <dir> [--width W] [--columns default|all|no-graph]",
                           run_shots);
bench::Command graph_search("graph-search", "graph-search <repo> <query> [--runs N]", run_search);

}  // namespace
