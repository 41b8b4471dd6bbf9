// zorv-bench sidebar-refs [--frames N] [--warmup N] [--reads N] [--keep DIR]: the sidebar over a
// repository of 10,000 branches in 100 folders and 5,000 tags (made with `git update-ref
// --stdin` in a temporary folder, or in DIR, kept), in a 260 × 900 headless window with the
// kit's fonts. It times three things, each over N rounds after N warm-up ones, and prints
// their median and 95th percentile:
//   read_ms    the refs read after one branch tip moved (on this thread, before the app starts);
//   change_ms  from the new snapshot handed to the refs entity to the sidebar frame painted;
//   key_ms     one filter keystroke (a letter, then a backspace, in turn) to the frame painted
//              (and the processor time of each kind apart: letter_cpu_ms, backspace_cpu_ms);
// each with the processor time of this thread beside it (`_cpu_ms`), the fairer figure on a
// busy machine. --reads sets the rounds of the first (N by default, at least 2), so that a
// profile of the other two is not all reads.
// Run it on one core: `taskset -c 0 zorv-bench sidebar-refs`.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_app/sidebar/sidebar_view.h"
#include "zorv_git/refs_view/refs_job.h"
#include "zorv_ui/assets.h"
#include "zorv_ui/fonts.h"
#include "zorv_ui/text_field/text_field.h"
#include "zorv_ui/theme/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace zorv_app;

constexpr int kBranches = 10'000;
constexpr int kFolders = 100;
constexpr int kTags = 5'000;

bool git(const fs::path& dir, const std::string& args) {
  const std::string command = "git -C '" + dir.string() + "' " + args + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

std::string git_out(const fs::path& dir, const std::string& args) {
  const std::string command = "git -C '" + dir.string() + "' " + args;
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Two commits; every branch and tag on the first, main on the second.
bool make_repo(const fs::path& dir, std::string& first, std::string& second) {
  fs::create_directories(dir);
  const std::string identity = "-c user.name=Bench -c user.email=bench@example.com";
  if (!git(dir, "init -q -b main") || !git(dir, identity + " commit -q --allow-empty -m First")) return false;
  first = git_out(dir, "rev-parse HEAD");
  if (!git(dir, identity + " commit -q --allow-empty -m Second")) return false;
  second = git_out(dir, "rev-parse HEAD");
  const fs::path input = dir / ".git/bench-refs";
  {
    std::ofstream out(input);
    for (int i = 0; i < kBranches; ++i)
      out << "create refs/heads/team-" << i % kFolders << "/topic-" << i << ' ' << first << '\n';
    for (int i = 0; i < kTags; ++i) out << "create refs/tags/v" << i / 100 << '.' << i % 100 << ' ' << first << '\n';
  }
  const bool made = git(dir, "update-ref --stdin < '" + input.string() + "'");
  fs::remove(input);
  return made;
}

int run(std::span<const std::string> args) {
  const int frames = std::stoi(bench::option(args, "--frames", "200"));
  const int warmup = std::stoi(bench::option(args, "--warmup", "20"));
  const int reads = std::max(2, std::stoi(bench::option(args, "--reads", std::to_string(frames))));
  const std::string keep = bench::option(args, "--keep", "");
  const fs::path dir = keep.empty() ? fs::temp_directory_path() / ("zorv-bench-refs-" + std::to_string(::getpid()))
                                    : fs::path(keep);
  std::string first, second;
  if (!fs::exists(dir / ".git") && !make_repo(dir, first, second)) {
    std::fprintf(stderr, "sidebar-refs: the repository could not be made in %s\n", dir.c_str());
    return 1;
  }
  first = git_out(dir, "rev-parse main~1");
  second = git_out(dir, "rev-parse main");

  // The reads come first, from a job of its own on this thread, before the app watches the
  // folder: the app's own reads of each moved tip would otherwise share the core with them.
  // The two snapshots they leave (the tip on one commit, then on the other) are what the app
  // is handed afterwards.
  std::vector<double> read_ms, read_cpu_ms;
  std::shared_ptr<const zorv_git::refs_view::RefsState> states[2];
  const std::string moved = "refs/heads/team-7/topic-7";
  {
    auto [own_workers, own_queue] = zorv_git::RepoWorkers::channel();
    auto job = zorv_git::refs_view::RefsJob::create(dir, own_workers);
    job.request(sidebar::RepoRefs::kAllFlags);
    own_queue.run_until_idle();
    for (int round = 0; round < warmup + reads; ++round) {
      if (!git(dir, "update-ref " + moved + ' ' + (round % 2 == 0 ? second : first))) {
        std::fprintf(stderr, "sidebar-refs: git update-ref failed\n");
        return 1;
      }
      const auto started = std::chrono::steady_clock::now();
      const double cpu = bench::thread_cpu_ms();
      job.request(1);
      own_queue.run_until_idle();
      if (round >= warmup) {
        read_ms.push_back(bench::ms_since(started));
        read_cpu_ms.push_back(bench::thread_cpu_ms() - cpu);
      }
      states[round % 2] = job.latest();
    }
  }
  if (!states[0] || !states[1] || states[0]->error || states[1]->error ||
      *states[0]->snapshot == *states[1]->snapshot) {
    std::fprintf(stderr, "sidebar-refs: the reads did not see the tip move\n");
    return 1;
  }

  auto kit = bench::kit_app("sidebar-refs", 2);
  if (!kit) return 1;
  frame::headless::TestApp& t = kit->t;
  frame::App& app = t.app();
  zorv_ui::text_field::TextField::bind_keys(app);

  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  auto profiles = profiles::Profiles::create(std::nullopt, workers, dir, app);
  auto open = repo::OpenRepo::create(app, repo::OpenRepo::open(workers, dir, {}));
  auto selection = app.new_entity<graph::Selection>([](auto&) { return graph::Selection(); });
  auto refs = sidebar::RepoRefs::create(open, app);
  std::optional<frame::Entity<sidebar::Sidebar>> view;
  frame::headless::TestWindow w = t.open_window({260, 900}, [&](frame::Window& window, frame::App& a) {
    view = a.new_entity<sidebar::Sidebar>(
        [&](sidebar::Sidebar::Cx& cx) { return sidebar::Sidebar(profiles, window, cx); });
    return *view;
  });
  view->update(app, [&](sidebar::Sidebar& s, sidebar::Sidebar::Cx& cx) {
    s.show_repo(sidebar::SidebarRepo{open, selection, refs, {}}, cx);
  });
  if (!t.run_until(
          [&] {
            const auto& r = refs.read(app);
            return r.loaded() && r.snapshot().branches.size() == kBranches + 1 && open.read(app).history_loaded();
          },
          std::chrono::minutes(5))) {
    std::fprintf(stderr, "sidebar-refs: the refs did not load\n");
    return 1;
  }
  t.run_until_parked();
  w.draw();

  // The sidebar rebuilds its rows as the refs entity notifies; the frame follows.
  std::vector<double> change_ms, change_cpu_ms;
  for (int round = 0; round < warmup + frames; ++round) {
    const auto started = std::chrono::steady_clock::now();
    const double cpu = bench::thread_cpu_ms();
    refs.update(app, [&](sidebar::RepoRefs& r, sidebar::RepoRefs::Cx& cx) { r.apply(states[round % 2], cx); });
    t.run_until_parked();
    if (round >= warmup) {
      change_ms.push_back(bench::ms_since(started));
      change_cpu_ms.push_back(bench::thread_cpu_ms() - cpu);
    }
  }

  // Keystrokes in the focused filter field: "t" narrows to the 10,000 branches in their
  // folders (no tag has a t), a backspace widens again to every row.
  view->update(app, [&](sidebar::Sidebar& s, sidebar::Sidebar::Cx& cx) { s.focus_filter(w.window(), cx); });
  t.run_until_parked();
  w.draw();
  std::vector<double> key_ms, key_cpu_ms, letter_cpu_ms, backspace_cpu_ms;
  const int keys = (warmup + frames + 1) / 2 * 2;  // pairs, so that the filter ends empty
  for (int round = 0; round < keys; ++round) {
    const auto started = std::chrono::steady_clock::now();
    const double cpu = bench::thread_cpu_ms();
    w.keystrokes(round % 2 == 0 ? "t" : "backspace");
    t.run_until_parked();
    if (round >= warmup) {
      key_ms.push_back(bench::ms_since(started));
      key_cpu_ms.push_back(bench::thread_cpu_ms() - cpu);
      (round % 2 == 0 ? letter_cpu_ms : backspace_cpu_ms).push_back(key_cpu_ms.back());
    }
  }
  const std::string filter = view->read(app).filter().read(app).text();
  if (!filter.empty()) {
    std::fprintf(stderr, "sidebar-refs: the filter kept \"%s\"\n", filter.c_str());
    return 1;
  }
  const size_t rows = view->read(app).rows().size();
  bench::Spread read = bench::spread(read_ms), change = bench::spread(change_ms), key = bench::spread(key_ms);
  bench::Spread read_cpu = bench::spread(read_cpu_ms), change_cpu = bench::spread(change_cpu_ms),
                key_cpu = bench::spread(key_cpu_ms);
  std::printf(
      "sidebar-refs branches=%d tags=%d rows=%zu rounds=%d read_ms=%.3f read_p95_ms=%.3f read_cpu_ms=%.3f "
      "change_ms=%.3f change_p95_ms=%.3f change_cpu_ms=%.3f change_cpu_p95_ms=%.3f key_ms=%.3f key_p95_ms=%.3f "
      "key_cpu_ms=%.3f key_cpu_p95_ms=%.3f letter_cpu_ms=%.3f backspace_cpu_ms=%.3f\n",
      kBranches, kTags, rows, frames, read.median, read.p95, read_cpu.median, change.median, change.p95,
      change_cpu.median, change_cpu.p95, key.median, key.p95, key_cpu.median, key_cpu.p95,
      bench::median(letter_cpu_ms), bench::median(backspace_cpu_ms));
  if (keep.empty()) fs::remove_all(dir);
  return 0;
}

bench::Command sidebar_refs("sidebar-refs", "sidebar-refs [--frames N] [--warmup N] [--reads N] [--keep DIR]", run);

}  // namespace

namespace {

// zorv-bench sidebar-build <repo> [--runs N]: reads the refs of the repository once (it writes
// nothing there) and times N first builds of the sidebar's rows over them, each in a fresh
// row list and with the rows of a first screen (40) made, as the first frame needs them:
// without a filter, with the Branches section folded, and with a filter of one letter ("y")
// that most branch names hold. Prints the median and 99th percentile of each, with the row count.
int run_build(std::span<const std::string> args) {
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench sidebar-build <repo> [--runs N]\n");
    return 2;
  }
  const int runs = std::max(1, std::stoi(bench::option(args, "--runs", "21")));
  auto [own_workers, own_queue] = zorv_git::RepoWorkers::channel();
  auto job = zorv_git::refs_view::RefsJob::create(paths[0], own_workers);
  job.request(sidebar::RepoRefs::kAllFlags);
  own_queue.run_until_idle();
  auto state = job.latest();
  if (!state || state->error) {
    std::fprintf(stderr, "sidebar-build: the refs could not be read: %s\n",
                 state && state->error ? state->error->message().c_str() : "no snapshot");
    return 1;
  }
  const std::shared_ptr<const zorv_git::refs_view::RefsSnapshot> refs = state->snapshot;
  struct Case {
    const char* name;
    std::string filter;
    std::set<std::string> collapsed;
  };
  const Case cases[] = {{"open", "", {}}, {"folded", "", {"branches"}}, {"filter", "y", {}}};
  std::printf("sidebar-build branches=%zu tags=%zu runs=%d", refs->branches.size(), refs->tags.size(), runs);
  for (const Case& c : cases) {
    std::vector<double> ms;
    size_t count = 0;
    for (int run = 0; run < runs; ++run) {
      const auto started = std::chrono::steady_clock::now();
      sidebar::SidebarRows rows;
      sidebar::SidebarInputs in;
      in.filter = c.filter;
      in.refs = refs.get();
      in.collapsed = &c.collapsed;
      rows.update(in, refs);
      count = rows.size();
      size_t labels = 0;
      sidebar::SidebarItem row;
      for (size_t i = 0; i < std::min<size_t>(count, 40); ++i)
        if (const auto* e = std::get_if<sidebar::item::Entry>(&(row = rows.row(i)))) labels += e->label.size();
      ms.push_back(bench::ms_since(started));
      if (labels == 0 && count > 40) std::fprintf(stderr, "sidebar-build: no entries among the first rows\n");
    }
    std::sort(ms.begin(), ms.end());
    const double p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(ms.size())))];
    std::printf(" %s_rows=%zu %s_ms=%.3f %s_p99_ms=%.3f", c.name, count, c.name, bench::median(ms), c.name, p99);
  }
  std::printf("\n");
  return 0;
}

bench::Command sidebar_build("sidebar-build", "sidebar-build <repo> [--runs N]", run_build);

}  // namespace
