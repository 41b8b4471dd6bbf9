/*
 * Tests the worktree request builders in two ways. The first test compares what each builder
 * returns with a table and never runs the requests, so it pins the exact argument order of each
 * git step. The second runs the requests against a fixture repository and looks at the result
 * through git's own listing and the file system. Its steps build on each other: one worktree is
 * added, locked, unlocked, changed and removed, and its freed path then serves for a refused add.
 */
#include "zorv_git/operation/worktrees.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "zorv_git/operation/fixture_for_tests.h"

namespace zorv_git::operation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using testing::Args;
using testing::step_args;

TEST(Worktrees, BuildersPlaceStartsAroundThePath) {
  const Oid id = *Oid::from_hex(std::string(40, 'd'));
  struct Case {
    OperationRequest request;
    std::string label;
    Args steps;
    std::vector<std::string> refs;
  };
  // The label takes the path's last part, so "/w/d/" gives "d" despite its trailing slash, while
  // "/" and "/w/.." are shown whole. Only a new branch gets a name check as a first step and an
  // entry in `refs`.
  const Case cases[] = {
      {add_worktree("/w/feature", {WorktreeStart::NewBranch{"feature", std::nullopt}}),
       "Add worktree feature",
       {{"check-ref-format", "--branch", "feature"}, {"worktree", "add", "-b", "feature", "--", "/w/feature"}},
       {"refs/heads/feature"}},
      {add_worktree("/w/f", {WorktreeStart::NewBranch{"feature", "main~1"}}),
       "Add worktree f",
       {{"check-ref-format", "--branch", "feature"}, {"worktree", "add", "-b", "feature", "--", "/w/f", "main~1"}},
       {"refs/heads/feature"}},
      {add_worktree("/w/d/", {WorktreeStart::Detached{id}}),
       "Add worktree d",
       {{"worktree", "add", "--detach", "--", "/w/d/", id.hex()}},
       {}},
      {add_worktree("/w/e", {WorktreeStart::Existing{"main"}}),
       "Add worktree e",
       {{"worktree", "add", "--", "/w/e", "main"}},
       {}},
      {lock_worktree("/w/x"), "Lock worktree x", {{"worktree", "lock", "--", "/w/x"}}, {}},
      {unlock_worktree("/w/x"), "Unlock worktree x", {{"worktree", "unlock", "--", "/w/x"}}, {}},
      {remove_worktree("/w/x", false), "Remove worktree x", {{"worktree", "remove", "--", "/w/x"}}, {}},
      {remove_worktree("/", true), "Remove worktree /", {{"worktree", "remove", "--force", "--", "/"}}, {}},
      {lock_worktree("/w/.."), "Lock worktree /w/..", {{"worktree", "lock", "--", "/w/.."}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.label, c.label);
    EXPECT_EQ(step_args(c.request), c.steps) << c.label;
    EXPECT_EQ(c.request.refs, c.refs) << c.label;
    // Locking and unlocking move no branch, yet they are expected to report REFS like the rest.
    EXPECT_EQ(c.request.changes, ChangeFlags::REFS) << c.label;
    EXPECT_EQ(c.request.undo_kind, UndoKind::of(UndoKind::Tag::None)) << c.label;
  }
}

TEST(Worktrees, AddLockUnlockAndRemove) {
  testing::RunnerFixture fixture;
  auto& repo = fixture.repo;
  repo.commit_file("a.txt", "a\n", "base");
  zorv_testing::TempDir folder;
  auto path = folder.path() / "feature";
  auto listed = [&] { return repo.git({"worktree", "list", "--porcelain"}).out; };

  ASSERT_TRUE(fixture.run(add_worktree(path, {WorktreeStart::NewBranch{"feature", std::nullopt}})));
  EXPECT_THAT(listed(), HasSubstr("branch refs/heads/feature"));
  ASSERT_TRUE(fixture.run(lock_worktree(path)));
  EXPECT_THAT(listed(), HasSubstr("locked"));
  // The worktree must survive this refusal, since the following steps go on using it.
  EXPECT_FALSE(fixture.run(remove_worktree(path, false))) << "locked";
  ASSERT_TRUE(fixture.run(unlock_worktree(path)));
  EXPECT_THAT(listed(), Not(HasSubstr("locked")));
  // The lock is gone by now, so the next refusal can come only from this change to a tracked file.
  zorv_testing::write_file(path / "a.txt", "changed\n");
  EXPECT_FALSE(fixture.run(remove_worktree(path, false))) << "it has changes";
  // One --force gets past local changes but not past a lock, which is why the unlock has to come
  // first.
  ASSERT_TRUE(fixture.run(remove_worktree(path, true)));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THAT(listed(), Not(HasSubstr("feature")));

  // Two dots in a row are not allowed in a branch name, so the name check fails and the add after
  // it must not run.
  auto refused = fixture.run(add_worktree(path, {WorktreeStart::NewBranch{"bad..name", std::nullopt}}));
  ASSERT_FALSE(refused);
  EXPECT_FALSE(std::filesystem::exists(path)) << "git refused the name before adding anything";
}

}  // namespace
}  // namespace zorv_git::operation
