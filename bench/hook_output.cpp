// zorv-bench hook-output [--megabytes N] [--runs N]: a commit from the commit box of a
// repository whose pre-commit hook writes N MB (10 by default) of coloured lines to standard
// error, against the same commit with a silent hook, in a 900 × 700 headless window with the
// kit's fonts that shows the box and its output view the whole time. The UI thread runs the
// program's loop (timers, tasks, frames) until the commit has ended. Prints per kind the median
// time from the commit to its outcome in the box, the time the hook's output added, and for the
// loud commits the slowest and the 95th-percentile turn of the loop (one turn draws one frame),
// by the clock and by the UI thread's own CPU time: on a loaded machine a turn can wait for a
// core, which the CPU time leaves out. The load average at the start is printed with them.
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
#include "settled_repo.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/commit_box/output_view.h"
#include "zorv_app/commit_box/terminal_output.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;

double thread_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// A repository with one staged change and a pre-commit hook that prints `bytes` to standard error.
bool make_repo(const std::filesystem::path& dir, size_t bytes) {
  const std::string d = dir.string();
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "a.txt") << "a\n";
  if (!sh("git init -q '" + d + "' && git -C '" + d + "' add a.txt && git -C '" + d +
          "' -c user.name=b -c user.email=b@example.com commit -q -m first"))
    return false;
  std::ofstream(dir / "a.txt", std::ios::trunc) << "b\n";
  if (!sh("git -C '" + d + "' add a.txt && git -C '" + d + "' config user.name b && git -C '" + d +
          "' config user.email b@example.com"))
    return false;
  const auto hook = dir / ".git" / "hooks" / "pre-commit";
  std::ofstream(hook) << "#!/bin/sh\n"
                      << (bytes ? "yes \"$(printf '\\033[2mpre-commit:\\033[0m checking src/module/file.cpp ... "
                                  "\\033[32mok\\033[0m')\" | head -c " + std::to_string(bytes) + " >&2\n"
                                : std::string())
                      << "exit 0\n";
  std::filesystem::permissions(hook, std::filesystem::perms::owner_all);
  return true;
}

struct Run {
  double commit_ms = -1;
  std::vector<double> turn_ms;      // the loop's turns that did something
  std::vector<double> turn_cpu_ms;  // the same turns in the UI thread's CPU time
  size_t kept_lines = 0;
};

// One commit in a fresh app, as the program's loop would run it.
std::optional<Run> commit_once(const std::filesystem::path& dir, frame::fonts::TextSystem& shaper) {
  frame::headless::TestApp t(frame::App::Options{1, zorv_ui::assets()});
  t.platform().set_text_system(&shaper);
  if (auto fonts = zorv_ui::register_fonts(t.app()); !fonts) {
    std::fprintf(stderr, "hook-output: %s\n", fonts.error().message().c_str());
    return std::nullopt;
  }
  t.app().set_global(zorv_ui::theme::Theme(false, false));
  auto workers = zorv_git::RepoWorkers::start(2);
  auto repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, dir, {}));
  auto notice = t.app().new_entity<zorv_ui::components::notice::Notice>(
      [](auto&) { return zorv_ui::components::notice::Notice(); });
  auto box = commit_box::CommitBox::create(t.app(), repo, std::nullopt, {}, notice);
  frame::WeakEntity<commit_box::CommitBox> weak = box.downgrade();
  frame::headless::TestWindow w = t.open_view({900, 700}, [&](frame::Window& window, frame::App& app) {
    return frame::v_flex()
        .size_full()
        .text_size(frame::px(13))
        .child(commit_box::output_view(weak, box.read(app).output_scroll(), window, app))
        .child(box);
  });
  if (!bench::settle(t, repo)) {
    std::fprintf(stderr, "hook-output: the repository did not settle\n");
    return std::nullopt;
  }
  box.update(t.app(), [&](commit_box::CommitBox& b, commit_box::CommitBox::Cx& cx) {
    b.summary().update(cx, [](auto& field, auto& fcx) { field.set_text("Bench", fcx); });
  });
  t.run_until_parked();

  Run run;
  const auto started = std::chrono::steady_clock::now();
  box.update(t.app(), [&](commit_box::CommitBox& b, commit_box::CommitBox::Cx& cx) { b.commit(w.window(), cx); });
  const auto deadline = started + std::chrono::minutes(5);
  while (box.read(t.app()).busy()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "hook-output: the commit did not end\n");
      return std::nullopt;
    }
    const auto turn = std::chrono::steady_clock::now();
    const double turn_cpu = thread_cpu_ms();
    if (t.app().run_once()) {
      run.turn_ms.push_back(bench::ms_since(turn));
      run.turn_cpu_ms.push_back(thread_cpu_ms() - turn_cpu);
    } else
      t.platform().wait_for_wake(std::chrono::milliseconds(5));
  }
  run.commit_ms = bench::ms_since(started);
  const auto& output = box.read(t.app()).last_output();
  if (output && output->failed) {
    std::fprintf(stderr, "hook-output: the commit failed: %s\n", output->text->substr(0, 200).c_str());
    return std::nullopt;
  }
  if (output) run.kept_lines = commit_box::terminal_output::parse(*output->text).size();
  return run;
}

int run(std::span<const std::string> args) {
  const size_t megabytes = std::stoul(bench::option(args, "--megabytes", "10"));
  const int runs = std::stoi(bench::option(args, "--runs", "3"));
  auto shaper = frame::fonts::TextSystem::create(frame::fonts::TextSystem::Options{.system_fonts = false});
  if (!shaper) {
    std::fprintf(stderr, "hook-output: %s\n", shaper.error().message().c_str());
    return 1;
  }
  const auto root = std::filesystem::temp_directory_path() / ("zorv-bench-hook-output-" + std::to_string(getpid()));
  double load = 0;
  if (::getloadavg(&load, 1) != 1) load = -1;
  std::vector<double> quiet_ms, loud_ms, turns, turns_cpu;
  double slowest = 0, slowest_cpu = 0;
  size_t kept = 0;
  int made = 0;
  for (int i = 0; i < runs; ++i) {
    for (bool loud : {false, true}) {
      const auto dir = root / std::to_string(made++);
      if (!make_repo(dir, loud ? megabytes << 20 : 0)) {
        std::fprintf(stderr, "hook-output: could not make the repository\n");
        return 1;
      }
      std::optional<Run> one = commit_once(dir, **shaper);
      std::filesystem::remove_all(dir);
      if (!one) return 1;
      (loud ? loud_ms : quiet_ms).push_back(one->commit_ms);
      if (!loud) continue;
      for (double ms : one->turn_ms) slowest = std::max(slowest, ms);
      for (double ms : one->turn_cpu_ms) slowest_cpu = std::max(slowest_cpu, ms);
      turns.insert(turns.end(), one->turn_ms.begin(), one->turn_ms.end());
      turns_cpu.insert(turns_cpu.end(), one->turn_cpu_ms.begin(), one->turn_cpu_ms.end());
      kept = one->kept_lines;
    }
  }
  std::filesystem::remove_all(root);
  const double quiet = bench::median(quiet_ms), loud = bench::median(loud_ms);
  const bench::Spread spread = bench::spread(turns), spread_cpu = bench::spread(turns_cpu);
  std::printf(
      "hook-output megabytes=%zu runs=%d load=%.1f quiet_commit_ms=%.1f loud_commit_ms=%.1f added_ms=%.1f turns=%zu "
      "turn_median_ms=%.2f turn_p95_ms=%.2f turn_max_ms=%.2f turn_cpu_p95_ms=%.2f turn_cpu_max_ms=%.2f "
      "kept_lines=%zu\n",
      megabytes, runs, load, quiet, loud, loud - quiet, turns.size(), spread.median, spread.p95, slowest,
      spread_cpu.p95, slowest_cpu, kept);
  return 0;
}

bench::Command hook_output("hook-output", "hook-output [--megabytes N] [--runs N]", run);

}  // namespace
