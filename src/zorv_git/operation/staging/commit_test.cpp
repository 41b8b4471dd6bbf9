/*
 * Checks commit() twice over: first the fields of the request it builds, then the effect of
 * running that request in a scratch repository.
 */
#include "zorv_git/operation/staging/commit.h"

#include <gtest/gtest.h>

#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation {
namespace {

TEST(Commit, CommitsAndAmendsWithTheMessageOnStandardInput) {
  testing::RunnerFixture fixture;
  auto& repo = fixture.repo;
  repo.write("a.txt", "a\n");
  repo.git({"add", "a.txt"});
  // The message holds an option, quotes and a shell substitution, which would show if it passed
  // through an argument list or a shell.
  auto request = commit("Subject -F -\n\n'body' $(x)\n", false);
  EXPECT_EQ(request.label, "Commit");
  EXPECT_EQ(request.steps.front().args, (std::vector<std::string>{"commit", "-F", "-"}));
  EXPECT_EQ(request.steps.front().stdin_bytes, "Subject -F -\n\n'body' $(x)\n");
  EXPECT_EQ(request.undo_kind, UndoKind::of(UndoKind::Tag::Commit));
  // 7 is the refs, index and work tree flags combined.
  EXPECT_EQ(request.changes, 7);
  ASSERT_TRUE(fixture.run(std::move(request)));
  EXPECT_EQ(repo.out({"log", "--format=%B", "-1"}), "Subject -F -\n\n'body' $(x)");

  repo.write("b.txt", "b\n");
  repo.git({"add", "b.txt"});
  auto amend = commit("Amended", true);
  EXPECT_EQ(amend.label, "Amend commit");
  EXPECT_EQ(amend.steps.front().args, (std::vector<std::string>{"commit", "--amend", "-F", "-"}));
  ASSERT_TRUE(fixture.run(std::move(amend)));
  // Still one commit: the amend replaced the first one, and the tree below holds both files.
  EXPECT_EQ(repo.out({"rev-list", "--count", "HEAD"}), "1");
  EXPECT_EQ(repo.out({"log", "--format=%s", "-1"}), "Amended");
  EXPECT_EQ(repo.out({"ls-tree", "--name-only", "HEAD"}), "a.txt\nb.txt");

  // With nothing staged git itself exits with a failure, so the error is of kind Git.
  auto nothing = fixture.run(commit("empty", false));
  ASSERT_FALSE(nothing) << "nothing staged";
  EXPECT_EQ(nothing.error()->kind(), OperationError::Kind::Git);
}

}  // namespace
}  // namespace zorv_git::operation
