// zorv-bench blame-view <path> <file> [--frames N] [--warmup N]: the explore view's blame of
// one file at HEAD in a 1400 × 900 headless window with the kit's fonts, loaded by the real
// blame job on two repository workers (make the repository with
// `tests/fixtures/blame-history DIR --lines 7000 --revisions 1500 --path src/blamed.py`; a
// file whose name names a language is highlighted). Prints:
//   text_ms / first_lines_ms / complete_ms: from `open_blame` to the job's publications of
//                    the text, of the first lines blamed and of the whole blame;
//   text_frame_ms / first_lines_frame_ms: from `open_blame` to the end of the first frame
//                    that painted each of the first two, and how many frames came between
//                    the publication and that frame (0: the frame right after it);
//   per step (a row, a page) scrolled per frame with the highlights in: the median and 95th
//   percentile of the UI thread's processor time of one frame (build, layout and paint).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "zorv_app/explore/explore.h"
#include "zorv_git/compare/compare.h"
#include "zorv_git/history/blame.h"
#include "zorv_git/history/path_history.h"
#include "zorv_git/loader/load.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;
using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The moments one blame passes through, as the job publishes them and as frames paint them.
struct Moments {
  std::optional<Clock::time_point> text, first_lines, complete;
};

// Which of the moments a blame state has reached.
void note(const zorv_git::history::BlameState* state, Moments& m, Clock::time_point now) {
  const zorv_git::history::BlameResult* b = explore::loaded_blame(state);
  if (!b) return;
  if (!m.text) m.text = now;
  if (!m.first_lines && b->lines_done > 0) m.first_lines = now;
  if (!m.complete && b->complete) m.complete = now;
}

int run(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench blame-view <path> <file> [--frames N] [--warmup N]\n");
    return 2;
  }
  const int frames = std::stoi(bench::option(args, "--frames", "600"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "60"));
  auto repo = zorv_git::GitRepo::open(pos[0]);
  if (!repo) {
    std::fprintf(stderr, "blame-view: %s\n", repo.error().message().c_str());
    return 1;
  }
  auto loaded = zorv_git::loader::load_history(*repo, {}, [] { return false; });
  if (!loaded || !loaded->head_row) {
    std::fprintf(stderr, "blame-view: could not load the history\n");
    return 1;
  }
  auto history = std::make_shared<const zorv_git::loader::History>(std::move(*loaded));
  const auto head = history->id_of(history->rows[*history->head_row]);
  if (!head) return 1;

  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  if (!shaper) {
    std::fprintf(stderr, "blame-view: %s\n", shaper.error().message().c_str());
    return 1;
  }
  frame::headless::TestApp t(frame::App::Options{1, zorv_ui::assets()});
  t.platform().set_text_system(shaper->get());
  if (auto fonts = zorv_ui::register_fonts(t.app()); !fonts) {
    std::fprintf(stderr, "blame-view: %s\n", fonts.error().message().c_str());
    return 1;
  }
  t.app().set_global(zorv_ui::theme::Theme(false, false));

  auto workers = zorv_git::RepoWorkers::start(2);
  struct Jobs {
    zorv_git::compare::CompareJob compare;
    zorv_git::history::PathHistoryJob history;
    zorv_git::history::BlameJob blame;
  };
  auto jobs = std::make_shared<Jobs>(Jobs{zorv_git::compare::CompareJob::create(workers),
                                          zorv_git::history::PathHistoryJob::create(workers),
                                          zorv_git::history::BlameJob::create(workers)});
  explore::Lanes lanes(workers);
  lanes.submit_compare = [j = jobs.get()](auto r) { j->compare.request(std::move(r)); };
  lanes.submit_history = [j = jobs.get()](auto r) { j->history.request(std::move(r)); };
  lanes.submit_blame = [j = jobs.get()](auto r) { j->blame.request(std::move(r)); };
  lanes.compare_results = jobs->compare.reader();
  lanes.history_results = jobs->history.reader();
  lanes.blame_results = jobs->blame.reader();
  lanes.history = [history](frame::App&) { return history; };
  lanes.owner = jobs;
  // The explore view's own diff is not shown here: its lanes answer nothing.
  auto [commit_cell, commit_reader] =
      zorv_base::ResultCell<zorv_git::diff::CommitDiffState>::create(zorv_git::diff::CommitDiffState{});
  auto [blob_cell, blob_reader] = zorv_base::ResultCell<zorv_git::diff::BlobDiffState>::create(zorv_git::diff::BlobDiffState{});
  auto inspection_lanes = [&] {
    selection_loads::Lanes l(workers);
    l.submit_commit_diff = [](auto) {};
    l.submit_blob_diff = [](auto) {};
    l.commit_diff = commit_reader;
    l.blob_diff = blob_reader;
    l.history = [history](frame::App&) { return history; };
    return l;
  };
  auto selection = t.app().new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  auto main_inspection = selection_loads::Inspection::create(t.app(), inspection_lanes(), selection);
  auto view = explore::Explore::create(
      t.app(), explore::ExploreParts{std::move(lanes), inspection_lanes(), selection, main_inspection, std::nullopt});
  frame::headless::TestWindow w = t.open_view({1400, 900}, [&](frame::Window&, frame::App&) {
    return frame::v_flex().size_full().text_size(frame::px(13)).child(view);
  });
  t.run_until_parked();

  // The job's publications, seen by a reader of its own beside the view's.
  Moments published, painted;
  std::atomic<bool> watching = true;
  std::thread watcher([&, reader = jobs->blame.reader()]() mutable {
    Moments seen;
    while (watching) {
      auto polled = reader.wait_newer(std::chrono::milliseconds(100));
      if (!polled.is_value()) continue;
      note(polled.value.get(), seen, Clock::now());
      if (seen.complete) break;
    }
    published = seen;
  });

  const Clock::time_point opened = Clock::now();
  view.update(t.app(), [&](explore::Explore& e, explore::Explore::Cx& cx) { e.open_blame(*head, pos[1], std::nullopt, cx); });
  // Frames as the view asks for them, each checked for what it painted.
  size_t frame_count = 0, text_frame = 0, first_lines_frame = 0;
  std::vector<Clock::time_point> frame_ends;
  auto blame = [&] { return view.read(t.app()).blame() ? &*view.read(t.app()).blame() : nullptr; };
  t.run_until(
      [&] {
        if (!w.window().is_dirty()) return false;
        w.draw();
        ++frame_count;
        const Clock::time_point now = Clock::now();
        frame_ends.push_back(now);
        const bool had_text = painted.text.has_value(), had_lines = painted.first_lines.has_value();
        if (blame()) note(blame()->result.get(), painted, now);
        if (!had_text && painted.text) text_frame = frame_count;
        if (!had_lines && painted.first_lines) first_lines_frame = frame_count;
        return painted.complete.has_value();
      },
      std::chrono::seconds(600));
  watching = false;
  watcher.join();
  if (!painted.complete || !published.text || !published.first_lines || !published.complete) {
    const auto* b = blame() ? explore::loaded_blame(blame()->result.get()) : nullptr;
    std::fprintf(stderr, "blame-view: the blame did not complete%s\n", b ? "" : " (no text)");
    return 1;
  }
  // Frames that ended after a publication and before the one that painted it.
  auto late = [&](Clock::time_point at, size_t frame) {
    size_t n = 0;
    for (size_t i = 0; i + 1 < frame; ++i) n += frame_ends[i] > at;
    return n;
  };
  const zorv_git::history::BlameResult* whole = explore::loaded_blame(blame()->result.get());
  std::printf("blame-view lines=%zu hunks=%zu commits=%zu text_ms=%.1f first_lines_ms=%.1f complete_ms=%.1f\n",
              whole->text ? whole->text->line_count() : size_t{0}, whole->hunks.size(), whole->commits.size(),
              ms_between(opened, *published.text), ms_between(opened, *published.first_lines),
              ms_between(opened, *published.complete));
  std::printf("blame-view text_frame_ms=%.1f frames_late=%zu first_lines_frame_ms=%.1f frames_late=%zu frames=%zu\n",
              ms_between(opened, *painted.text), late(*published.text, text_frame),
              ms_between(opened, *painted.first_lines), late(*published.first_lines, first_lines_frame), frame_count);

  t.run_until([&] { return blame()->highlights != nullptr || !blame()->highlight_requested; }, std::chrono::seconds(120));
  const bool highlighted = blame()->highlights != nullptr;
  auto list = blame()->list;
  const size_t lines = whole->text ? whole->text->line_count() : 0;
  const size_t page = 900 / 20;
  for (size_t step : {size_t{1}, page}) {
    std::vector<double> ms;
    size_t top = 0;
    for (int f = 0; f < warmup + frames; ++f) {
      top = (top + step) % (lines > page ? lines - page : 1);
      list.scroll_to_row(top);
      w.window().refresh();
      const double start = bench::thread_cpu_ms();
      t.app().draw_windows();
      if (f >= warmup) ms.push_back(bench::thread_cpu_ms() - start);
    }
    const bench::Spread s = bench::spread(ms);
    std::printf("blame-view step=%s highlighted=%s frames=%d frame_cpu_median_ms=%.3f frame_cpu_p95_ms=%.3f\n",
                step == 1 ? "row" : "page", highlighted ? "yes" : "no", frames, s.median, s.p95);
  }
  return 0;
}

bench::Command blame_view("blame-view", "blame-view <path> <file> [--frames N] [--warmup N]", run);

}  // namespace
