// zorv-bench main-window <repo> [--runs N] [--keys N] [--warmup N]: the whole main window (the
// shell with its sidebar, graph pane and inspector) over the repository at <repo>, in a
// headless 1440 × 900 window with the kit's fonts and key bindings, as the program opens it.
// Each of N runs opens a new window and times
//   first_rows_ms  from the window's opening to the end of the first frame with graph rows;
// and, in the first run, --keys presses of "down" in the graph after --warmup others:
//   key_ms         the key press handled and its frame drawn (the processor time of this
//                  thread beside it, key_cpu_ms);
//   settled_ms     until the inspector shows the newly selected commit, frames included (its
//                  pause after a selection passes on the app's clock, without waiting);
// It prints each run, then the median and the 99th percentile of each. Build repositories
// of many refs with tests/fixtures/many-refs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_app/shell/shell.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;
using Clock = std::chrono::steady_clock;

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1)))];
}

struct Figures {
  std::vector<double> first_rows, key, key_cpu, settled;
};

// The commit the graph has selected, if any.
std::optional<zorv_git::Oid> selected_commit(const shell::RepoViews& views, frame::App& app) {
  const auto* c = std::get_if<graph::SelectedCommit>(&views.selection.read(app).value());
  if (!c) return std::nullopt;
  return c->id;
}

bool one_run(const std::string& path, bool with_keys, int keys, int warmup, Figures& out) {
  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  if (!shaper) {
    std::fprintf(stderr, "main-window: %s\n", shaper.error().message().c_str());
    return false;
  }
  frame::App::Options options;
  options.assets = zorv_ui::assets();
  frame::headless::TestApp t(options);
  t.platform().set_text_system(shaper->get());
  if (auto fonts = zorv_ui::register_fonts(t.app()); !fonts) {
    std::fprintf(stderr, "main-window: %s\n", fonts.error().message().c_str());
    return false;
  }
  frame::App& app = t.app();
  app.set_global(zorv_ui::theme::Theme(false, false));
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(zorv_git::worker_thread_count());
  commands::Keymap::install(commands::KeymapLoad{}, workers, app);

  std::optional<frame::Entity<profiles::Profiles>> profiles;
  std::optional<frame::Entity<shell::Shell>> shell;
  const auto opened = Clock::now();
  frame::headless::TestWindow w = t.open_window({1440, 900}, [&](frame::Window& window, frame::App& a) {
    profiles = a.new_entity<profiles::Profiles>(
        [&](profiles::Profiles::Cx& cx) { return profiles::Profiles(std::nullopt, workers, path, cx); });
    return *(shell = a.new_entity<shell::Shell>(
                 [&](shell::Shell::Cx& cx) { return shell::Shell(cx, window, *profiles, std::nullopt, {}); }));
  });
  auto views = [&] { return shell->read(app).shown(); };
  // Frames come as the program's would: whenever something asked for one.
  const bool rows = t.run_until(
      [&] {
        const auto* v = views();
        return v && v->repo.read(app).history_loaded() && w.bounds_of(frame::ElementId("commit", 0)).has_value();
      },
      std::chrono::minutes(10));
  const double first_rows = bench::ms_since(opened);
  if (!rows) {
    std::fprintf(stderr, "main-window: no graph rows were drawn\n");
    return false;
  }
  out.first_rows.push_back(first_rows);
  std::printf("main-window run first_rows_ms=%.1f\n", first_rows);
  std::fflush(stdout);
  if (!with_keys) return true;

  // The reads the window starts settle first; the keys go to the graph, which has the focus.
  t.run_until([] { return false; }, std::chrono::seconds(3));
  auto inspector_shows = [&](const zorv_git::Oid& id) {
    const auto& inspection = views()->inspection.read(app);
    return inspection.subject() && inspection.subject()->id == id && inspection.final_changes() != nullptr;
  };
  for (int k = 0; k < warmup + keys; ++k) {
    const auto started = Clock::now();
    const double cpu = bench::thread_cpu_ms();
    w.keystrokes("down");
    t.run_until_parked();
    w.draw();
    const double key_ms = bench::ms_since(started);
    const double key_cpu = bench::thread_cpu_ms() - cpu;
    auto id = selected_commit(*views(), app);
    if (!id) {
      std::fprintf(stderr, "main-window: the key selected no commit\n");
      return false;
    }
    // The inspector's pause after a selection passes on the clock at once, not in real time.
    t.advance_clock(selected_commit::kPause);
    if (!t.run_until([&] { return inspector_shows(*id); }, std::chrono::seconds(60))) {
      std::fprintf(stderr, "main-window: the inspector did not show the commit\n");
      return false;
    }
    t.run_until_parked();
    const double settled = bench::ms_since(started);
    if (k < warmup) continue;
    out.key.push_back(key_ms);
    out.key_cpu.push_back(key_cpu);
    out.settled.push_back(settled);
  }
  return true;
}

int run(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench main-window <repo> [--runs N] [--keys N] [--warmup N]\n");
    return 2;
  }
  const int runs = std::stoi(bench::option(args, "--runs", "3"));
  const int keys = std::stoi(bench::option(args, "--keys", "20"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "2"));
  Figures f;
  for (int r = 0; r < runs; ++r)
    if (!one_run(paths[0], r == 0 && keys > 0, keys, warmup, f)) return 1;
  std::printf(
      "main-window runs=%d keys=%zu first_rows_ms=%.1f first_rows_p99_ms=%.1f key_ms=%.2f key_p99_ms=%.2f "
      "key_cpu_ms=%.2f key_cpu_p99_ms=%.2f settled_ms=%.2f settled_p99_ms=%.2f\n",
      runs, f.key.size(), quantile(f.first_rows, 0.5), quantile(f.first_rows, 0.99), quantile(f.key, 0.5),
      quantile(f.key, 0.99), quantile(f.key_cpu, 0.5), quantile(f.key_cpu, 0.99), quantile(f.settled, 0.5),
      quantile(f.settled, 0.99));
  return 0;
}

bench::Command main_window("main-window", "main-window <repo> [--runs N] [--keys N] [--warmup N]", run);

}  // namespace
