// zorv-bench session <repo> [--passes N] [--detail]: a working session replayed the same way
// every time, for memory. The whole main window (the shell with its sidebar, graph pane, inspector, diff
// pane and explore view) runs in a headless 1440 × 900 window with the kit's fonts, every
// frame drawn by the GPU renderer offscreen, over a scratch clone of <repo> (made with git
// beside this process and removed after; the clone shares the repository's objects and its
// commit-graph, and gets the local branches "maint" and "next" from its remote branches of
// those names when it has them). Each pass runs one fixed script:
//   scroll the graph 120 pages down and back up, a wheel step a frame;
//   select 40 commits with the keyboard, each shown in the inspector, and page down 5 times;
//   open the diffs of 8 commits, each with its next 3 files, a page of each scrolled;
//   three searches ("diff", "author:Junio", "fix"), each stepped through 5 matches;
//   check out "maint" and "master" again (when "maint" exists);
//   the history and the blame of two files, the blame scrolled 10 pages.
// After each pass, once the window is idle, prints one line:
//   zorv-bench session pass=N rss_mb=… heap_mb=…
// (resident memory, and the heap in use as the allocator counts it, arenas and mapped chunks).
// With --detail, a line on standard error after every step of a pass: the resident memory by
// kind and the allocator's arenas, to find what grew.
#include <fmt/format.h>
#include <git2.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench.h"
#include "frame/fonts/text_system.h"
#include "frame/gpu/offscreen.h"
#include "frame/headless/headless.h"
#include "kit_app.h"
#include "settled_repo.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/explore/explore.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_app/shell/shell.h"
#include "zorv_base/memory.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_ui/assets.h"

namespace {

using namespace zorv_app;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr frame::Size<float> kWindow{1440, 900};

double heap_mb() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

double mb(size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// What the figures are made of, for finding what grew: the resident memory by kind and the
// allocator's arenas (taken from the system, in use and free in them).
void print_detail(const std::string& when) {
  const struct mallinfo2 mi = mallinfo2();
  std::string status;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      const std::string l(line);
      for (const char* key : {"RssAnon:", "RssFile:", "RssShmem:", "Threads:"})
        if (l.rfind(key, 0) == 0) status += " " + l.substr(0, l.size() - 1);
    }
    std::fclose(f);
  }
  // What the repository library's object caches hold, all handles together, and the handles
  // the background jobs keep open.
  ssize_t cached = 0, cache_limit = 0;
  git_libgit2_opts(GIT_OPT_GET_CACHED_MEMORY, &cached, &cache_limit);
  std::fprintf(stderr,
               "session detail %s rss_mb=%.1f peak_mb=%.1f arena_mb=%.1f in_use_mb=%.1f free_mb=%.1f mapped_mb=%.1f "
               "git_cache_mb=%.1f handles=%zu%s\n",
               when.c_str(), mb(bench::rss_bytes()), mb(bench::peak_rss_bytes()), double(mi.arena) / 1048576.0,
               double(mi.uordblks) / 1048576.0, double(mi.fordblks) / 1048576.0, double(mi.hblkhd) / 1048576.0,
               double(cached) / 1048576.0, zorv_git::history::open_handles(), status.c_str());
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// The output of a git command in `repo`, without its last line feed; none when it failed.
std::optional<std::string> git_out(const fs::path& repo, const std::string& args) {
  const std::string command = "git -C " + quoted(repo) + " " + args + " 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (!out) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
  if (::pclose(out) != 0) return std::nullopt;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The scratch clone: local (objects linked, the commit-graph with them), the remote branches
// of <repo> fetched as its own remote branches, "maint" and "next" made local.
bool make_clone(const fs::path& from, const fs::path& to) {
  if (!bench::sh("git clone -q --local " + quoted(from) + " " + quoted(to))) return false;
  bench::sh("git -C " + quoted(to) + " fetch -q " + quoted(from) +
            " '+refs/remotes/origin/*:refs/remotes/origin/*' 2>/dev/null");
  for (const char* branch : {"maint", "next"}) {
    bench::sh("git -C " + quoted(to) + " branch -q " + branch + " origin/" + branch + " 2>/dev/null");
  }
  return true;
}

// A folder of this process's own under the temporary folder, removed with what it holds.
struct Scratch {
  fs::path path;
  explicit Scratch(std::string_view name) : path(bench::scratch_folder(name)) { fs::create_directories(path); }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

class Session {
 public:
  Session(const fs::path& repo, std::unique_ptr<bench::KitApp> kit) : repo_path_(repo), kit_(std::move(kit)) {}

  bool open() {
    frame::App& app = kit_->app();
    commands::Keymap::install(commands::KeymapLoad{}, workers_, app);
    frame::headless::TestApp& t = kit_->t;
    window_.emplace(t.open_window(kWindow, [&](frame::Window& window, frame::App& a) {
      profiles_ = a.new_entity<profiles::Profiles>(
          [&](profiles::Profiles::Cx& cx) { return profiles::Profiles(std::nullopt, workers_, repo_path_, cx); });
      return *(shell_ = a.new_entity<shell::Shell>(
                   [&](shell::Shell::Cx& cx) { return shell::Shell(cx, window, *profiles_, std::nullopt, {}); }));
    }));
    // Every frame drawn as the program draws it.
    auto renderer = frame::gpu::OffscreenRenderer::create(kit_->shaper.get(), assets_.get());
    if (!renderer) {
      std::fprintf(stderr, "session: %s\n", renderer.error().message().c_str());
      return false;
    }
    renderer_ = std::move(*renderer);
    window_->platform_window().set_presenter([this](const frame::Scene& scene, frame::Size<float> size) {
      renderer_->draw(scene, size, 1);
      renderer_->finish();
    });
    if (!t.run_until([&] { return views() && views()->repo.read(app).history_loaded(); }, 10min)) {
      std::fprintf(stderr, "session: the history did not load\n");
      return false;
    }
    if (!bench::settle(t, views()->repo)) {
      std::fprintf(stderr, "session: the repository did not settle\n");
      return false;
    }
    main_ = git_out(repo_path_, "symbolic-ref --short HEAD").value_or("master");
    has_maint_ = git_out(repo_path_, "rev-parse -q --verify refs/heads/maint").has_value();
    idle();
    return true;
  }

  // One pass of the script; false when a step did not come to its end.
  bool pass(bool detail) {
    struct Step {
      const char* name;
      bool (Session::*run)();
    };
    for (const Step& step : {Step{"scroll", &Session::scroll_graph}, Step{"select", &Session::select_commits},
                             Step{"diffs", &Session::open_diffs}, Step{"search", &Session::search},
                             Step{"branches", &Session::switch_branches}, Step{"explore", &Session::explore_files}}) {
      if (!(this->*step.run)()) return false;
      if (detail) print_detail(step.name);
    }
    return true;
  }

  // Lets the window's timers and background results come in as if `time` passed, a frame
  // every 16 ms of it.
  void idle(frame::Duration time = 200ms) {
    for (frame::Duration spent{0}; spent < time; spent += 16ms) kit_->t.advance_clock(16ms);
    kit_->t.run_until_parked();
  }

  // ---- What the scripts are made of
  frame::App& app() { return kit_->app(); }
  const shell::RepoViews* views() { return shell_ ? shell_->read(app()).shown() : nullptr; }

  bool wait(const std::function<bool()>& done, const char* what, std::chrono::milliseconds limit = 2min) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) {
        std::fprintf(stderr, "session: %s did not come\n", what);
        return false;
      }
      kit_->t.advance_clock(16ms);
      kit_->t.poll_until(done, 20ms, 20ms);
    }
    kit_->t.run_until_parked();
    return true;
  }

  void keys(std::string_view keys) { window_->keystrokes(keys); }

  std::optional<zorv_git::Oid> selected_commit() {
    const auto* c = std::get_if<graph::SelectedCommit>(&views()->selection.read(app()).value());
    if (!c) return std::nullopt;
    return c->id;
  }

  // The inspector shows the selected commit with its changed files.
  bool inspector_caught_up() {
    auto id = selected_commit();
    if (!id) return true;
    const auto& inspection = views()->inspection.read(app());
    return inspection.subject() && inspection.subject()->id == *id && inspection.final_changes() != nullptr;
  }

  // The open file's diff has come and its highlights too, when it gets any.
  bool diff_caught_up() {
    const auto* open = views()->inspection.read(app()).open();
    if (!open) return true;
    if (!open->diff) return false;
    return !open->highlighting || (open->old_highlights && open->new_highlights) ||
           open->highlighting->cancel().is_set();
  }

  frame::Point<float> graph_point() {
    auto b = window_->bounds_of(frame::ElementId("graph-list"));
    if (!b) return {kWindow.width / 2, kWindow.height / 2};
    return b->center();
  }

  void focus_graph() {
    views()->graph.update(
        app(), [&](graph::GraphView& g, graph::GraphView::Cx&) { g.focus_handle().focus(window_->window()); });
    kit_->t.run_until_parked();
  }

 private:
  bool scroll_graph() {
    const frame::Point<float> at = graph_point();
    for (int direction : {1, -1}) {
      for (int page = 0; page < 120; ++page) {
        window_->scroll(at, frame::ScrollDelta::pixels(0, -static_cast<float>(direction) * 800));
        idle(16ms);
      }
    }
    idle();
    return true;
  }

  // Presses `key` `times` times, each time until the inspector shows the selected commit.
  bool select_by(std::string_view key, int times) {
    for (int k = 0; k < times; ++k) {
      keys(key);
      if (!wait([&] { return inspector_caught_up(); }, "the inspector's commit")) return false;
    }
    return true;
  }

  bool select_commits() {
    focus_graph();
    keys("home");
    if (!select_by("down", 40) || !select_by("pagedown", 5)) return false;
    idle();
    return true;
  }

  bool open_diffs() {
    focus_graph();
    keys("home");
    for (int commit = 0; commit < 8; ++commit) {
      if (!select_by("down down down", 1)) return false;
      keys("space");
      if (!wait([&] { return views()->inspection.read(app()).open() != nullptr && diff_caught_up(); }, "a diff"))
        return false;
      for (int file = 0; file < 4; ++file) {
        if (auto rows = window_->bounds_of(frame::ElementId("diff-rows")))
          window_->scroll(rows->center(), frame::ScrollDelta::pixels(0, -700));
        idle(50ms);
        if (file < 3) {
          keys("down");
          if (!wait([&] { return diff_caught_up(); }, "the next file's diff")) return false;
        }
      }
      keys("escape");
      idle(50ms);
      focus_graph();
    }
    idle();
    return true;
  }

  bool search() {
    for (const char* query : {"diff", "author:Junio", "fix"}) {
      focus_graph();
      keys("ctrl-f");
      window_->input_text(query);
      auto search = views()->top_bar.read(app()).search();
      auto done = [&] {
        const auto& s = search.read(app());
        const auto* history = views()->repo.read(app()).history();
        return history && s.answers(history->load_number) && s.latest()->done;
      };
      if (!wait(done, "the search's end") || !select_by("enter", 5)) return false;
      keys("escape");
      idle(50ms);
    }
    idle();
    return true;
  }

  bool checkout(const std::string& branch) {
    views()->branches.update(app(), [&](refs::BranchActions& b, refs::BranchActions::Cx& cx) {
      b.checkout_ref(zorv_git::loader::RefKind::LocalBranch, branch, cx);
    });
    const auto tip = git_out(repo_path_, "rev-parse refs/heads/" + branch);
    if (!tip) return false;
    const auto want = zorv_git::Oid::from_hex(*tip);
    auto checked_out = [&] {
      const auto* history = views()->repo.read(app()).history();
      if (!history || !history->head_row || !want) return false;
      return *history->head_row < history->rows.size() && history->id_of(history->rows[*history->head_row]) == *want &&
             git_out(repo_path_, "symbolic-ref --short HEAD") == branch;
    };
    if (!wait(checked_out, "the checkout")) return false;
    return bench::settle(kit_->t, views()->repo);
  }

  bool switch_branches() {
    if (has_maint_ && !(checkout("maint") && checkout(main_))) return false;
    idle();
    return true;
  }

  bool explore_files() {
    const auto head = git_out(repo_path_, "rev-parse HEAD");
    if (!head) return false;
    const auto commit = zorv_git::Oid::from_hex(*head);
    if (!commit) return false;
    for (const char* path : {"builtin/gc.c", "README.md"}) {
      if (!git_out(repo_path_, std::string("cat-file -e HEAD:") + path)) continue;
      views()->explore.update(app(), [&](explore::Explore& e, explore::Explore::Cx& cx) {
        e.open_history(*commit, path, std::nullopt, cx);
      });
      auto history_done = [&] {
        const auto& h = views()->explore.read(app()).history();
        return h && h->result && *h->result && (*h->result)->outcome && (*h->result)->outcome->complete;
      };
      if (!wait(history_done, "a file's history")) return false;
      idle(100ms);
      views()->explore.update(
          app(), [&](explore::Explore& e, explore::Explore::Cx& cx) { e.open_blame(*commit, path, std::nullopt, cx); });
      auto blamed = [&] {
        const auto& b = views()->explore.read(app()).blame();
        return b && b->result && *b->result && (*b->result)->outcome && (*b->result)->outcome->complete;
      };
      if (!wait(blamed, "a blame", 10min)) return false;
      for (int page = 0; page < 10; ++page) {
        if (auto rows = window_->bounds_of(frame::ElementId("blame-rows")))
          window_->scroll(rows->center(), frame::ScrollDelta::pixels(0, -700));
        idle(32ms);
      }
      keys("escape");
      idle(50ms);
    }
    focus_graph();
    idle();
    return true;
  }

  fs::path repo_path_;
  std::unique_ptr<bench::KitApp> kit_;
  zorv_git::RepoWorkers workers_ = zorv_git::RepoWorkers::start(zorv_git::worker_thread_count());
  std::optional<frame::Entity<profiles::Profiles>> profiles_;
  std::optional<frame::Entity<shell::Shell>> shell_;
  std::optional<frame::headless::TestWindow> window_;
  std::shared_ptr<frame::AssetSource> assets_ = zorv_ui::assets();
  std::unique_ptr<frame::gpu::OffscreenRenderer> renderer_;
  std::string main_;
  bool has_maint_ = false;
};

// The figures once the window is idle and what was freed has gone back.
struct Memory {
  double rss_mb, heap_mb;
};
Memory settled_memory(Session& session) {
  session.idle(1s);
  zorv_base::memory::wait_given_back(10s);
  return {mb(bench::rss_bytes()), heap_mb()};
}

int run(std::span<const std::string> args) {
  // As the program does first thing.
  zorv_base::memory::tune_allocator();
  auto paths = bench::positional(args);
  if (paths.size() != 1) {
    std::fprintf(stderr, "usage: zorv-bench session <repo> [--passes N] [--detail]\n");
    return 2;
  }
  const int passes = std::stoi(bench::option(args, "--passes", "3"));
  const bool detail = bench::flag(args, "--detail");
  const Scratch scratch("session");
  const fs::path clone = scratch.path / "repo";
  if (!make_clone(paths[0], clone)) {
    std::fprintf(stderr, "session: %s could not be cloned\n", paths[0].c_str());
    return 1;
  }
  auto kit = bench::kit_app("session", 2);
  if (!kit) return 1;
  Session session(clone, std::move(kit));
  if (!session.open()) return 1;
  for (int p = 0; p <= passes; ++p) {
    if (p > 0 && !session.pass(detail)) return 1;
    const Memory m = settled_memory(session);
    std::printf("zorv-bench session pass=%d rss_mb=%.1f heap_mb=%.1f\n", p, m.rss_mb, m.heap_mb);
    std::fflush(stdout);
    if (detail) print_detail(p == 0 ? "open" : "pass=" + std::to_string(p));
  }
  return 0;
}

bench::Command session("session", "session <repo> [--passes N] [--detail]", run);

// zorv-bench message [--lines N] [--one-paragraph]: the commit of a message of N lines (100,000
// by default) of 27 bytes and a line feed, in a scratch repository made with git between a
// commit before and one after it, shown in the whole main window as in `session`. With
// --one-paragraph the message has no blank line, so its summary is all of it. Selects the
// commit after it, then the long one, then the one before, and prints once each is shown and
// the window idle:
//   zorv-bench message bytes=… before_rss_mb=… shown_rss_mb=… after_rss_mb=… before_heap_mb=…
//   shown_heap_mb=… after_heap_mb=… shown_per_bytes=… after_per_bytes=…
// where shown_per_bytes is what showing it added to the resident memory, in multiples of the
// message's size, and after_per_bytes what stayed of that once the commit before is shown.
int run_message(std::span<const std::string> args) {
  const int lines = std::stoi(bench::option(args, "--lines", "100000"));
  const bool one_paragraph = bench::flag(args, "--one-paragraph");
  zorv_base::memory::tune_allocator();
  const Scratch scratch("message");
  const fs::path repo = scratch.path / "repo";
  std::string message = one_paragraph ? "" : "A long message\n\n";
  for (int i = 0; i < lines; ++i) message += fmt::format("Line {:06} of the message.\n", i);
  {
    std::FILE* f = std::fopen((scratch.path / "message").c_str(), "w");
    if (!f) return 1;
    std::fwrite(message.data(), 1, message.size(), f);
    std::fclose(f);
  }
  const std::string git = "git -C " + quoted(repo) + " -c user.name=b -c user.email=b@example.com ";
  if (!bench::sh("git init -q " + quoted(repo)) || !bench::sh(git + "commit -q --allow-empty -m before") ||
      !bench::sh(git + "commit -q --allow-empty --cleanup=verbatim -F " + quoted(scratch.path / "message")) ||
      !bench::sh(git + "commit -q --allow-empty -m after")) {
    std::fprintf(stderr, "message: the repository could not be made\n");
    return 1;
  }
  auto kit = bench::kit_app("message", 2);
  if (!kit) return 1;
  Session session(repo, std::move(kit));
  if (!session.open()) return 1;
  auto show = [&](const char* which) {
    const auto id = zorv_git::Oid::from_hex(git_out(repo, std::string("rev-parse ") + which).value_or(""));
    if (!id) return false;
    session.focus_graph();
    if (which == std::string("HEAD")) session.keys("home");
    // Down until the commit is selected: below the row of the changes, when there is one.
    for (int step = 0; step < 3 && session.selected_commit() != id; ++step) session.keys("down");
    return session.wait(
        [&] {
          const auto* history = session.views()->repo.read(session.app()).history();
          const auto row = history ? history->row_of(*id) : std::nullopt;
          const auto& inspection = session.views()->inspection.read(session.app());
          return row && inspection.subject() && inspection.subject()->id == *id && inspection.final_changes();
        },
        "the commit");
  };
  if (!show("HEAD")) return 1;
  const Memory before = settled_memory(session);
  if (!show("HEAD~1")) return 1;
  const Memory shown = settled_memory(session);
  if (!show("HEAD~2")) return 1;
  const Memory after = settled_memory(session);
  const double size_mb = mb(message.size());
  std::printf(
      "zorv-bench message bytes=%zu before_rss_mb=%.1f shown_rss_mb=%.1f after_rss_mb=%.1f before_heap_mb=%.1f "
      "shown_heap_mb=%.1f after_heap_mb=%.1f shown_per_bytes=%.2f after_per_bytes=%.2f\n",
      message.size(), before.rss_mb, shown.rss_mb, after.rss_mb, before.heap_mb, shown.heap_mb, after.heap_mb,
      (shown.rss_mb - before.rss_mb) / size_mb, (after.rss_mb - before.rss_mb) / size_mb);
  return 0;
}

bench::Command message("message", "message [--lines N] [--one-paragraph]", run_message);

}  // namespace
