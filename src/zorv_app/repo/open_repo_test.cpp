/*
 * Exercises an opened repository end to end: real git repositories on disk, a two-thread worker
 * pool and a headless app whose loop the tests drive themselves. Loads land asynchronously, so a
 * test waits for a visible condition before it checks values, and runs the loop until it is parked
 * when it wants to show that nothing further happens. Reloads are told apart by the history's load
 * number, and log lines are captured to prove that a load is reported once.
 */
#include "zorv_app/repo/open_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_base/log.h"
#include "zorv_store/store/store.h"

namespace zorv_app::repo {
namespace {

namespace fs = std::filesystem;
using zorv_git::refresh::WatchState;
using zorv_git::loader::HistoryFilter;
using zorv_git::loader::HistoryFocus;

// Captures log lines for the life of the value.
struct LogLines {
  std::vector<std::string> lines;
  // The sink holds `this`, so the value has to stay where it was built. Tests create it before
  // opening the repository, otherwise early lines would be missed.
  explicit LogLines(zorv_base::log::Level level = zorv_base::log::Level::Info) {
    zorv_base::log::set_for_test(level, [this](std::string_view l) { lines.emplace_back(l); });
  }
  // Removes the sink before `lines` goes away; a later log line would otherwise write into a
  // destroyed vector.
  ~LogLines() { zorv_base::log::set_for_test(zorv_base::log::Level::Warn, nullptr); }
  // Counts lines that contain the text, not occurrences: a line that holds it twice adds one.
  size_t count(std::string_view text) const {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; });
  }
};

// A headless app with a worker pool and a repository of two commits.
struct Fixture {
  // Members are destroyed in reverse order, so the repository goes first, then the workers, and
  // the app last.
  frame::headless::TestApp t;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo repo;

  // Both commits touch the same file, so a freshly opened fixture has a history of two rows and a
  // clean worktree.
  Fixture() {
    repo.commit_file("a.txt", "1\n", "first");
    repo.commit_file("a.txt", "2\n", "second");
  }
  frame::App& app() { return t.app(); }
  frame::Entity<OpenRepo> open(const fs::path& path, SavedRepoState saved = {}) {
    return OpenRepo::create(app(), OpenRepo::open(workers, path, std::move(saved)));
  }
  const OpenRepo& read(const frame::Entity<OpenRepo>& e) { return e.read(app()); }
  // Drives the app's loop until the condition holds and gives false after 20 seconds, so callers
  // have to check the result.
  bool wait(const std::function<bool()>& done) { return t.run_until(done, std::chrono::seconds(20)); }
  // History and status are separate results, so both are required; the status is looked at only
  // once the history is there.
  bool wait_loaded(const frame::Entity<OpenRepo>& e) {
    return wait([&] { return read(e).history_loaded() && read(e).status()->loaded; });
  }
};

// Absolute paths come back untouched, even with `..` or a symbolic link in them. Relative ones
// become canonical if they exist and stay as given if they don't; the empty path stays empty.
TEST(OpenRepoPaths, AnAbsolutePathIsKeptAndOthersResolveWhenTheyCan) {
  zorv_testing::TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_symlink(dir / "real", dir / "link");
  // `fs::relative` resolves symbolic links in both arguments first, so the result already leads to
  // `real` and no longer passes through `link`.
  fs::path relative = fs::relative(dir / "link", fs::current_path());
  struct Case {
    fs::path given;
    fs::path kept;
  } cases[] = {
      {dir / "real" / ".." / "real", dir / "real" / ".." / "real"},
      {dir / "link", dir / "link"},
      {relative, fs::canonical(dir / "real")},
      {"no-such-folder/anywhere", "no-such-folder/anywhere"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolve_repo_path(c.given), c.kept) << c.given;
}

TEST(OpenRepo, LoadsHistoryAndStatusAndLogsEachLoadOnce) {
  Fixture f;
  // Written before the repository opens, so the first status already has to count one untracked
  // file.
  f.repo.write("new.txt", "x\n");
  LogLines log;
  auto repo = f.open(f.repo.path());
  ASSERT_TRUE(f.wait_loaded(repo));
  const OpenRepo& r = f.read(repo);
  EXPECT_EQ(r.path(), f.repo.path());
  EXPECT_EQ(r.name().str(), f.repo.path().filename().string());
  EXPECT_EQ(r.history()->row_count, 2u);
  EXPECT_EQ(r.history_error(), nullptr);
  EXPECT_EQ(r.status()->untracked, 1u);
  // The model carries the command log shared by the program, not one of its own, which it would
  // create if the options held none.
  EXPECT_EQ(r.model()->command_log(), shared_command_log());
  EXPECT_EQ(log.count("history loaded"), 1u);
  // Looks for the commit count in the log text, so the wording `commits=2` is part of what this
  // test fixes.
  EXPECT_EQ(log.count("commits=2"), 1u);
  EXPECT_EQ(log.count("loading the history failed"), 0u);
}

// Opening still yields an entity when the path leads nowhere; the failure arrives later as the
// history's error.
TEST(OpenRepo, ARepositoryThatCannotBeOpenedLogsItsErrorOnce) {
  Fixture f;
  LogLines log;
  auto repo = f.open("no-such-repository-here");
  ASSERT_TRUE(f.wait([&] { return f.read(repo).history_error() != nullptr; }));
  // Lets remaining work finish before counting, so a second report of the same error would be
  // seen.
  f.t.run_until_parked();
  EXPECT_EQ(f.read(repo).path(), fs::path("no-such-repository-here"));
  EXPECT_FALSE(f.read(repo).history_loaded());
  EXPECT_EQ(log.count("loading the history failed"), 1u);
  EXPECT_EQ(log.count("history loaded"), 0u);
}

TEST(OpenRepo, ChangesOnDiskRereadTheStatusAndReloadTheHistory) {
  Fixture f;
  auto repo = f.open(f.repo.path());
  ASSERT_TRUE(f.wait_loaded(repo));
  // The watcher starts only after the first successful open. Without this wait the write below
  // could come before watching begins and go unnoticed.
  ASSERT_TRUE(f.wait([&] { return f.read(repo).model()->refresher()->latest()->watch == WatchState::Watching; }));

  f.repo.write("b.txt", "new\n");
  // An untracked file changes the status but no ref, so the status alone is waited for.
  ASSERT_TRUE(f.wait([&] { return f.read(repo).status()->untracked == 1; }));

  f.repo.commit("third");
  // The history pointer is tested before it is read, so a moment without a history counts as not
  // done yet. Two commits from the fixture plus this one make three rows.
  ASSERT_TRUE(f.wait([&] { return f.read(repo).history() && f.read(repo).history()->row_count == 3; }));
  // Waited for separately, since a reloaded history doesn't show that the status has been read
  // again; the count returns to 0 once `b.txt` is committed.
  EXPECT_TRUE(f.wait([&] { return f.read(repo).status()->untracked == 0; }));
}

TEST(OpenRepo, RefreshIfUnwatchedActsOnlyWhenWatchingFailed) {
  Fixture f;
  auto repo = f.open(f.repo.path());
  ASSERT_TRUE(f.wait_loaded(repo));
  // Start-up has to be over first, or the watcher's own move to Watching could overwrite the
  // states set by hand below.
  ASSERT_TRUE(f.wait([&] { return f.read(repo).model()->refresher()->latest()->watch == WatchState::Watching; }));
  const auto& refresher = f.read(repo).model()->refresher();
  // Baseline for the reload checks: an equal number later means no new load landed, a greater one
  // means that a load did.
  uint64_t loads = f.read(repo).history()->load_number;

  for (WatchState s : {WatchState::Off, WatchState::Starting, WatchState::Watching}) {
    refresher->set_watch_state(s, nullptr);
    EXPECT_FALSE(repo.update(f.app(), [](OpenRepo& r, auto&) { return r.refresh_if_unwatched(); }));
  }
  // A false return alone wouldn't rule out a queued load, so the loop runs dry before the number
  // is compared.
  f.t.run_until_parked();
  EXPECT_EQ(f.read(repo).history()->load_number, loads);

  refresher->set_watch_state(WatchState::Failed, nullptr);
  EXPECT_TRUE(repo.update(f.app(), [](OpenRepo& r, auto&) { return r.refresh_if_unwatched(); }));
  EXPECT_TRUE(f.wait([&] { return f.read(repo).history()->load_number > loads; }));
}

// A store in a temporary place.
struct StoreFixture {
  // Declared before `store`, whose initializer builds its folders from it; the reverse order of
  // destruction also keeps the folder until the store is gone.
  zorv_testing::TempDir root{"zorv-shell-store"};
  zorv_store::store::Store store = [&] {
    zorv_store::store::Dirs dirs{root / "config", root / "state", root / "home"};
    auto s = zorv_store::store::Store::open(dirs, {});
    if (!s) ADD_FAILURE() << s.error().message();
    return std::move(*s);
  }();
  // Flushes first, so that a state saved just before is in the snapshot that is read.
  zorv_store::store::RepoState saved_state(const fs::path& path) {
    EXPECT_TRUE(store.flush().has_value());
    return store.snapshot()->ui.repo_state(path);
  }
};

TEST(OpenRepo, AFilterIsAppliedAndSavedOnlyWhenItDiffers) {
  Fixture f;
  StoreFixture s;
  // The saved state brings the store handle along, which gives the entity a place to save its
  // filter.
  auto repo = f.open(f.repo.path(), repo::saved_repo_state(s.store, f.repo.path()));
  ASSERT_TRUE(f.wait_loaded(repo));
  uint64_t loads = f.read(repo).history()->load_number;
  // Counts the entity's notifications, which separates a filter that was taken over from one that
  // was ignored.
  int notified = 0;
  auto watch = f.app().observe(repo, [&](const auto&, frame::App&) { ++notified; });

  // Setting an equal filter must neither notify nor reload, so both counters have to stand still.
  HistoryFilter same = f.read(repo).filter();
  repo.update(f.app(), [&](OpenRepo& r, auto& cx) { r.set_filter(same, cx); });
  f.t.run_until_parked();
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(f.read(repo).history()->load_number, loads);

  HistoryFilter other = same;
  // Two fields change in one call, yet one notification is expected.
  other.focus = HistoryFocus::current_branch();
  other.hide_tags = true;
  repo.update(f.app(), [&](OpenRepo& r, auto& cx) { r.set_filter(other, cx); });
  // Counted before the loop runs on: the reload it starts notifies again when it lands.
  EXPECT_EQ(notified, 1);
  f.t.run_until_parked();
  EXPECT_EQ(f.read(repo).filter(), other);
  ASSERT_TRUE(f.wait([&] { return f.read(repo).history()->load_number > loads; }));
  // Checks the filter recorded in the loaded history, which proves that the reload ran with the
  // new filter and not just that one ran.
  EXPECT_TRUE(f.read(repo).history()->filter.hide_tags);

  // Saved states are filed under the canonical path, so the lookup has to use it too.
  auto saved = s.saved_state(fs::canonical(f.repo.path()));
  // Focus on the current branch is stored as a flag without a ref name. The stored fields are the
  // inverse of the filter's: `hide_tags` true becomes `show_tags` false, while the untouched
  // remote branches stay shown.
  EXPECT_TRUE(saved.current_branch_only);
  EXPECT_FALSE(saved.focus.has_value());
  EXPECT_FALSE(saved.show_tags);
  EXPECT_TRUE(saved.show_remote_branches);
}

// Goes from stored state to filter and back; `show_tags` false has to become `hide_tags` true, and
// the hidden branches have to survive both ways.
TEST(OpenRepo, TheSavedStateGivesTheFirstFilterAndNamedFocusRoundTrips) {
  zorv_store::store::RepoState state;
  state.show_tags = false;
  state.show_remote_branches = false;
  state.focus = "refs/heads/topic";
  state.current_branch_only = true;  // a named focus wins
  state.hidden_branches = {"refs/heads/old"};
  HistoryFilter filter = filter_from_repo_state(state);
  EXPECT_EQ(filter.focus, HistoryFocus::one_ref("refs/heads/topic"));
  EXPECT_TRUE(filter.hide_tags);
  EXPECT_TRUE(filter.hide_remote_branches);
  EXPECT_EQ(filter.hidden, std::set<std::string>{"refs/heads/old"});

  // Expanded commits are added before converting back, to show that they leave the focus and the
  // hidden branches as they were.
  filter.expanded.insert(zorv_git::Oid{});
  auto back = repo_filter_of(filter);
  EXPECT_EQ(back.focus, zorv_store::store::RepoFilter::Focus::Branch);
  EXPECT_EQ(back.branch, "refs/heads/topic");
  EXPECT_TRUE(back.hide_tags);
  EXPECT_EQ(back.hidden, filter.hidden);
}

TEST(OpenRepo, DroppingTheEntityEndsItsTasksAndStopsTheWatcher) {
  Fixture f;
  // Held outside the block on purpose: the refresher outlives its model here, so only an explicit
  // close can stop it, not the release of the last reference.
  std::shared_ptr<zorv_git::refresh::Refresher> refresher;
  {
    auto repo = f.open(f.repo.path());
    ASSERT_TRUE(f.wait_loaded(repo));
    refresher = f.read(repo).model()->refresher();
  }
  // Lets work left over from the drop finish, so that the batch count read next is final.
  f.t.run_until_parked();
  // The closed refresher counts nothing any more.
  uint64_t batches = refresher->latest()->batches;
  // Would be counted by a live refresher; after the model's destructor has closed it, the count
  // has to stay the same.
  refresher->note_changes(zorv_git::refresh::ChangeFlags::WORKTREE);
  EXPECT_EQ(refresher->latest()->batches, batches);
}

}  // namespace
}  // namespace zorv_app::repo
