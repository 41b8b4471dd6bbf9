// zorv-bench command-log [--frames N] [--warmup N]: the command log panel over a full log of
// 1,000 records in a 1280 × 300 headless window with the kit's fonts, one record selected
// with 200 lines of standard error unfolded under it, and a new record logged before each
// frame. Per frame it times the panel taking the new list (rebuild_rows) and the frame drawn
// after it, and prints their median and 95th percentile.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_app/command_log/command_log_panel.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace frame;
using zorv_app::command_log::CommandLogPanel;
using zorv_git::operation::CommandFinished;
using zorv_git::operation::CommandLog;

void log_one(CommandLog& log, uint64_t n, std::string stderr_text = {}) {
  uint64_t id = log.begin("git", {"status", "--porcelain=v2", "-z", std::to_string(n)}, "/home/user/src/project",
                          n % 3 == 0);
  log.finish(id, CommandFinished{std::move(stderr_text), "", 0, std::chrono::milliseconds(n % 2000)});
}

int run(std::span<const std::string> args) {
  const int frames = std::stoi(bench::option(args, "--frames", "500"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "50"));
  auto kit = bench::kit_app("command-log");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;

  auto log = CommandLog::create(1000);
  for (uint64_t n = 0; n < 999; ++n) log_one(*log, n);
  std::string stderr_text;
  for (int line = 0; line < 200; ++line) stderr_text += "remote: Counting objects: " + std::to_string(line) + "%\n";
  log_one(*log, 999, stderr_text);
  const uint64_t selected = log->records().back()->id;

  auto panel = t.app().new_entity<CommandLogPanel>(
      [&](CommandLogPanel::Cx&) { return CommandLogPanel(log, zorv_git::RepoWorkers::channel().first); });
  headless::TestWindow w = t.open_view({1280, 300}, [&](Window&, App&) {
    return v_flex().size_full().text_size(px(13)).child(panel);
  });
  panel.update(t.app(), [&](CommandLogPanel& p, CommandLogPanel::Cx& cx) {
    p.toggle(cx);
    p.take_records(std::make_shared<const zorv_git::operation::CommandRecords>(log->records()), cx);
    p.select(selected, cx);
  });
  w.draw();

  std::vector<double> rebuild_ms, frame_ms, total_ms;
  for (int f = 0; f < warmup + frames; ++f) {
    log_one(*log, 1000 + static_cast<uint64_t>(f));
    auto list = std::make_shared<const zorv_git::operation::CommandRecords>(log->records());
    auto start = std::chrono::steady_clock::now();
    panel.update(t.app(), [&](CommandLogPanel& p, CommandLogPanel::Cx& cx) { p.take_records(list, cx); });
    double rebuilt = bench::ms_since(start);
    auto drawn = std::chrono::steady_clock::now();
    w.window().refresh();
    t.app().draw_windows();
    double frame = bench::ms_since(drawn);
    if (f >= warmup) {
      rebuild_ms.push_back(rebuilt);
      frame_ms.push_back(frame);
      total_ms.push_back(rebuilt + frame);
    }
  }
  if (panel.read(t.app()).selected() != selected) {
    std::fprintf(stderr, "command-log: the selected record was lost\n");
    return 1;
  }
  bench::Spread rebuild = bench::spread(rebuild_ms), frame = bench::spread(frame_ms), total = bench::spread(total_ms);
  std::printf(
      "command-log records=1000 frames=%d rebuild_ms=%.4f rebuild_p95_ms=%.4f frame_ms=%.4f frame_p95_ms=%.4f "
      "total_ms=%.4f total_p95_ms=%.4f\n",
      frames, rebuild.median, rebuild.p95, frame.median, frame.p95, total.median, total.p95);
  return 0;
}

bench::Command command_log("command-log", "command-log [--frames N] [--warmup N]", run);

}  // namespace
