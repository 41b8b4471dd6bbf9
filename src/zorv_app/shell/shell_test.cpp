/*
 * Drives a Shell in a headless 1440 by 900 window over real git repositories and checks what it
 * shows, keeps, saves and focuses. A test first makes repositories, may put them in a store and
 * set the saved list, and then opens the window, since the profiles model is given the store when
 * it is built. Later switches of repository go through the profiles model and reach the shell as
 * its events, while user commands are dispatched to the window as actions. Loading runs in
 * background jobs, so a check either follows a run until the app is parked or polls a condition
 * with a time limit.
 */
#include "zorv_app/shell/shell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_app/commands/actions.h"
#include "zorv_base/log.h"
#include "zorv_store/store/store_testing.h"
#include "zorv_store/store/ui_change.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/kit_testing.h"

namespace zorv_app::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
namespace act = commands;
using zorv_store::store::Store;

// Collects the lines logged while it lives. The sink holds this object's address, so it must stay
// where it was made, and it must be declared before the fixture so that lines logged while the
// fixture is torn down still find it alive.
struct ShellLogLines {
  std::vector<std::string> lines;
  explicit ShellLogLines(zorv_base::log::Level level) {
    zorv_base::log::set_for_test(level, [this](std::string_view l) { lines.emplace_back(l); });
  }
  // Puts the Warn level and an empty sink back, so that a later test does not write into the
  // destroyed vector.
  ~ShellLogLines() { zorv_base::log::set_for_test(zorv_base::log::Level::Warn, nullptr); }
  // Counts the lines that contain `text` anywhere; a line that holds it twice counts once.
  size_t count(std::string_view text) const {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};


// A main window with a Shell over the profiles model, with or without a store.
struct ShellFixture {
  // Declared first: the repositories outlive the app, whose jobs may still read them.
  std::vector<std::unique_ptr<zorv_testing::GitRepo>> repos;
  // Made on the first call of missing(), so a test that needs no absent path creates no folder.
  std::optional<zorv_testing::TempDir> scratch;
  // Members are destroyed in reverse order: the window goes first, then the shell, the profiles,
  // the store and its folders, the workers, and the app after them. Keep this order when adding a
  // member that refers to another.
  zorv_ui::testing::KitApp kit;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  std::optional<zorv_store::store::testing::TestDirs> dirs;
  std::optional<Store> store;
  frame::Entity<Profiles> profiles;
  // Empty until open() has run, which is how the destructor tells whether there is anything to
  // wait for.
  frame::Entity<Shell> shell;
  std::optional<frame::headless::TestWindow> window;

  frame::App& app() { return kit.app(); }
  frame::headless::TestApp& t() { return kit.t; }

  // A repository of two commits.
  fs::path repo() {
    repos.push_back(std::make_unique<zorv_testing::GitRepo>());
    repos.back()->commit_file("a.txt", "1\n", "first");
    repos.back()->commit_file("a.txt", "2\n", "second");
    return repos.back()->path();
  }
  std::vector<fs::path> repos_of(int n) {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.push_back(repo());
    return out;
  }
  // A path in a folder of the fixture's that holds no repository.
  fs::path missing() {
    if (!scratch) scratch.emplace();
    return *scratch / "gone";
  }

  // Lets the loads of every kept repository end before the test does, so that no repository
  // job is half done when the process exits.
  ~ShellFixture() {
    // Without open() there is no shell to read and no repository was loaded through it.
    if (!shell) return;
    wait([&] {
      for (const auto& entry : read().repos()) {
        const OpenRepo& r = entry.value.repo.read(app());
        // A kept repository counts as finished when its history has loaded or failed and its
        // status is loaded as well. A failed history therefore ends that half of the wait instead
        // of holding it until the time limit.
        if ((!r.history_loaded() && !r.history_error()) || !r.status() || !r.status()->loaded) return false;
      }
      return true;
    });
  }

  // A store whose profile lists `repos`.
  void use_store(const std::vector<fs::path>& repos) {
    // Call this before open(), which passes the store to the profiles model; a store made later
    // would not reach it. The function returns void because the ASSERT_ macros need that.
    dirs.emplace();
    auto opened = Store::open(dirs->dirs, zorv_store::store::GitLauncher{});
    ASSERT_TRUE(opened.has_value()) << opened.error().message();
    store = std::move(*opened);
    for (const auto& repo : repos) ASSERT_TRUE(store->add_repo("personal", repo).has_value());
  }
  void set_loaded_repos(std::vector<fs::path> repos) {
    // The size is taken first because the next statement moves the vector away.
    size_t n = repos.size();
    store->update_ui_state(zorv_store::store::ui_change::SetLoadedRepos{std::move(repos)});
    // The update is waited for by its length alone, so a list of the same length as the one
    // already stored would pass at once, before the new one arrives.
    zorv_store::store::testing::wait_for(*store, [&](const auto& s) { return s.ui.loaded_repos.size() == n; });
  }

  // Builds the profiles model before the shell, which takes it as an argument, and both inside the
  // window's callback because the shell needs the window. `early` is moved into the shell, so one
  // pending repository serves one call.
  void open(std::optional<fs::path> current, std::optional<PendingRepo> early = std::nullopt,
            command_line::Args args = {}) {
    window = t().open_window({1440, 900}, [&](frame::Window& w, frame::App& a) {
      profiles = a.new_entity<Profiles>([&](Profiles::Cx& cx) { return Profiles(store, workers, current, cx); });
      shell = a.new_entity<Shell>([&](Shell::Cx& cx) {
        // Set just before the shell is made, so a start time given by the caller is replaced.
        args.started = timing::Clock::now();
        return Shell(cx, w, profiles, std::move(early), args);
      });
      return shell;
    });
  }
  const Shell& read() { return shell.read(app()); }
  std::string title() { return window->platform_window().title(); }
  // Changes the current repository in the profiles model, not in the shell, so a test goes through
  // the same event as the application does. An empty path means that no repository is shown.
  void show(std::optional<fs::path> path) {
    profiles.update(app(), [&](Profiles& p, Profiles::Cx& cx) { p.set_current_repo(std::move(path), cx); });
    t().run_until_parked();
  }
  // Gives slow loads up to 20 seconds. The result must be checked by the caller, as a condition
  // that was not met is reported by the return value alone.
  bool wait(const std::function<bool()>& done) { return t().run_until(done, std::chrono::seconds(20)); }
  // Expects a repository that can be read: one whose history fails does not satisfy this, and the
  // wait runs to its limit. Wait for history_error() in that case.
  bool wait_loaded() {
    return wait([&] { return read().shown() && read().shown()->repo.read(app()).history_loaded(); });
  }
  // The paths in the kept order, the front one first, so that a comparison checks the order as
  // well as the members.
  std::vector<fs::path> kept() {
    std::vector<fs::path> out;
    for (const auto& entry : read().repos()) out.push_back(entry.path);
    return out;
  }
  // Sends the action through the window, so that the handlers it meets depend on where the
  // keyboard is, then lets the work it started settle before the next check.
  void dispatch(frame::Action action) {
    window->window().dispatch_action(action, app());
    t().run_until_parked();
  }
  // Needs a shown repository, because shown() is null without one.
  const graph::SelectionValue& selection() { return read().shown()->selection.read(app()).value(); }
};

TEST(ShellActivation, NoRepositoryShowsTheWelcomeAndKeepsTheFocus) {
  ShellFixture f;
  f.open(std::nullopt);
  EXPECT_FALSE(f.read().repo_shown());
  EXPECT_EQ(f.title(), "Lorvandel");
  EXPECT_TRUE(f.window->bounds_of("welcome").has_value());
  EXPECT_FALSE(f.window->bounds_of("top-bar").has_value());
  EXPECT_TRUE(f.read().focus_handle().is_focused(f.window->window()));
}

TEST(ShellActivation, TheStartUpRepositoryIsTakenOverAndShown) {
  ShellFixture f;
  fs::path repo = f.repo();
  auto pending = OpenRepo::open(f.workers, repo, SavedRepoState{});
  // Copied before `pending` is moved into open(), so that the model the shell ends up with can be
  // compared with the one made here.
  auto model = pending.model;
  f.open(repo, std::move(pending));
  ASSERT_TRUE(f.read().repo_shown());
  const RepoViews* views = f.read().shown();
  EXPECT_EQ(views->repo.read(f.app()).model(), model);  // not opened a second time
  EXPECT_EQ(f.title(), repo.filename().string());
  // The keyboard is checked once a commit row is drawn, that is, after the graph has taken its
  // place in the centre.
  ASSERT_TRUE(f.wait([&] { return f.window->bounds_of(frame::ElementId("commit", 1)).has_value(); }));
  EXPECT_TRUE(views->graph.read(f.app()).focus_handle().is_focused(f.window->window()));
}

TEST(ShellActivation, SixRepositoriesKeepTheLastFiveAndAFailedOneReopens) {
  ShellLogLines log(zorv_base::log::Level::Debug);
  ShellFixture f;
  std::vector<fs::path> paths = f.repos_of(6);
  fs::path gone = f.missing();
  // The profile must list all six: a repository that is neither listed nor current is dropped, so
  // without this the list would not grow to five.
  f.use_store(paths);
  f.open(std::nullopt);
  // Each show puts its repository at the front, so after the sixth the order is 5, 4, 3, 2, 1. The
  // limit of five pushes out paths[0], and that one removal gives the single log line expected
  // below.
  for (const auto& p : paths) f.show(p);
  EXPECT_EQ(f.kept(), (std::vector<fs::path>{paths[5], paths[4], paths[3], paths[2], paths[1]}));
  EXPECT_EQ(log.count("repo no longer kept loaded"), 1u);

  // Back to a kept one: moved to the front, the same entity, the others in their order.
  auto kept = f.read().repos()[2].value.repo;
  // Index 2 of the order 5, 4, 3, 2, 1 is paths[3]. It moves to the front, 5 and 4 slide back by
  // one place, and 2 and 1 stay where they were.
  f.show(paths[3]);
  EXPECT_EQ(f.read().shown()->repo, kept);
  EXPECT_EQ(f.kept(), (std::vector<fs::path>{paths[3], paths[5], paths[4], paths[2], paths[1]}));

  // A repository that failed to load is opened again when it is shown again.
  f.show(gone);
  ASSERT_TRUE(f.wait([&] { return f.read().shown()->repo.read(f.app()).history_error() != nullptr; }));
  auto failed = f.read().shown()->repo;
  // Leaving the failed repository is what removes it, since no profile lists it. Showing it again
  // below then has no kept views to reuse and makes a new entity.
  f.show(paths[5]);
  EXPECT_FALSE(f.read().repo_for_path(gone).has_value());  // listed by no profile and not current: dropped
  f.show(gone);
  EXPECT_NE(f.read().shown()->repo, failed);

  // The listed repositories can stay kept while none is shown: repo_shown() also needs its own
  // flag, not just a list with something in it.
  f.show(std::nullopt);
  EXPECT_FALSE(f.read().repo_shown());
  EXPECT_EQ(f.title(), "Lorvandel");
  EXPECT_TRUE(f.read().focus_handle().is_focused(f.window->window()));
}

// A repository whose change watcher failed is read again when it comes back to the front:
// its history and its refs.
TEST(ShellActivation, AnUnwatchedRepositoryRereadsItsRefsWhenShownAgain) {
  ShellFixture f;
  fs::path a = f.repo();
  fs::path b = f.repo();
  f.use_store({a, b});
  f.open(a);
  ASSERT_TRUE(f.wait_loaded());
  const RepoViews* views = f.read().shown();
  // The handle is copied out because `views` points at the front of the kept list, and the front
  // becomes another repository once b is shown.
  auto refs = views->refs;
  // The first read of the refs must be over before the branch is made, or that read could find it
  // and the test would pass without a second one.
  ASSERT_TRUE(f.wait([&] { return refs.read(f.app()).loaded(); }));
  const auto& refresher = views->repo.read(f.app()).model()->refresher();
  refresher->close();  // nothing watches the folder any more
  refresher->set_watch_state(zorv_git::refresh::WatchState::Failed, nullptr);
  // Made directly with git after the refresher was closed, so no watcher reports it; the new
  // branch can come into view through the reread that showing `a` again starts.
  f.repos.front()->git({"branch", "fresh"});
  // Takes the snapshot anew at each call, as the reread replaces it while the test polls.
  auto has_fresh = [&] {
    for (const auto& branch : refs.read(f.app()).snapshot().branches)
      if (branch.name == "fresh") return true;
    return false;
  };
  f.show(b);
  f.show(a);
  EXPECT_TRUE(f.wait(has_fresh));
}

TEST(ShellKeptRepos, TheSavedListIsRestoredBehindTheShownOneAndSavedWhenItChanges) {
  ShellFixture f;
  std::vector<fs::path> paths = f.repos_of(8);
  f.use_store(paths);
  // Seven saved paths without the shown one: with paths[0] in front there is room for four more,
  // so 1 to 4 are restored and 5, 6 and 7 are left out.
  f.set_loaded_repos({paths[1], paths[2], paths[3], paths[4], paths[5], paths[6], paths[7]});
  f.open(paths[0]);
  // The others wait for the shown repository's first load (which a loaded machine may finish
  // while the window opens): never more than the shown one before it.
  auto first_loaded = [&] { return f.read().shown()->repo.read(f.app()).history_loaded(); };
  if (!first_loaded()) {
    EXPECT_EQ(f.kept().size(), 1u);
  }
  // The flag is set inside the polled condition, so a restore that came too early is noticed
  // during the wait, even though the final state would look the same.
  bool early = false;
  ASSERT_TRUE(f.wait([&] {
    if (f.kept().size() > 1 && !first_loaded()) early = true;
    return f.kept().size() == 5;
  }));
  EXPECT_FALSE(early) << "restored before the shown repository's first load";
  EXPECT_EQ(f.kept(), (std::vector<fs::path>{paths[0], paths[1], paths[2], paths[3], paths[4]}));
  // The stored list shrinks from seven entries to five, so its length is enough to tell the
  // shell's own write from the list set at the start.
  auto saved = zorv_store::store::testing::wait_for(*f.store, [&](const auto& s) { return s.ui.loaded_repos.size() == 5; });
  EXPECT_EQ(saved->ui.loaded_repos, f.kept());

  // Showing a kept one again writes the new order.
  f.show(paths[2]);
  // The order becomes 2, 0, 1, 3, 4 with the length unchanged, so this wait looks at the first
  // entry instead of the size.
  saved = zorv_store::store::testing::wait_for(*f.store, [&](const auto& s) { return s.ui.loaded_repos[0] == paths[2]; });
  EXPECT_EQ(saved->ui.loaded_repos, f.kept());
  EXPECT_EQ(*f.read().saved_loaded_repos(), f.kept());
}

TEST(ShellKeptRepos, ARunNamingARepositoryNeitherRestoresNorSaves) {
  ShellFixture f;
  fs::path a = f.repo();
  fs::path b = f.repo();
  f.use_store({a, b});
  f.set_loaded_repos({b});
  command_line::Args args;
  // Naming a repository in the arguments is the one difference from an ordinary start, and it
  // turns off both the restore and the saving.
  args.repo = a.string();
  f.open(a, std::nullopt, args);
  ASSERT_TRUE(f.wait_loaded());
  // Gives a restore the chance to happen before the kept list is checked; otherwise its absence
  // would prove little.
  f.t().run_until_parked();
  EXPECT_EQ(f.kept(), std::vector<fs::path>{a});
  EXPECT_FALSE(f.read().saved_loaded_repos().has_value());
  f.show(b);
  // The kept order is now b, a, which a save would have written. The flush completes pending
  // writes, so finding just {b} in the snapshot shows that nothing was saved.
  ASSERT_TRUE(f.store->flush().has_value());
  EXPECT_EQ(f.store->snapshot()->ui.loaded_repos, std::vector<fs::path>{b});
}

TEST(ShellKeptRepos, ARepositoryNoProfileListsIsDroppedUnlessItIsShown) {
  ShellFixture f;
  fs::path a = f.repo();
  fs::path b = f.repo();
  f.use_store({a, b});
  f.open(a);
  f.show(b);
  ASSERT_EQ(f.kept().size(), 2u);
  ASSERT_TRUE(f.store->remove_repo("personal", a).has_value());
  ASSERT_TRUE(f.store->remove_repo("personal", b).has_value());
  // The removals reach the profiles model later than the store, so the test waits for the model to
  // forget `a` and then lets the shell act on it.
  ASSERT_TRUE(f.wait([&] { return !f.profiles.read(f.app()).has_repo(a); }));
  f.t().run_until_parked();
  EXPECT_EQ(f.kept(), std::vector<fs::path>{b});
  EXPECT_TRUE(f.read().repo_shown());
}

TEST(ShellNavigation, BackReturnsToTheRepositoryBeforeAndForwardComesBack) {
  ShellFixture f;
  fs::path a = f.repo();
  fs::path b = f.repo();
  f.use_store({a, b});
  f.open(a);
  // The first repository is loaded before the switch, so that its place is in the history for Back
  // to return to.
  ASSERT_TRUE(f.wait_loaded());
  f.show(b);
  ASSERT_EQ(f.title(), b.filename().string());
  ASSERT_EQ(f.read().nav().places().size(), 2u);

  // The point lies in the centre pane, which spans from 260 to 1050 across, so the mouse button
  // works away from the side panels too.
  f.window->click({700, 400}, frame::MouseButton::Back);
  f.t().run_until_parked();
  EXPECT_EQ(f.title(), a.filename().string());
  EXPECT_EQ(f.read().nav().cursor(), 0u);
  EXPECT_EQ(f.read().nav().places().size(), 2u);  // the restore recorded nothing new

  f.dispatch(act::zorv::GoForward{});
  EXPECT_EQ(f.title(), b.filename().string());
}

// A blame or a history shown again by Back and left again without a scroll keeps the place it
// was shown at: the next Forward lands there, not at the top.
TEST(ShellNavigation, ARestoredBlameOrHistoryLeftUnscrolledKeepsItsPlace) {
  zorv_testing::GitRepo repo;
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "line " + std::to_string(i) + "\n";
  std::string head;
  // Forty commits of a 301-line file make both lists, the blamed lines and the revisions, long
  // enough to scroll by 200 pixels. `head` ends up as the id of the last commit, from which both
  // views are opened.
  for (int i = 0; i < 40; ++i) head = repo.commit_file("long.txt", text + std::to_string(i) + "\n", "Edit " + std::to_string(i));
  for (bool blame : {true, false}) {
    SCOPED_TRACE(blame ? "blame" : "history");
    ShellFixture f;
    f.open(repo.path());
    ASSERT_TRUE(f.wait_loaded());
    auto explore = f.read().shown()->explore;
    const explore::ExploreMode mode = blame ? explore::ExploreMode::Blame : explore::ExploreMode::History;
    // The list's offset once the view shows its loaded file.
    auto offset = [&]() -> std::optional<double> {
      // Gives no value while another view is shown or the file is still loading, so an offset of 0
      // means a loaded list at its top and not one that is not ready.
      const explore::Explore& e = explore.read(f.app());
      if (e.mode() != mode) return std::nullopt;
      if (blame && e.blame() && explore::loaded_blame(e.blame()->result.get())) return e.blame()->list.scroll_offset();
      // The whole history: a partial one may be too short to scroll.
      const auto* history = e.history() ? explore::loaded_history(e.history()->result.get()) : nullptr;
      if (!blame && history && history->complete && e.history()->selected) return e.history()->list.scroll_offset();
      return std::nullopt;
    };
    const frame::ElementId list = blame ? frame::ElementId("blamed-lines") : frame::ElementId("revisions");
    explore.update(f.app(), [&](explore::Explore& e, auto& cx) {
      if (blame) {
        e.open_blame(*zorv_git::Oid::from_hex(head), "long.txt", std::nullopt, cx);
      } else {
        e.open_history(*zorv_git::Oid::from_hex(head), "long.txt", std::nullopt, cx);
      }
    });
    ASSERT_TRUE(f.wait([&] { return offset() && f.window->bounds_of(list); }));
    f.window->scroll(f.window->bounds_of(list)->center(), frame::ScrollDelta::pixels(0, -200));
    ASSERT_EQ(offset(), 200);
    explore.update(f.app(), [](explore::Explore& e, auto& cx) { e.close(cx); });
    f.t().run_until_parked();
    ASSERT_EQ(f.read().nav().places().size(), 3u);  // the commit, the explored file, the commit again

    // The history holds commit, file, commit with the cursor on the last. The first Back lands on
    // the file at 200, the second on the first commit, and Forward returns to the file. Leaving
    // the file at the second Back records its offset again, and that must still be 200.
    f.dispatch(act::zorv::GoBack{});
    ASSERT_TRUE(f.wait([&] { return offset() == 200; })) << "restored where it was left";
    f.t().run_until_parked();  // as a user, who acts after the frame
    f.dispatch(act::zorv::GoBack{});
    ASSERT_TRUE(f.wait([&] { return !explore.read(f.app()).mode(); }));
    f.dispatch(act::zorv::GoForward{});
    EXPECT_TRUE(f.wait([&] { return offset() == 200; }))
        << "landed at " << offset().value_or(-1) << " after leaving it unscrolled";
  }
}

TEST(ShellActions, CloseFileViewSelectsTheChangesThenGoesOn) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  ASSERT_TRUE(f.wait_loaded());
  bool reached_outer = false;
  // A handler on the app stands outside the window, so it is reached when the shell leaves the
  // action to outer handlers.
  f.app().on_action<act::zorv::CloseFileView>([&](const auto&, frame::App&) { reached_outer = true; });
  f.dispatch(act::zorv::CloseFileView{});
  EXPECT_TRUE(std::holds_alternative<graph::WorkingChanges>(f.selection()));
  EXPECT_FALSE(reached_outer);
  // The working changes are selected already, so this press finds nothing left to close and goes
  // on outward.
  f.dispatch(act::zorv::CloseFileView{});
  EXPECT_TRUE(reached_outer);

  // Without a repository the action goes on at once; repository actions do nothing.
  f.show(std::nullopt);
  reached_outer = false;
  f.dispatch(act::zorv::CloseFileView{});
  EXPECT_TRUE(reached_outer);
  bool undo_reached = false;
  f.app().on_action<act::undo::Undo>([&](const auto&, frame::App&) { undo_reached = true; });
  // Unlike CloseFileView, a repository action stops at the shell when no repository is shown; it
  // does not reach the app's handler.
  f.dispatch(act::undo::Undo{});
  EXPECT_FALSE(undo_reached);
}

TEST(ShellActions, OpenDiffFillsTheCentreAndCloseFileViewBringsTheGraphBack) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  ASSERT_TRUE(f.wait_loaded());
  const RepoViews* views = f.read().shown();
  frame::Window& w = f.window->window();
  // The path of the commit file open in the centre, or none. It is read anew at each call because
  // opening happens after the action.
  auto open_path = [&]() -> std::optional<std::string> {
    const auto* open = views->inspection.read(f.app()).open();
    return open ? std::optional<std::string>(open->file.path) : std::nullopt;
  };
  // The work-in-progress row, then the newest commit.
  f.dispatch(act::graph::SelectNext{});
  f.dispatch(act::graph::SelectNext{});
  ASSERT_TRUE(std::holds_alternative<graph::SelectedCommit>(f.selection()));

  // In the graph: the diff takes the centre and the keyboard.
  f.dispatch(act::graph::OpenDiff{});
  ASSERT_TRUE(f.wait([&] { return open_path() && f.window->bounds_of("diff").has_value(); }));
  EXPECT_EQ(open_path(), "a.txt");
  EXPECT_FALSE(f.window->bounds_of("graph").has_value());
  EXPECT_TRUE(views->diff.read(f.app()).focus_handle().is_focused(w));
  EXPECT_EQ(views->focused_file(f.app()), "a.txt");
  f.dispatch(act::zorv::CloseFileView{});
  EXPECT_FALSE(open_path());
  EXPECT_TRUE(f.window->bounds_of("graph").has_value());
  EXPECT_TRUE(views->graph.read(f.app()).focus_handle().is_focused(w));
  EXPECT_TRUE(std::holds_alternative<graph::SelectedCommit>(f.selection())) << "one thing closes per press";

  // In the inspector: the keyboard stays there through opening and closing.
  views->inspector.read(f.app()).focus_handle().focus(w);
  f.dispatch(act::graph::OpenDiff{});
  ASSERT_TRUE(f.wait([&] { return open_path().has_value(); }));
  // Lets any delayed move of the focus happen first, so that the check below would notice the diff
  // taking the keyboard.
  f.t().run_until_parked();
  EXPECT_TRUE(views->inspector.read(f.app()).focus_handle().is_focused(w));
  f.dispatch(act::zorv::CloseFileView{});
  EXPECT_FALSE(open_path());
  EXPECT_TRUE(views->inspector.read(f.app()).focus_handle().is_focused(w));

  // The uncommitted changes: their first changed file opens in the working diff, which takes the
  // keyboard; a clean work tree opens nothing.
  f.dispatch(act::zorv::ShowChanges{});
  // The action is meant to start from the graph, and the keyboard was left in the inspector by the
  // steps above.
  views->graph.read(f.app()).focus_handle().focus(w);
  // Uncommitted files open in the staging view's own diff, separate from the inspection that
  // open_path reads.
  auto working_path = [&]() -> std::optional<std::string> {
    const auto& open = views->staging.actions.read(f.app()).diff().open();
    return open ? std::optional<std::string>(open->request.path) : std::nullopt;
  };
  f.dispatch(act::graph::OpenDiff{});
  EXPECT_FALSE(working_path());
  // b.txt is written first and yet a.txt is the one that opens, so the choice follows the order of
  // the status entries and not the time of the change.
  f.repos.front()->write("b.txt", "new\n");
  f.repos.front()->write("a.txt", "3\n");
  views->repo.read(f.app()).request_status();
  ASSERT_TRUE(f.wait([&] {
    const auto& status = views->repo.read(f.app()).status();
    return status && status->entries.size() == 2;
  }));
  f.dispatch(act::graph::OpenDiff{});
  ASSERT_TRUE(f.wait([&] { return working_path() && f.window->bounds_of("working-diff").has_value(); }));
  EXPECT_EQ(working_path(), "a.txt");
  EXPECT_TRUE(views->staging.pane.read(f.app()).focus_handle().is_focused(w));
}

// The fix-up gives the graph the keyboard when the focused element is no longer drawn, and
// leaves it where the user works: the search field, the inspector, an open context menu.
TEST(ShellFocusFixUp, ADroppedFocusGoesToTheGraphUnlessTheUserIsBusy) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  ASSERT_TRUE(f.wait_loaded());
  const RepoViews* views = f.read().shown();
  frame::Window& w = f.window->window();
  const frame::FocusHandle& graph = views->graph.read(f.app()).focus_handle();
  // A handle that no element is given, so focusing it stands for a focus whose element has gone
  // from the screen.
  frame::FocusHandle undrawn = f.app().focus_handle();
  std::optional<frame::Entity<zorv_ui::components::menu::ContextMenu>> menu;
  struct Case {
    const char* what;
    std::function<void()> busy;
    bool graph_takes_it;
  };
  const Case cases[] = {
      {"a focus on an element no frame draws", [&] { undrawn.focus(w); }, true},
      {"the search field",
       [&] {
         views->top_bar.update(f.app(), [&](auto& bar, auto& cx) { bar.focus_search(w, cx); });
       },
       false},
      {"the inspector", [&] { views->inspector.read(f.app()).focus_handle().focus(w); }, false},
      {"a context menu open, nothing focused",
       [&] {
         menu = f.app().new_entity<zorv_ui::components::menu::ContextMenu>([](auto& cx) {
           return zorv_ui::components::menu::ContextMenu(
               {zorv_ui::components::menu::MenuItem::make_action(frame::SharedString("Item"))}, cx);
         });
         w.blur();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.busy();
    f.t().run_until_parked();
    // The graph must not have the keyboard beforehand, or the case that expects it there would
    // pass without the fix-up.
    ASSERT_FALSE(graph.is_focused(w));
    f.shell.update(f.app(), [&](Shell& s, Shell::Cx& cx) { s.focus_fix_up(w, cx); });
    f.t().run_until_parked();
    EXPECT_EQ(graph.is_focused(w), c.graph_takes_it);
    // Releases the menu here, as an open menu counts as the user being busy and would affect a
    // case added after it.
    menu.reset();
  }
}

// zorv::ContinueOperation goes through the commit box: the merge is concluded with the
// message the user wrote there, not with git's prepared one.
TEST(ShellActions, ContinueOperationConcludesAMergeWithTheCommitBoxMessage) {
  ShellFixture f;
  fs::path repo = f.repo();
  zorv_testing::GitRepo& git = *f.repos.back();
  git.git({"checkout", "-q", "-b", "side"});
  git.commit_file("b.txt", "side\n", "on side");
  git.git({"checkout", "-q", "-"});
  // The main branch has no commit of its own since the split, so without --no-ff git would
  // fast-forward and leave no merge to continue. --no-commit stops before the commit, with
  // MERGE_HEAD in place.
  git.git({"merge", "-q", "--no-ff", "--no-commit", "side"});
  f.open(repo);
  ASSERT_TRUE(f.wait_loaded());
  const RepoViews* views = f.read().shown();
  ASSERT_TRUE(f.wait([&] { return views->integrate.read(f.app()).in_progress().has_value(); }));
  auto box = views->staging.commit_box;
  auto summary = box.read(f.app()).summary();
  // The prepared message arrives first; the user's own replaces it.
  ASSERT_TRUE(f.wait([&] { return !summary.read(f.app()).text().empty(); }));
  summary.update(f.app(), [](auto& field, auto& cx) { field.set_text("Join the side work", cx); });
  f.dispatch(act::zorv::ContinueOperation{});
  // Git removes MERGE_HEAD when the merge is concluded, which makes it a sign of the end that does
  // not depend on the shell's own state.
  ASSERT_TRUE(f.wait([&] { return !fs::exists(repo / ".git" / "MERGE_HEAD"); }));
  EXPECT_EQ(git.out({"log", "-1", "--format=%s"}), "Join the side work");
  EXPECT_EQ(git.out({"rev-list", "--count", "--merges", "HEAD"}), "1");
}

TEST(ShellPalette, OpensWithTheOtherRepositoriesAndGivesTheKeyboardBack) {
  ShellFixture f;
  fs::path a = f.repo();
  fs::path b = f.repo();
  f.use_store({a, b});
  f.open(a);
  ASSERT_TRUE(f.wait_loaded());
  f.dispatch(act::zorv::TogglePalette{});
  const auto& palette = f.read().palette().read(f.app());
  ASSERT_TRUE(palette.is_open());
  std::vector<std::string> titles;
  // Titles are copied as strings, so the lists can be searched for whole titles: the other
  // repository must be offered, the shown one must not.
  for (const auto& e : *palette.entries()) titles.emplace_back(e.title.view());
  std::string other = "Open repository " + b.filename().string();
  EXPECT_NE(std::find(titles.begin(), titles.end(), other), titles.end());
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "Open repository " + a.filename().string()), titles.end());
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Fetch"), titles.end());

  f.dispatch(act::palette::Close{});
  EXPECT_TRUE(f.read().shown()->graph.read(f.app()).focus_handle().is_focused(f.window->window()));
}

// What a typed word finds first among the entries of a real repository: a branch to check
// out, the current branch's menu, a stash, the open file's blame, a command.
TEST(ShellPalette, TypedWordsFindTheRepositorysEntriesFirst) {
  ShellFixture f;
  fs::path repo = f.repo();
  zorv_testing::GitRepo& git = *f.repos.back();
  git.git({"branch", "feature"});
  git.write("a.txt", "stashed\n");
  // Stashing puts a.txt back to its committed text, so the repository has one stash and no
  // uncommitted change.
  git.git({"stash", "push", "-q", "-m", "parked"});
  f.open(repo);
  ASSERT_TRUE(f.wait_loaded());
  const RepoViews* views = f.read().shown();
  ASSERT_TRUE(f.wait([&] {
    const auto& refs = views->refs.read(f.app());
    // The stash must be in the refs before the palette opens, because the entries are looked at
    // once below and not polled.
    return refs.loaded() && refs.snapshot().stashes.size() == 1;
  }));
  // The newest commit with its file open.
  f.dispatch(act::graph::SelectNext{});
  f.dispatch(act::graph::SelectNext{});
  f.dispatch(act::graph::OpenDiff{});
  ASSERT_TRUE(f.wait([&] { return views->inspection.read(f.app()).open() != nullptr; }));
  f.dispatch(act::zorv::TogglePalette{});
  const auto& palette = f.read().palette().read(f.app());
  ASSERT_TRUE(palette.is_open());
  const std::vector<palette::PaletteEntry>& entries = *palette.entries();
  // The titles of the three best entries for a word; rank_entries returns indexes into `entries`
  // with the best first.
  auto top = [&](std::string_view word) {
    std::vector<std::string> out;
    for (size_t i : palette::rank_entries(entries, {}, word)) {
      out.emplace_back(entries[i].title.view());
      if (out.size() == 3) break;
    }
    return out;
  };
  // Equal scores keep the entry order: the graph's items of the selected commit, the commands,
  // then the branches, amending and the stashes.
  struct Case {
    std::string_view word;
    std::vector<std::string> best;  // the first rows, in order
  };
  const Case cases[] = {
      {"feature", {"feature › Checkout feature", "feature › Merge feature into main"}},
      {"commit", {"Open the commit's next file", "Open the commit's previous file", "Amend the last commit"}},
      {"merge", {"feature › Merge feature into main"}},
      {"delete", {"feature › Delete feature", "main › Delete main", "Delete main"}},
      // "Pop" scores 7 + 5 + 5, "Open the commit's previous file" 1 + 1 + 7.
      {"pop", {"Pop stash: stash@{0}", "Open the commit's previous file"}},
      {"blame", {"Blame: a.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = top(c.word);
    // Compares just the leading rows a case names, so "merge" fixes one row and leaves the others
    // open. Taking the smaller size keeps resize from adding empty titles, and a result that is
    // too short still fails.
    got.resize(std::min(got.size(), c.best.size()));
    EXPECT_EQ(got, c.best) << c.word;
  }
}

// The Settings page is a layer over the window root, not inside it: while it has the keyboard,
// the window's own actions are not on the key path.
TEST(ShellLayout, TheSettingsPageIsALayerBesideTheWindowRoot) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  ASSERT_TRUE(f.wait_loaded());
  frame::Window& w = f.window->window();
  f.shell.update(f.app(), [&](Shell& s, Shell::Cx& cx) { s.open_settings(std::nullopt, w, cx); });
  f.t().run_until_parked();
  ASSERT_TRUE(f.read().settings_page().has_value());
  ASSERT_TRUE(f.wait([&] { return f.read().settings_page()->read(f.app()).focus_handle().contains_focused(w); }));
  const std::string tree = w.element_tree_json();
  const size_t focus = tree.find("\"focus\":[");
  ASSERT_NE(focus, std::string::npos);
  // Cuts the focus path out of the tree's JSON, up to the first closing bracket. The names are
  // matched with their quotes, so a longer name that contains one of them does not count.
  const std::string path = tree.substr(focus, tree.find(']', focus) - focus);
  EXPECT_THAT(path, HasSubstr("\"settings-slot\""));
  EXPECT_THAT(path, Not(HasSubstr("\"window-root\"")));
  EXPECT_TRUE(f.window->bounds_of("window-root").has_value()) << "the root stays, without its panels";
  EXPECT_FALSE(f.window->bounds_of("sidebar-column").has_value());
}

TEST(ShellLayout, PanelsAndHandlesAtTheirWidths) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  // Reports a missing element and returns empty bounds, so the remaining measurements are still
  // checked after one failure.
  auto bounds = [&](const char* id) {
    auto b = f.window->bounds_of(frame::ElementId(frame::SharedString(std::string(id))));
    EXPECT_TRUE(b.has_value()) << id;
    return b.value_or(frame::Bounds{});
  };
  EXPECT_EQ(bounds("sidebar-column").size.width, 260);
  EXPECT_EQ(bounds("inspector-column").size.width, 390);
  EXPECT_EQ(bounds("top-bar").size.height, 52);
  EXPECT_EQ(bounds("centre-pane").size.width, 1440 - 260 - 390);
  // The inspector view's root shares its grip's id; the grip is the narrow one.
  auto inspector_grip_bounds = [&] {
    // Keeps the box narrower than 20 pixels among those that share the id. With no such box the
    // result is empty and the position checks fail.
    frame::Bounds out;
    for (const frame::Bounds& b : f.window->window().all_element_bounds(frame::ElementId("inspector"))) {
      if (b.size.width < 20) out = b;
    }
    return out;
  };
  EXPECT_EQ(bounds("sidebar-column").center().x, 130);
  // Each grip is centred on its panel's edge; the inspector's stops at the top bar.
  EXPECT_EQ(bounds("sidebar").center().x, 260) << "grip";
  frame::Bounds inspector_grip = inspector_grip_bounds();
  // The inspector is 390 wide at the right edge, so its grip is centred at 1050; it runs from
  // below the 52 pixel top bar to the window's bottom while the log is hidden.
  EXPECT_EQ(inspector_grip.center().x, 1440 - 390);
  EXPECT_EQ(inspector_grip.top(), 52);
  EXPECT_EQ(inspector_grip.bottom(), 900);
  EXPECT_FALSE(f.window->bounds_of("command-log-element").has_value());

  f.dispatch(act::command_log::ToggleCommandLog{});
  EXPECT_EQ(bounds("command-log-element").size.height, 260);
  EXPECT_EQ(bounds("command-log-element").origin.x, 260);
  // The log takes the lowest 260 pixels, so the grip now ends at 640, the same height at which the
  // log's own grip is centred.
  EXPECT_EQ(inspector_grip_bounds().bottom(), 900 - 260);
  EXPECT_EQ(bounds("command_log").center().y, 900 - 260);
  EXPECT_FALSE(layout::Shared::current(f.app()).command_log_hidden);
}

TEST(ShellLayout, ToggleKeysHideAndShowPanelsWithoutAnimation) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  f.dispatch(act::zorv::ToggleSidebar{});
  EXPECT_FALSE(f.window->bounds_of("sidebar-column").has_value());
  // The closing animation belongs to a collapse by drag; a toggle by action starts no transition.
  EXPECT_FALSE(f.read().panel_transition().has_value());
  EXPECT_EQ(f.window->bounds_of("sidebar")->left(), 0);  // the grip lies at the window's edge
  f.dispatch(act::zorv::ToggleInspector{});
  EXPECT_FALSE(f.window->bounds_of("inspector-column").has_value());
  EXPECT_EQ(f.window->bounds_of("centre-pane")->size.width, 1440);
  f.dispatch(act::zorv::ToggleSidebar{});
  f.dispatch(act::zorv::ToggleInspector{});
  EXPECT_EQ(f.window->bounds_of("sidebar-column")->size.width, 260);
  EXPECT_EQ(f.window->bounds_of("inspector-column")->size.width, 390);
  layout::WindowLayout record = layout::Shared::current(f.app());
  EXPECT_FALSE(record.sidebar_hidden);
  EXPECT_FALSE(record.inspector_hidden);
}

TEST(ShellLayout, DraggingTheSidebarTo90PxCollapsesItAndKeepsItsSize) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  auto grip = f.window->bounds_of("sidebar");
  ASSERT_TRUE(grip.has_value());
  frame::Point<float> at = grip->center();
  f.window->mouse_down(at);
  // The sidebar starts at the window's left edge, so its width equals the pointer's x, and the
  // last move leaves it at 300.
  for (float x : {250.f, 200.f, 300.f}) f.window->mouse_move({x, at.y}, frame::MouseButton::Left);
  f.t().run_until_parked();
  EXPECT_EQ(f.window->bounds_of("sidebar-column")->size.width, 300);
  f.window->mouse_move({90, at.y}, frame::MouseButton::Left);
  f.window->mouse_up({90, at.y});
  f.t().run_until_parked();
  layout::WindowLayout record = layout::Shared::current(f.app());
  EXPECT_TRUE(record.sidebar_hidden);
  EXPECT_EQ(record.size(layout::LayoutSlot::Sidebar), std::nullopt);  // the size before the drag
  ASSERT_TRUE(f.read().panel_transition().has_value());
  // The animation starts from the width last drawn, 300, while the record still has no size of its
  // own, so the sidebar comes back at its default 260.
  EXPECT_EQ(f.read().panel_transition()->former, 300);
  // The sidebar's view shrinks inside the closing box.
  auto closing = f.window->bounds_of("snap-shut-panel");
  ASSERT_TRUE(closing.has_value());
  EXPECT_LE(closing->size.width, 300);
  EXPECT_EQ(f.window->bounds_of("sidebar-column")->left(), closing->left());
  f.t().advance_clock(std::chrono::milliseconds(90));
  f.window->draw();
  // A collapse takes 180 ms, so after 90 ms half of the 300 pixels is left. The explicit draw lays
  // out a frame at the new time.
  EXPECT_NEAR(f.window->bounds_of("snap-shut-panel")->size.width, 150, 1);

  // Brings the total to 200 ms, past the 180 ms after which the timer ends the transition.
  f.t().advance_clock(std::chrono::milliseconds(110));
  EXPECT_FALSE(f.read().panel_transition().has_value());
  EXPECT_FALSE(f.window->bounds_of("snap-shut-panel").has_value());

  // A double click on the grip sets the slot back to its default size.
  f.dispatch(act::zorv::ToggleSidebar{});
  grip = f.window->bounds_of("sidebar");
  f.window->mouse_down(grip->center());
  f.window->mouse_move({380, grip->center().y}, frame::MouseButton::Left);
  f.window->mouse_up({380, grip->center().y});
  f.t().run_until_parked();
  // A drag that ends on an open panel does store its size, in contrast to the collapse above.
  EXPECT_EQ(layout::Shared::current(f.app()).size(layout::LayoutSlot::Sidebar), 380u);
  grip = f.window->bounds_of("sidebar");
  // The last argument is the click count: the press with 2 is the double click, and it clears the
  // stored size instead of writing 260.
  f.window->click(grip->center(), frame::MouseButton::Left, {}, 1);
  f.window->click(grip->center(), frame::MouseButton::Left, {}, 2);
  f.t().run_until_parked();
  EXPECT_EQ(layout::Shared::current(f.app()).size(layout::LayoutSlot::Sidebar), std::nullopt);
  EXPECT_EQ(f.window->bounds_of("sidebar-column")->size.width, 260);
}

TEST(ShellStartScreens, RunSendsTheCommandOnceTheHistoryIsLoaded) {
  ShellFixture f;
  fs::path repo = f.repo();
  f.open(repo);
  // Called right after opening, without waiting for the load, because the point is that the shell
  // itself holds the command back.
  f.shell.update(f.app(), [&](Shell& s, Shell::Cx& cx) {
    s.show_start_screen("run:view.toggle-sidebar", f.window->window(), cx);
  });
  EXPECT_TRUE(f.wait([&] { return layout::Shared::current(f.app()).sidebar_hidden; }));
  // Read as soon as the sidebar is found hidden: had the command been sent early, the history
  // could still be loading here.
  EXPECT_TRUE(f.read().shown()->repo.read(f.app()).history_loaded());
}

}  // namespace
}  // namespace zorv_app::shell
