#include "zorv_app/sidebar/refs.h"

#include <gtest/gtest.h>

#include <chrono>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_git/refresh/change_flags.h"

namespace zorv_app::sidebar {
namespace {

using zorv_git::refresh::ChangeFlags;
using zorv_git::refresh::RefreshState;

TEST(RepoRefs, MovedCountersBecomeTheFlagsOfTheNextRead) {
  RefreshState before{};
  before.refs_changes = 3;
  before.index_changes = 5;
  before.worktree_changes = 7;
  struct Case {
    uint64_t refs, index, worktree, batches;
    uint8_t mask;
  } cases[] = {
      {3, 5, 7, 9, 0},  // only the count of refresh rounds moved
      {4, 5, 7, 0, ChangeFlags::REFS},
      {3, 6, 8, 0, ChangeFlags::INDEX | ChangeFlags::WORKTREE},
      {4, 6, 8, 0, 7},
  };
  for (const Case& c : cases) {
    RefreshState now = before;
    now.refs_changes = c.refs;
    now.index_changes = c.index;
    now.worktree_changes = c.worktree;
    now.batches = c.batches;
    EXPECT_EQ(moved_counters(before, now), c.mask);
  }
}

TEST(RepoRefs, LoadsOnceAndRereadsWhenTheRepositoryChanges) {
  frame::headless::TestApp t;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo git;
  git.commit_file("a.txt", "1\n", "first");
  auto repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, git.path(), {}));
  auto refs = RepoRefs::create(repo, t.app());
  int notified = 0;
  auto counting = t.app().observe(refs, [&](const auto&, frame::App&) { ++notified; });
  EXPECT_FALSE(refs.read(t.app()).loaded());
  ASSERT_TRUE(t.run_until([&] { return refs.read(t.app()).loaded(); }, std::chrono::seconds(20)));
  t.run_until_parked();
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(refs.read(t.app()).snapshot().stashes.empty());

  // An operation of the program's own moves the refs counter: the refs are read again.
  git.write("a.txt", "2\n");
  git.git({"stash", "push", "-q", "-m", "kept"});
  repo.read(t.app()).model()->refresher()->note_changes(ChangeFlags::REFS);
  ASSERT_TRUE(t.run_until([&] { return refs.read(t.app()).snapshot().stashes.size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ(refs.read(t.app()).snapshot().stashes[0].message, "On main: kept");
}

// The entity asks for the first read only once it holds the state the job started with, so
// a read that is published at once is never taken for that state and dropped.
TEST(RepoRefs, AReadPublishedAtOnceIsTaken) {
  frame::headless::TestApp t;
  zorv_git::RepoWorkers workers = zorv_git::RepoWorkers::start(2);
  zorv_testing::GitRepo git;
  git.commit_file("a.txt", "1\n", "first");
  auto repo = repo::OpenRepo::create(t.app(), repo::OpenRepo::open(workers, git.path(), {}));
  // The job runs on a queue of the test's own: its read is done before the app looks again.
  auto queue = zorv_git::RepoWorkers::channel();
  auto refresher = repo.read(t.app()).model()->refresher();
  auto refs = t.app().new_entity<RepoRefs>([&](RepoRefs::Cx& cx) {
    return RepoRefs(zorv_git::refs_view::RefsJob::create(git.path(), queue.first), std::move(refresher), cx);
  });
  queue.second.run_until_idle();
  ASSERT_TRUE(t.run_until([&] { return refs.read(t.app()).loaded(); }, std::chrono::seconds(20)));
  ASSERT_EQ(refs.read(t.app()).snapshot().branches.size(), 1u);
}

}  // namespace
}  // namespace zorv_app::sidebar
