// zorv-bench settings [--pause-ms N] [--frames N] [--warmup N]: the Settings page in a 1200 × 800 headless main
// window with the kit's fonts and the default key bindings, without a store or repository.
// Prints:
//   open:       from the Ctrl+, keystroke to the end of the first frame that painted the page
//               (its panes made, so both built-in documents parsed), wall and UI-thread time;
//   appearance: from choosing the Appearance pane, N ms after the page opened (300 by default,
//               as a click on it would come), to the end of its first frame, which shows the
//               code sample highlighted, wall and UI-thread time;
//   notices:    the About pane's reader on the third-party notices, a page scrolled per frame:
//               the median and 95th percentile of the UI thread's time per frame.
// The sample is highlighted once per process: run the command several times for the open and
// appearance figures.
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/frame.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/settings/page.h"
#include "zorv_app/shell/shell.h"
#include "zorv_app/startup/app_menu.h"
#include "zorv_app/startup/launch.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/theme/theme.h"

namespace {

using namespace zorv_app;

constexpr frame::Size<float> kWindow{1200, 800};

// Draws frames until `done` holds after one (at most `limit`); whether it did.
bool draw_until(frame::headless::TestApp& t, frame::headless::TestWindow& w, const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    t.run_until_parked();
    w.draw();
    if (done()) return true;
    t.platform().wait_for_wake(std::chrono::milliseconds(5));
  }
  return false;
}

int run(std::span<const std::string> args) {
  const int frames = std::stoi(bench::option(args, "--frames", "300"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "30"));
  const auto pause = std::chrono::milliseconds(std::stoi(bench::option(args, "--pause-ms", "300")));

  auto kit = bench::kit_app("settings");
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;
  auto workers = zorv_git::RepoWorkers::start(2);
  commands::Keymap::install(commands::KeymapLoad{*commands::KeymapFile::parse(""), std::nullopt, std::nullopt},
                            zorv_git::RepoWorkers::channel().first, t.app());
  startup::install_menus(t.app());
  startup::register_app_actions(t.app());
  auto profiles = profiles::Profiles::create(std::nullopt, workers, std::nullopt, t.app());
  settings::Models::install(profiles, t.app());
  frame::Entity<shell::Shell> shell;
  frame::headless::TestWindow w = t.open_window(kWindow, [&](frame::Window& win, frame::App& a) {
    shell = a.new_entity<shell::Shell>(
        [&](shell::Shell::Cx& cx) { return shell::Shell(cx, win, profiles, std::nullopt, command_line::Args{}); });
    return shell;
  });
  t.run_until_parked();
  w.draw();
  w.draw();

  auto page = [&]() -> const settings::SettingsPage* {
    const auto& p = shell.read(t.app()).settings_page();
    return p ? &p->read(t.app()) : nullptr;
  };
  // Times from `act` to the end of the first frame after which `painted` holds.
  auto timed = [&](const char* name, const std::function<void()>& act, const std::function<bool()>& painted) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = bench::thread_cpu_ms();
    act();
    const bool ok = draw_until(t, w, painted);
    const double wall_ms = bench::ms_since(start), cpu_ms = bench::thread_cpu_ms() - cpu;
    if (!ok) {
      std::fprintf(stderr, "settings: %s: nothing painted\n", name);
      return false;
    }
    std::printf("settings step=%s wall_ms=%.2f ui_cpu_ms=%.2f\n", name, wall_ms, cpu_ms);
    std::fflush(stdout);
    return true;
  };

  if (!timed(
          "open", [&] { w.keystrokes("ctrl-,"); },
          [&] { return page() && w.bounds_of(frame::ElementId("settings-general")).has_value(); }))
    return 1;
  if (!timed(
          "appearance",
          [&] {
            shell.read(t.app()).settings_page()->update(t.app(), [&](settings::SettingsPage& p, auto& cx) {
              p.show_pane(settings::SettingsPane::Appearance, w.window(), cx);
            });
          },
          [&] { return w.bounds_of(frame::ElementId("appearance-pane")).has_value(); }))
    return 1;

  auto about = page()->about();
  shell.read(t.app()).settings_page()->update(t.app(), [&](settings::SettingsPage& p, auto& cx) {
    p.show_pane(settings::SettingsPane::About, w.window(), cx);
  });
  about.update(t.app(), [](settings::AboutPane& a, auto& cx) { a.show_document(1, cx); });
  if (!draw_until(t, w, [&] { return w.bounds_of(frame::ElementId("about-pane")).has_value(); })) {
    std::fprintf(stderr, "settings: the About pane did not paint\n");
    return 1;
  }
  const auto& notices = about.read(t.app()).document(1);
  size_t bytes = 0;
  for (const auto& line : notices.lines) bytes += line.text.size() + 1;
  auto list = notices.list;
  const size_t page_rows = std::max<size_t>(1, list.visible_rows().end - list.visible_rows().start);
  const size_t lines = notices.lines.size();
  std::vector<double> ms;
  size_t row = 0;
  for (int f = 0; f < warmup + frames; ++f) {
    row = (row + page_rows) % std::max<size_t>(1, lines - page_rows);
    list.scroll_to_row(row);
    w.window().refresh();
    const double start = bench::thread_cpu_ms();
    t.app().draw_windows();
    if (f >= warmup) ms.push_back(bench::thread_cpu_ms() - start);
  }
  if (list.first_visible_row() != row) {
    std::fprintf(stderr, "settings: the reader did not scroll (row %zu, asked for %zu)\n", list.first_visible_row(),
                 row);
    return 1;
  }
  const bench::Spread s = bench::spread(ms);
  std::printf(
      "settings step=notices lines=%zu bytes=%zu rows_per_frame=%zu frames=%d ui_cpu_median_ms=%.3f "
      "ui_cpu_p95_ms=%.3f\n",
      lines, bytes, page_rows, frames, s.median, s.p95);
  return 0;
}

bench::Command settings_command("settings", "settings [--pause-ms N] [--frames N] [--warmup N]", run);

}  // namespace
