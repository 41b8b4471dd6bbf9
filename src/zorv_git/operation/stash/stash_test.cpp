/*
 * Checks the stash requests at two levels: first the fields and arguments of the built request,
 * then their effect in a real repository. The second test is one running story in which each
 * request acts on the stash list left by the one before, so its steps cannot be reordered.
 */
#include "zorv_git/operation/stash/stash.h"

#include <gtest/gtest.h>

#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation {
namespace {

using testing::Args;

TEST(Stash, PushNamesItsOptionsInOrder) {
  struct Case {
    OperationRequest request;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {stash_push(std::nullopt, false), {"stash", "push"}},
      {stash_push(" \n ", true), {"stash", "push", "--include-untracked"}},
      {stash_push("  work in progress\n", true),
       {"stash", "push", "--include-untracked", "--message", "work in progress"}},
      {stash_push("--all", false), {"stash", "push", "--message", "--all"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.label, "Stash");
    EXPECT_EQ(c.request.steps.front().args, c.args);
    EXPECT_EQ(c.request.refs, std::vector<std::string>{"refs/stash"});
    EXPECT_EQ(c.request.undo_kind, UndoKind::of(UndoKind::Tag::StashPush));
    EXPECT_EQ(c.request.changes, 7);
  }
}

TEST(Stash, AddressesEntriesByTheirCommit) {
  testing::RunnerFixture fixture;
  auto& repo = fixture.repo;
  repo.commit_file("a.txt", "a\n", "base");
  repo.write("a.txt", "older\n");
  repo.write("new.txt", "untracked\n");
  ASSERT_TRUE(fixture.run(stash_push("older", true)));
  EXPECT_EQ(repo.out({"stash", "list", "--format=%gs"}), "On main: older");
  EXPECT_EQ(repo.out({"status", "--porcelain"}), "");
  Oid older = *Oid::from_hex(repo.out({"rev-parse", "refs/stash"}));
  // This second stash takes the top place and pushes "older" down to stash@{1}, so the pop below
  // succeeds only if the entry is found by its commit.
  repo.write("a.txt", "newer\n");
  repo.git({"stash", "push", "-q", "-m", "newer"});

  ASSERT_TRUE(fixture.run(stash_apply(older)));
  EXPECT_EQ(zorv_testing::read_file(repo.path() / "a.txt"), "older\n");
  EXPECT_EQ(repo.out({"stash", "list", "--format=%gs"}), "On main: newer\nOn main: older") << "applying keeps it";
  // Applying left a.txt changed and new.txt in place. Both must go, or git would refuse to pop the
  // same files over them.
  repo.git({"reset", "-q", "--hard"});
  repo.git({"clean", "-q", "-f"});

  OperationRequest pop = stash_by_id("Pop stash", "pop", older);
  EXPECT_EQ(pop.label, "Pop stash");
  EXPECT_EQ(pop.refs, std::vector<std::string>{"refs/stash"});
  EXPECT_EQ(pop.changes, 0) << "left to the caller";
  pop.changes = 7;
  // Clears the recorded commands so that the comparison sees the pop alone.
  fixture.forget_commands();
  ASSERT_TRUE(fixture.run(std::move(pop)));
  EXPECT_EQ(fixture.commands(), (Args{{"stash", "pop", "stash@{1}"}}));
  EXPECT_EQ(zorv_testing::read_file(repo.path() / "new.txt"), "untracked\n");
  EXPECT_EQ(repo.out({"stash", "list", "--format=%gs"}), "On main: newer");

  fixture.forget_commands();
  // The pop removed the entry, so the lookup finds no position, the full id is passed instead, and
  // git fails the drop.
  EXPECT_FALSE(fixture.run(stash_by_id("Drop stash", "drop", older))) << "no longer in the list";
  EXPECT_EQ(fixture.commands(), (Args{{"stash", "drop", older.hex()}}));
  EXPECT_EQ(repo.out({"stash", "list", "--format=%gs"}), "On main: newer");
}

}  // namespace
}  // namespace zorv_git::operation
