// zorv-bench working-diff [--lines N] [--hunks N] [--frames N]: the working diff pane in a
// 1200 × 900 headless window with the kit's fonts, over a repository whose N-line Python file
// (20,000 lines by default) has 200 hunks of 10 changed lines each in the work tree, once the
// repository settled (bench::settle). Prints:
//   diff_loaded_ms:        from open_file until the diff job's result is taken;
//   first_rows_ms:         from open_file to the end of the first frame that painted rows, the
//                          UI thread's processor time in that span, and in the turn that took
//                          the result and painted that frame (the highlight jobs run on the
//                          workers meanwhile);
//   highlighted_ms:        from open_file until both sides' highlights are in;
//   per step (press, a shift-press over 5,000 rows, a drag step), near the top and near the end
//   of the file: the median and 95th percentile of the UI thread's processor time from the
//   input to the end of the next painted frame.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "settled_repo.h"
#include "zorv_app/changes/staging_actions.h"
#include "zorv_app/changes/working_diff_pane.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;
using zorv_git::diff::TextDiff;
using zorv_git::diff::text::DiffRowKind;

// Python source; with `hunks`, that many runs of 10 lines spread evenly are rewritten.
std::string source(size_t lines, size_t hunks) {
  const size_t every = hunks ? lines / hunks : 0;
  std::string out;
  out.reserve(lines * 48);
  for (size_t i = 0; i < lines; ++i) {
    const bool changed = every && i % every >= every / 2 && i % every < every / 2 + 10;
    if (changed)
      out += "    total += weigh(item_" + std::to_string(i) + ", factor=2)  # changed\n";
    else if (i % 40 == 0)
      out += "def step_" + std::to_string(i) + "(items):\n";
    else
      out += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ", 'item')\n";
  }
  return out;
}

int run(std::span<const std::string> args) {
  const size_t lines = std::stoul(bench::option(args, "--lines", "20000"));
  const size_t hunks = std::stoul(bench::option(args, "--hunks", "200"));
  const int frames = std::stoi(bench::option(args, "--frames", "200"));

  const auto dir = bench::scratch_folder("working-diff");
  const std::string d = dir.string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "big.py") << source(lines, 0);
  if (!bench::sh("git init -q '" + d + "' && git -C '" + d + "' add big.py && git -C '" + d +
                 "' -c user.name=b -c user.email=b@example.com commit -q -m bench")) {
    std::fprintf(stderr, "working-diff: could not make the repository\n");
    return 1;
  }
  std::ofstream(dir / "big.py", std::ios::trunc) << source(lines, hunks);

  auto kit = bench::kit_app("working-diff");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;

  auto workers = zorv_git::RepoWorkers::start(2);
  auto repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, dir, {}));
  auto notice = t.app().new_entity<zorv_ui::components::notice::Notice>(
      [](auto&) { return zorv_ui::components::notice::Notice(); });
  auto actions = changes::StagingActions::create(t.app(), repo, std::nullopt, notice);
  auto pane = changes::WorkingDiffPane::create(t.app(), actions);
  frame::headless::TestWindow w = t.open_view({1200, 900}, [&](frame::Window&, frame::App&) {
    return frame::v_flex().size_full().text_size(frame::px(13)).child(pane);
  });
  if (!bench::settle(t, repo)) {
    std::fprintf(stderr, "working-diff: the repository did not settle\n");
    return 1;
  }

  const auto opened = std::chrono::steady_clock::now();
  const double cpu_before = bench::thread_cpu_ms();
  actions.update(t.app(), [&](changes::StagingActions& s, auto& cx) {
    s.open_file({"big.py", false, zorv_git::status::StatusKind::Modified, std::nullopt}, cx);
  });
  auto shown = [&] { return actions.read(t.app()).diff().open(); };
  // Each turn runs the ready tasks and draws; the turn that first paints rows is the frame.
  double loaded_ms = -1, frame_cpu = -1;
  const auto deadline = opened + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    const double turn_start = bench::thread_cpu_ms();
    t.run_until_parked();
    if (loaded_ms < 0 && shown() && shown()->loaded()) loaded_ms = bench::ms_since(opened);
    if (w.bounds_of("working-diff-rows")) {
      frame_cpu = bench::thread_cpu_ms() - turn_start;
      break;
    }
    t.platform().wait_for_wake(std::chrono::milliseconds(100));
  }
  const double first_rows = bench::ms_since(opened);
  const double first_rows_cpu = bench::thread_cpu_ms() - cpu_before;
  const auto* loaded = shown() ? shown()->loaded() : nullptr;
  const TextDiff* text = loaded ? loaded->diff.as<TextDiff>() : nullptr;
  if (!text) {
    std::fprintf(stderr, "working-diff: the diff did not load\n");
    return 1;
  }
  t.run_until([&] { return pane.read(t.app()).old_highlights() && pane.read(t.app()).new_highlights(); },
              std::chrono::seconds(120));
  const double highlighted = bench::ms_since(opened);
  std::printf(
      "working-diff lines=%zu rows=%zu hunks=%zu diff_loaded_ms=%.2f first_rows_ms=%.2f first_rows_ui_cpu_ms=%.2f "
      "first_frame_ui_cpu_ms=%.2f highlighted_ms=%.1f\n",
      lines, text->rows.size(), text->hunks.size(), loaded_ms, first_rows, first_rows_cpu, frame_cpu, highlighted);

  std::vector<uint32_t> pickable;
  for (uint32_t r = 0; r < text->rows.size(); ++r)
    if (text->rows[r].kind == DiffRowKind::Added || text->rows[r].kind == DiffRowKind::Removed) pickable.push_back(r);
  auto list = pane.read(t.app()).list();
  // One step: the input through the staging actions, then the next frame, on the UI thread's clock.
  auto step = [&](auto input) {
    const double start = bench::thread_cpu_ms();
    actions.update(t.app(), [&](changes::StagingActions& s, auto& cx) { input(s, cx); });
    t.app().draw_windows();
    return bench::thread_cpu_ms() - start;
  };
  for (const char* where : {"top", "end"}) {
    const bool end = std::string_view(where) == "end";
    const size_t at = end ? pickable.size() - 1 - std::min<size_t>(pickable.size() - 1, 600) : 0;
    list.scroll_to_row(pickable[at]);
    w.window().refresh();
    t.app().draw_windows();
    std::vector<double> press, shift, drag;
    for (int f = 0; f < frames; ++f) {
      const uint32_t row = pickable[at + static_cast<size_t>(f) % 40];
      press.push_back(step([&](auto& s, auto& cx) { s.press_row(row, false, cx); }));
      // The farthest pickable row at most 5,000 rows away.
      const uint32_t far = *std::prev(std::upper_bound(pickable.begin(), pickable.end(), row + 5000));
      shift.push_back(step([&](auto& s, auto& cx) { s.press_row(far, true, cx); }));
      drag.push_back(step([&](auto& s, auto& cx) { s.drag_to_row(row + 1, cx); }));
    }
    for (auto [name, values] : {std::pair{"press", &press}, std::pair{"shift_press_5000", &shift}, std::pair{"drag_step", &drag}}) {
      const bench::Spread s = bench::spread(*values);
      std::printf("working-diff at=%s step=%s frames=%d ui_cpu_median_ms=%.3f ui_cpu_p95_ms=%.3f\n", where, name, frames,
                  s.median, s.p95);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

bench::Command working_diff("working-diff", "working-diff [--lines N] [--hunks N] [--frames N]", run);

}  // namespace
