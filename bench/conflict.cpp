// zorv-bench conflict [--lines N] [--hunks N] [--frames N]: the conflict view in a 1200 × 900
// headless window with the kit's fonts, over a repository stopped in a merge whose N-line
// Python file (20,000 lines by default) conflicts in 500 places, once the repository settled
// (bench::settle). Prints:
//   loaded_ms:      from refresh(path) until the view holds the loaded file;
//   first_frame_ms: from refresh(path) to the end of the first frame that painted the panes,
//                   and the UI thread's processor time in that span;
//   toggle_line:    the median and 95th percentile, over the frames, of the UI thread's
//                   processor time from a line's toggle (both row caches rebuilt) to the end of
//                   the next painted frame.
#include <time.h>
#include <unistd.h>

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
#include "zorv_app/conflicts/conflict_pane.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;

// Python source; with a side, the first line of each of `hunks` evenly spread runs says it.
std::string source(size_t lines, size_t hunks, const char* side) {
  const size_t every = hunks ? lines / hunks : 0;
  std::string out;
  out.reserve(lines * 48);
  for (size_t i = 0; i < lines; ++i) {
    if (side && every && i % every == every / 2)
      out += "    total += weigh(item_" + std::to_string(i) + ", side='" + side + "')\n";
    else if (i % 40 == 0)
      out += "def step_" + std::to_string(i) + "(items):\n";
    else
      out += "    value_" + std::to_string(i) + " = compute(" + std::to_string(i) + ", 'item')\n";
  }
  return out;
}

int run(std::span<const std::string> args) {
  const size_t lines = std::stoul(bench::option(args, "--lines", "20000"));
  const size_t hunks = std::stoul(bench::option(args, "--hunks", "500"));
  const int frames = std::stoi(bench::option(args, "--frames", "200"));

  const auto dir = bench::scratch_folder("conflict");
  const std::string d = dir.string();
  const std::string git = "git -C '" + d + "' -c user.name=b -c user.email=b@example.com ";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "big.py") << source(lines, 0, nullptr);
  bool made = bench::sh("git init -q -b main '" + d + "'") && bench::sh(git + "add big.py") &&
              bench::sh(git + "commit -q -m base") && bench::sh(git + "checkout -q -b theirs");
  std::ofstream(dir / "big.py", std::ios::trunc) << source(lines, hunks, "theirs");
  made = made && bench::sh(git + "commit -q -am theirs") && bench::sh(git + "checkout -q main");
  std::ofstream(dir / "big.py", std::ios::trunc) << source(lines, hunks, "ours");
  made = made && bench::sh(git + "commit -q -am ours");
  if (!made || bench::sh(git + "merge -q theirs >/dev/null 2>&1")) {
    std::fprintf(stderr, "conflict: could not make the conflicted repository\n");
    return 1;
  }

  auto kit = bench::kit_app("conflict");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;

  auto workers = zorv_git::RepoWorkers::start(2);
  auto repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, dir, {}));
  auto notice = t.app().new_entity<zorv_ui::components::notice::Notice>(
      [](auto&) { return zorv_ui::components::notice::Notice(); });
  auto selection = t.app().new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
  auto actions = conflicts::ConflictActions::create(t.app(), repo, selection, notice);
  auto pane = conflicts::ConflictPane::create(t.app(), actions);
  frame::headless::TestWindow w = t.open_view({1200, 900}, [&](frame::Window&, frame::App&) {
    return frame::v_flex().size_full().text_size(frame::px(13)).child(pane);
  });
  if (!bench::settle(t, repo)) {
    std::fprintf(stderr, "conflict: the repository did not settle\n");
    return 1;
  }

  const auto opened = std::chrono::steady_clock::now();
  const double cpu_before = bench::thread_cpu_ms();
  actions.update(t.app(), [&](conflicts::ConflictActions& c, auto& cx) { c.refresh("big.py", cx); });
  const auto deadline = opened + std::chrono::seconds(60);
  bool painted = false;
  double loaded = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    t.run_until_parked();
    if (loaded < 0 && actions.read(t.app()).open() && actions.read(t.app()).open()->has_text())
      loaded = bench::ms_since(opened);
    if (w.bounds_of("conflict-panes")) {
      painted = true;
      break;
    }
    t.platform().wait_for_wake(std::chrono::milliseconds(100));
  }
  const double first_frame = bench::ms_since(opened);
  const double first_frame_cpu = bench::thread_cpu_ms() - cpu_before;
  const auto& open = actions.read(t.app()).open();
  if (!painted || !open || !open->has_text()) {
    std::fprintf(stderr, "conflict: the conflict did not load\n");
    return 1;
  }
  std::printf(
      "conflict lines=%zu hunks=%zu side_rows=%zu output_rows=%zu loaded_ms=%.2f first_frame_ms=%.2f "
      "first_frame_ui_cpu_ms=%.2f\n",
      lines, open->hunk_count(), open->side_rows.size(), open->output_rows.size(), loaded, first_frame,
      first_frame_cpu);

  std::vector<double> toggles;
  const size_t count = open->hunk_count();
  for (int f = 0; f < frames; ++f) {
    const size_t hunk = static_cast<size_t>(f) % count;
    const double start = bench::thread_cpu_ms();
    actions.update(t.app(), [&](conflicts::ConflictActions& c, auto& cx) {
      c.toggle_line(hunk, conflicts::Side::Ours, 0, cx);
    });
    t.app().draw_windows();
    toggles.push_back(bench::thread_cpu_ms() - start);
  }
  const bench::Spread s = bench::spread(toggles);
  std::printf("conflict step=toggle_line frames=%d ui_cpu_median_ms=%.3f ui_cpu_p95_ms=%.3f\n", frames, s.median, s.p95);
  std::fflush(stdout);
  // The colouring job reads tables that go away when the process exits: it ends first.
  t.run_until([&] { return actions.read(t.app()).open()->highlights != nullptr; }, std::chrono::seconds(120));
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}

bench::Command conflict("conflict", "conflict [--lines N] [--hunks N] [--frames N]", run);

}  // namespace
