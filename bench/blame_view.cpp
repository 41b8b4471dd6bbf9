// zorv-bench blame-view <repo> <file> [--rev REV] [--frames N] [--warmup N] [--frames-log]: the
// explore view's blame of a file in a 1200 × 900 headless window with the kit's fonts, over a
// repository such as `tests/fixtures/blame-history DIR --lines 7000 --revisions 1500 --path
// src/blamed.rs --rust` (Rust items, so that the text highlights as code). Prints:
//   for each publication of the blame job (the text, the first lines blamed, the whole file):
//     job_ms:         the job's own time to it (BlameResult::elapsed);
//     published_ms:   from open_blame to the publication;
//     painted_ms:     from open_blame to the end of the first frame that painted it (or a
//                     newer one);
//     frames_between: frames begun after the publication that still painted an older value
//                     (0: the frame right after it painted it);
//     frame_ui_cpu_ms: the UI thread's processor time of that painting frame;
//   highlighted_painted_ms: to the end of the first frame with the highlights;
//   per step (a row, a page) scrolled per frame with the highlights in: the median and 95th
//   percentile of the UI thread's processor time of one frame (build, layout and paint).
// --frames-log lists every frame drawn while the blame loaded.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_app/explore/explore.h"
#include "zorv_app/explore/pane.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_syntax/language.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;
using zorv_git::history::BlameState;

std::optional<zorv_git::Oid> resolve(const std::string& repo, const std::string& rev) {
  const std::string command = "git -C '" + repo + "' rev-parse --verify -q '" + rev + "^{commit}'";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  char hex[128] = {};
  const bool read = std::fgets(hex, sizeof hex, out) != nullptr;
  const int status = ::pclose(out);
  if (!read || status != 0) return std::nullopt;
  std::string id(hex);
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return zorv_git::Oid::from_hex(id);
}

const zorv_git::history::BlameResult* blamed(const BlameState* value) {
  if (!value || !*value || !(*value)->outcome) return nullptr;
  return &*(*value)->outcome;
}

struct Publication {
  double ms;
  std::shared_ptr<const BlameState> value;
};

struct Frame {
  double began_ms, ended_ms, cpu_ms;
  std::shared_ptr<const BlameState> shown;
  bool highlighted;
};

// Records every value the blame loader publishes for the file, until the whole file is blamed
// (or the loader fails or closes, or `stop` is set).
class Watcher {
 public:
  Watcher(zorv_base::ResultReader<BlameState> reader, std::chrono::steady_clock::time_point start)
      : reader_(std::move(reader)), start_(start), thread_([this] { watch(); }) {}
  ~Watcher() {
    stop_ = true;
    thread_.join();
  }
  // What it saw, once it saw the whole file blamed (or after `limit`).
  std::vector<Publication> publications(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock_);
    done_changed_.wait_for(guard, limit, [&] { return done_; });
    return seen_;
  }

 private:
  void watch() {
    while (!stop_) {
      auto next = reader_.wait_newer(std::chrono::milliseconds(100));
      if (next.is_closed()) break;
      if (!next.is_value() || !next.value || !*next.value) continue;
      const double ms = bench::ms_since(start_);
      std::lock_guard guard(lock_);
      seen_.push_back({ms, next.value});
      const auto* result = blamed(next.value.get());
      if (!result || result->complete) break;
    }
    std::lock_guard guard(lock_);
    done_ = true;
    done_changed_.notify_all();
  }

  zorv_base::ResultReader<BlameState> reader_;
  std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  std::vector<Publication> seen_;
  bool done_ = false;
  std::condition_variable done_changed_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const char* stage_name(const zorv_git::history::BlameResult& r) {
  if (r.complete) return "whole";
  return r.lines_done == 0 ? "text" : "first-lines";
}

int run(std::span<const std::string> args) {
  auto pos = bench::positional(args);
  if (pos.size() != 2) {
    std::fprintf(stderr, "usage: zorv-bench blame-view <repo> <file> [--rev REV] [--frames N] [--warmup N] [--frames-log]\n");
    return 2;
  }
  const std::string dir = pos[0], path = pos[1];
  const int frames = std::stoi(bench::option(args, "--frames", "600"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "60"));
  auto commit = resolve(dir, bench::option(args, "--rev", "HEAD"));
  if (!commit) {
    std::fprintf(stderr, "blame-view: could not find the revision in %s\n", dir.c_str());
    return 1;
  }
  const bool highlights_expected = zorv_syntax::Language::from_path(path).has_value();

  auto kit = bench::kit_app("blame-view");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;
  frame::App& app = t.app();

  auto workers = zorv_git::RepoWorkers::start(2);
  auto repo = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, dir, {}));
  if (!t.run_until([&] { return repo.read(app).history_loaded(); }, std::chrono::seconds(120))) {
    std::fprintf(stderr, "blame-view: the history of %s did not load\n", dir.c_str());
    return 1;
  }
  auto selection = app.new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  auto main_inspection =
      selected_commit::Inspection::create(app, selected_commit::Loaders::of_repo(repo, app), selection);
  explore::Loaders loaders = explore::Loaders::of_repo(repo, app);
  zorv_base::ResultReader<BlameState> watched = loaders.blame_results;
  auto view = explore::Explore::create(
      app, explore::ExploreParts{std::move(loaders), selected_commit::Loaders::of_repo(repo, app), selection,
                                 main_inspection, std::nullopt});
  frame::headless::TestWindow w = t.open_view({1200, 900}, [&](frame::Window&, frame::App&) {
    return frame::v_flex().size_full().text_size(frame::px(13)).child(view);
  });

  // Runs what is ready without drawing, so that every frame is drawn (and timed) here.
  auto pump = [&] {
    for (;;) {
      bool busy = app.foreground_executor().fire_due_timers();
      busy |= app.foreground_executor().run_ready();
      app.flush_effects();
      if (!busy) break;
    }
  };
  auto blame = [&]() -> const explore::ExploreBlame* {
    const auto& b = view.read(app).blame();
    return b ? &*b : nullptr;
  };

  std::vector<Frame> drawn;
  const auto opened = std::chrono::steady_clock::now();
  Watcher watcher(watched, opened);
  view.update(app, [&](explore::Explore& e, explore::Explore::Cx& cx) { e.open_blame(*commit, path, std::nullopt, cx); });
  const auto deadline = opened + std::chrono::seconds(300);
  for (;;) {
    pump();
    const bool dirty = w.window().is_dirty();
    if (dirty) {
      Frame f{};
      f.began_ms = bench::ms_since(opened);
      const double cpu = bench::thread_cpu_ms();
      app.draw_windows();
      f.cpu_ms = bench::thread_cpu_ms() - cpu;
      f.ended_ms = bench::ms_since(opened);
      const explore::ExploreBlame* b = blame();
      f.shown = b ? b->result : nullptr;
      f.highlighted = b && b->highlights;
      drawn.push_back(std::move(f));
    }
    const explore::ExploreBlame* b = blame();
    if (b && b->result && *b->result && !(*b->result)->outcome) {
      std::fprintf(stderr, "blame-view: %s\n", (*b->result)->outcome.error().message().c_str());
      return 1;
    }
    const auto* last = drawn.empty() ? nullptr : blamed(drawn.back().shown.get());
    if (last && last->complete && (drawn.back().highlighted || !highlights_expected)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "blame-view: the blame was not painted whole within 300 s\n");
      return 1;
    }
    if (!dirty) t.platform().wait_for_wake(std::chrono::milliseconds(50));
  }

  const std::vector<Publication> published = watcher.publications(std::chrono::seconds(10));
  auto publication_of = [&](const BlameState* value) -> int {
    for (size_t i = 0; i < published.size(); ++i)
      if (published[i].value.get() == value) return static_cast<int>(i);
    return -1;
  };
  const auto* whole = blamed(blame()->result.get());
  std::printf("blame-view file=%s lines=%zu commits=%zu hunks=%zu highlighted=%s frames_drawn=%zu\n", path.c_str(),
              whole->text ? whole->text->line_count() : size_t(0), whole->commits.size(), whole->hunks.size(),
              highlights_expected ? "yes" : "no", drawn.size());
  for (size_t i = 0; i < published.size(); ++i) {
    const auto* result = blamed(published[i].value.get());
    if (!result) continue;
    int between = 0;
    const Frame* painted = nullptr;
    for (const Frame& f : drawn) {
      // The watcher notes a publication after its wake-up, so a frame may paint it first.
      if (publication_of(f.shown.get()) >= static_cast<int>(i)) {
        painted = &f;
        break;
      }
      if (f.began_ms >= published[i].ms) ++between;
    }
    if (painted) {
      std::printf(
          "blame-view stage=%s lines_done=%u job_ms=%.2f published_ms=%.2f painted_ms=%.2f frames_between=%d "
          "frame_ui_cpu_ms=%.3f\n",
          stage_name(*result), result->lines_done, std::chrono::duration<double, std::milli>(result->elapsed).count(),
          published[i].ms, painted->ended_ms, between, painted->cpu_ms);
    } else {
      std::printf("blame-view stage=%s lines_done=%u published_ms=%.2f painted=never\n", stage_name(*result),
                  result->lines_done, published[i].ms);
    }
  }
  if (bench::flag(args, "--frames-log"))
    for (const Frame& f : drawn) {
      const auto* r = blamed(f.shown.get());
      std::printf("blame-view frame began_ms=%.2f ended_ms=%.2f cpu_ms=%.3f stage=%s highlighted=%d\n", f.began_ms,
                  f.ended_ms, f.cpu_ms, r ? stage_name(*r) : "none", f.highlighted);
    }
  for (const Frame& f : drawn) {
    if (!f.highlighted) continue;
    std::printf("blame-view highlighted_painted_ms=%.2f frame_ui_cpu_ms=%.3f\n", f.ended_ms, f.cpu_ms);
    break;
  }
  std::fflush(stdout);

  frame::UniformListState list = blame()->list;
  const size_t lines = whole->text ? whole->text->line_count() : 0;
  const size_t page = std::max<size_t>(1, static_cast<size_t>(list.viewport_size().height / explore::kBlameRowHeight));
  for (size_t step : {size_t(1), page}) {
    std::vector<double> ms;
    size_t top = 0;
    for (int f = 0; f < warmup + frames; ++f) {
      top = (top + step) % (lines > page ? lines - page : 1);
      list.scroll_to_row(top);
      w.window().refresh();
      const double start = bench::thread_cpu_ms();
      app.draw_windows();
      if (f >= warmup) ms.push_back(bench::thread_cpu_ms() - start);
    }
    const bench::Spread s = bench::spread(ms);
    std::printf("blame-view scroll=%s rows_per_frame=%zu frames=%d frame_cpu_median_ms=%.3f frame_cpu_p95_ms=%.3f\n",
                step == 1 ? "row" : "page", step, frames, s.median, s.p95);
  }
  return 0;
}

bench::Command blame_view("blame-view", "blame-view <repo> <file> [--rev REV] [--frames N] [--warmup N] [--frames-log]", run);

}  // namespace
