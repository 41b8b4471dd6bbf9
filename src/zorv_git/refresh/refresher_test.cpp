#include "zorv_git/refresh/refresher.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>

#include "testing/git_repo.h"
#include "zorv_git/refresh/change_flags.h"

namespace zorv_git::refresh {
namespace {

using namespace std::chrono_literals;

// Batches, then the refs, index and work-tree changes.
using Counters = std::array<uint64_t, 4>;
Counters counters(const RefreshState& s) { return {s.batches, s.refs_changes, s.index_changes, s.worktree_changes}; }

// What the history callback saw; shared with it, since a refresh job may still call it after
// the test let go of the Refresher.
struct HistoryCalls {
  std::mutex lock;
  std::condition_variable called;
  std::vector<RefreshToken> held;
  int calls = 0;
  bool hold = false;  // keep the tokens until released
};

// A Refresher over a repository with the real watcher and workers, a short interval, and a
// history callback that counts its calls and can hold the tokens.
struct Watched {
  zorv_testing::GitRepo& repo;
  RepoWorkers workers = RepoWorkers::start(2);
  std::shared_ptr<HistoryCalls> history = std::make_shared<HistoryCalls>();
  std::shared_ptr<Refresher> refresher;
  ResultReader<RefreshState> reader;

  explicit Watched(zorv_testing::GitRepo& r, std::chrono::milliseconds interval = 20ms) : repo(r) {
    OpenOptions options;
    options.refresh_interval = interval;
    refresher = Refresher::create(
        workers, std::make_shared<PathWatchers>(),
        [history = history](std::optional<RefreshToken> token) {
          std::lock_guard guard(history->lock);
          ++history->calls;
          if (token && history->hold) history->held.push_back(std::move(*token));
          history->called.notify_all();
        },
        options);
    reader = refresher->reader();
  }
  ~Watched() {
    refresher->close();
    hold_tokens(false);
  }

  // Starts and waits for the first refresh, which follows the watches' set-up.
  void start() {
    refresher->start(*GitRepo::open(repo.path()));
    EXPECT_TRUE(refresher->wait_until_watching());
    wait([](const RefreshState& s) { return s.batches >= 1; });
  }
  RefreshState wait(const std::function<bool(const RefreshState&)>& done) {
    for (;;) {
      auto latest = reader.latest();
      if (done(*latest)) return *latest;
      auto poll = reader.wait_newer(30s);
      if (!poll.is_value()) {
        ADD_FAILURE() << "no refresh came";
        return *reader.latest();
      }
    }
  }
  // The history callback is called after the refresh is published.
  bool wait_history(int calls) {
    std::unique_lock guard(history->lock);
    return history->called.wait_for(guard, 30s, [&] { return history->calls >= calls; });
  }
  int history_count() {
    std::lock_guard guard(history->lock);
    return history->calls;
  }
  // Holding stops; releasing the held tokens lets the next refresh start.
  void hold_tokens(bool hold) {
    std::vector<RefreshToken> released;
    {
      std::lock_guard guard(history->lock);
      history->hold = hold;
      if (!hold) released = std::move(history->held);
    }
  }
};

TEST(Refresher, TheFirstRefreshCountsTheIndexAndTheWorkTree) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  Watched w(repo);
  EXPECT_EQ(w.refresher->latest()->watch, WatchState::Starting);
  w.start();
  EXPECT_EQ(w.refresher->latest()->watch, WatchState::Watching);
  EXPECT_EQ(counters(*w.refresher->latest()), (Counters{1, 0, 1, 1}));
  EXPECT_EQ(w.history_count(), 0);
}

TEST(Refresher, SeesAFileWrittenInANewNestedFolder) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  Watched w(repo);
  w.start();
  auto watcher = w.refresher->path_watchers()->watch("deep/er/est/file");
  auto other = w.refresher->path_watchers()->watch("a");
  const RefreshState before = *w.refresher->latest();
  repo.write("deep/er/est/file", "new\n");
  w.wait([&](const RefreshState&) { return watcher->is_stale(); });
  const RefreshState after = *w.refresher->latest();
  EXPECT_GT(after.worktree_changes, before.worktree_changes);
  EXPECT_EQ(after.refs_changes, before.refs_changes);
  EXPECT_EQ(after.index_changes, before.index_changes);
  EXPECT_FALSE(other->is_stale());
}

TEST(Refresher, ACommitFromOutsideReloadsTheHistoryBeforeTheNextRefresh) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  Watched w(repo);
  w.start();
  w.hold_tokens(true);
  const RefreshState before = *w.refresher->latest();
  repo.commit_file("a", "2\n", "c2");
  // git writes the index before it moves the branch, so both are counted by then.
  const RefreshState after = w.wait([&](const RefreshState& s) { return s.refs_changes > before.refs_changes; });
  EXPECT_GT(after.index_changes, before.index_changes);
  EXPECT_TRUE(w.wait_history(1));

  // While the history reload holds its token, no refresh starts.
  auto watcher = w.refresher->path_watchers()->watch("b");
  repo.write("b", "new\n");
  while (!w.reader.wait_newer(300ms).is_pending()) {
  }
  EXPECT_EQ(w.refresher->latest()->batches, after.batches);
  EXPECT_FALSE(watcher->is_stale());
  w.hold_tokens(false);
  w.wait([&](const RefreshState&) { return watcher->is_stale(); });
  EXPECT_GT(w.refresher->latest()->worktree_changes, after.worktree_changes);
}

TEST(Refresher, IgnoreRulesDecideWhichWorkTreeChangesCount) {
  zorv_testing::GitRepo repo;
  repo.write(".gitignore", "build/\n");
  repo.commit("c1");
  Watched w(repo);
  w.start();
  auto ignored = w.refresher->path_watchers()->watch("build/out");
  auto sentinel = w.refresher->path_watchers()->watch("sentinel");
  repo.write("build/out", "x\n");
  repo.write("sentinel", "x\n");
  w.wait([&](const RefreshState&) { return sentinel->is_stale(); });
  EXPECT_FALSE(ignored->is_stale());

  // Changing the rules is a work-tree change; so is the repository's own exclude file.
  for (const char* file : {".gitignore", ".git/info/exclude"}) {
    SCOPED_TRACE(file);
    const uint64_t before = w.refresher->latest()->worktree_changes;
    repo.write(file, "*.tmp\n");
    w.wait([&](const RefreshState& s) { return s.worktree_changes > before; });
  }
}

TEST(Refresher, ABurstOfWritesCostsARefreshPerInterval) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  const auto interval = 100ms;
  Watched w(repo, interval);
  w.start();
  const uint64_t before = w.refresher->latest()->batches;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) repo.write("burst/f" + std::to_string(i % 50) + "/" + std::to_string(i), "x\n");
  auto sentinel = w.refresher->path_watchers()->watch("sentinel");
  repo.write("sentinel", "x\n");
  w.wait([&](const RefreshState&) { return sentinel->is_stale(); });
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const uint64_t refreshes = w.refresher->latest()->batches - before;
  EXPECT_GE(refreshes, 1u);
  EXPECT_LE(refreshes, static_cast<uint64_t>(elapsed / interval) + 2) << "in " << (elapsed / 1ms) << " ms";
}

// A recheck counts the index alone, not before an interval has passed; without a refresh
// loop (not yet watching, or closed) there is none.
TEST(Refresher, ARecheckCountsTheIndexOnceAnIntervalLater) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  const auto interval = 100ms;
  Watched w(repo, interval);
  EXPECT_FALSE(w.refresher->recheck_index());
  w.start();
  const RefreshState before = *w.refresher->latest();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(w.refresher->recheck_index());
  const RefreshState after = w.wait([&](const RefreshState& s) { return s.index_changes > before.index_changes; });
  EXPECT_GE(std::chrono::steady_clock::now() - start, interval);
  EXPECT_EQ(counters(after), (Counters{before.batches + 1, before.refs_changes, before.index_changes + 1,
                                       before.worktree_changes}));
  w.refresher->close();
  EXPECT_FALSE(w.refresher->recheck_index());
}

TEST(Refresher, ABareRepositoryWatchesItsGitFolder) {
  zorv_testing::GitRepo source;
  source.commit_file("a", "1\n", "c1");
  zorv_testing::GitRepo repo({"--bare"});
  repo.git({"fetch", "-q", source.path().string(), "main:main"});
  Watched w(repo);
  w.start();
  const uint64_t before = w.refresher->latest()->refs_changes;
  repo.git({"tag", "v1", "main"});
  w.wait([&](const RefreshState& s) { return s.refs_changes > before; });
  EXPECT_TRUE(w.wait_history(1));
}

TEST(Refresher, AFailedWatchIsFinalAndOwnChangesAreStillCounted) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  auto opened = GitRepo::open(repo.path());
  ASSERT_TRUE(opened.has_value());
  Watched w(repo);
  // The work tree moves away after the repository was opened.
  std::filesystem::rename(repo.path(), repo.path().string() + "-moved");
  w.refresher->start(*opened);
  EXPECT_FALSE(w.refresher->wait_until_watching());
  std::filesystem::rename(repo.path().string() + "-moved", repo.path());
  const RefreshState failed = *w.refresher->latest();
  EXPECT_EQ(failed.watch, WatchState::Failed);
  ASSERT_NE(failed.error, nullptr);
  EXPECT_EQ(failed.error->message(), "could not watch " + repo.path().string() + " for changes");

  auto watcher = w.refresher->path_watchers()->watch("a");
  w.refresher->note_changes(ChangeFlags::REFS | ChangeFlags::WORKTREE);
  EXPECT_EQ(w.refresher->latest()->watch, WatchState::Failed);
  EXPECT_EQ(counters(*w.refresher->latest()), (Counters{1, 1, 0, 1}));
  EXPECT_TRUE(watcher->is_stale());
  w.refresher->note_changes(0);
  EXPECT_EQ(w.refresher->latest()->batches, 1u);
}

TEST(Refresher, ClosingEndsItsThreadAndItsCounting) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  auto w = std::make_unique<Watched>(repo);
  w->start();
  auto reader = w->refresher->reader();
  w->refresher->close();
  w->refresher->note_changes(ChangeFlags::REFS);
  EXPECT_EQ(w->refresher->latest()->refs_changes, 0u);
  w.reset();
  // Once the loop has let go of it, the Refresher and its cell are gone.
  for (;;) {
    auto poll = reader.wait_newer(30s);
    ASSERT_FALSE(poll.is_pending());
    if (poll.is_closed()) break;
  }
}

}  // namespace
}  // namespace zorv_git::refresh
