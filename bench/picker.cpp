// zorv-bench picker [--repos N] [--frames N] [--warmup N]: the repository picker open over a
// profile of N repositories (5,000 by default) in a 1280 × 800 headless window with the kit's
// fonts. Each keystroke types or deletes one letter of a query, so that the rows are rebuilt,
// filtered and ranked, and the frame after it is drawn; it prints the UI thread's processor
// time per keystroke (rebuild and frame), median and 95th percentile.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/picker/repo_picker.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace frame;
using zorv_app::repo_picker::RepoPicker;

int run(std::span<const std::string> args) {
  const size_t repos = std::stoul(bench::option(args, "--repos", "5000"));
  const int frames = std::stoi(bench::option(args, "--frames", "400"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "40"));
  auto kit = bench::kit_app("picker");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;
  auto workers = zorv_git::RepoWorkers::channel().first;
  zorv_app::commands::Keymap::install(zorv_app::commands::KeymapLoad{}, workers, t.app());

  // One profile; folders in a few dozen groups, as a code folder holds them.
  auto snapshot = std::make_shared<zorv_app::profiles::Snapshot>();
  zorv_store::profile::Profile profile;
  profile.id = "personal";
  profile.name = "Personal";
  for (size_t i = 0; i < repos; ++i) {
    profile.repos.push_back(fmt::format("/home/user/src/group-{}/project-{}-{}", i % 40, i, i % 7 ? "service" : "app"));
  }
  snapshot->profiles = {std::make_shared<zorv_store::profile::Profile>(profile)};
  snapshot->ui.active_profile = "personal";
  auto profiles = zorv_app::profiles::Profiles::create(std::nullopt, workers, std::nullopt, t.app());
  profiles.update(t.app(), [&](zorv_app::profiles::Profiles& p, auto& cx) { p.apply_snapshot(snapshot, cx); });
  auto picker = t.app().new_entity<RepoPicker>([&](RepoPicker::Cx& cx) { return RepoPicker(profiles, cx); });
  headless::TestWindow w = t.open_view({1280, 800}, [&](Window&, App&) {
    return v_flex().size_full().relative().text_size(px(13)).child(picker);
  });
  picker.update(t.app(), [&](RepoPicker& p, RepoPicker::Cx& cx) { p.open({}, w.window(), cx); });
  t.run_until_parked();
  w.draw();
  if (picker.read(t.app()).rows().size() != repos) {
    std::fprintf(stderr, "picker: %zu rows listed, not %zu\n", picker.read(t.app()).rows().size(), repos);
    return 1;
  }

  // Typed letter by letter, then deleted again: every keystroke changes the text.
  const std::string query = "proj42serv";
  std::vector<std::string> texts;
  for (size_t n = 1; n <= query.size(); ++n) texts.push_back(query.substr(0, n));
  for (size_t n = query.size() - 1; n > 0; --n) texts.push_back(query.substr(0, n));
  texts.push_back("");

  std::vector<double> rebuild_ms, frame_ms, total_ms;
  size_t shown_min = repos;
  for (int f = 0; f < warmup + frames; ++f) {
    const std::string& text = texts[static_cast<size_t>(f) % texts.size()];
    const double start = bench::thread_cpu_ms();
    picker.read(t.app()).filter().update(t.app(), [&](auto& field, auto& fcx) { field.set_text(text, fcx); });
    t.run_until_parked();
    const double rebuilt = bench::thread_cpu_ms();
    w.window().refresh();
    t.app().draw_windows();
    const double drawn = bench::thread_cpu_ms();
    shown_min = std::min(shown_min, picker.read(t.app()).rows().size());
    if (f >= warmup) {
      rebuild_ms.push_back(rebuilt - start);
      frame_ms.push_back(drawn - rebuilt);
      total_ms.push_back(drawn - start);
    }
  }
  if (shown_min == 0 || shown_min == repos) {
    std::fprintf(stderr, "picker: the filter did not narrow the list (%zu rows at the fewest)\n", shown_min);
    return 1;
  }
  bench::Spread rebuild = bench::spread(rebuild_ms), frame = bench::spread(frame_ms), total = bench::spread(total_ms);
  std::printf(
      "picker repos=%zu keystrokes=%d fewest_rows=%zu rebuild_cpu_ms=%.4f rebuild_p95_cpu_ms=%.4f frame_cpu_ms=%.4f "
      "frame_p95_cpu_ms=%.4f keystroke_cpu_ms=%.4f keystroke_p95_cpu_ms=%.4f\n",
      repos, frames, shown_min, rebuild.median, rebuild.p95, frame.median, frame.p95, total.median, total.p95);
  return 0;
}

bench::Command picker_bench("picker", "picker [--repos N] [--frames N] [--warmup N]", run);

}  // namespace
