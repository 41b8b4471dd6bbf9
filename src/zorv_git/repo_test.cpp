#include "zorv_git/repo.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"

namespace zorv_git {
namespace {

TEST(GitRepo, OpensAWorkTreeAndAGitFolderButNotASubfolder) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("sub/a.txt", "a\n", "first");

  auto repo = GitRepo::open(fixture.path());
  ASSERT_TRUE(repo.has_value()) << repo.error().message();
  EXPECT_EQ(repo->workdir(), fixture.path());
  EXPECT_EQ(repo->git_dir(), fixture.path() / ".git");
  EXPECT_TRUE(repo->local().has_value());

  auto git_dir = GitRepo::open(fixture.path() / ".git");
  ASSERT_TRUE(git_dir.has_value());

  auto sub = GitRepo::open(fixture.path() / "sub");
  ASSERT_FALSE(sub.has_value());
  EXPECT_EQ(sub.error().kind(), GitError::Kind::Open);
  EXPECT_EQ(sub.error().message(), "could not open the repository at " + (fixture.path() / "sub").string());
  EXPECT_NE(sub.error().source(), nullptr);
}

TEST(GitRepo, OpenLocalWrapsFailuresAsIndexErrors) {
  zorv_testing::TempDir dir;
  auto local = GitRepo::open_local(dir.path());
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().kind(), ContentError::Kind::Index);
  ASSERT_NE(local.error().source(), nullptr);
  EXPECT_EQ(local.error().source()->message(), "could not open the repository at " + dir.path().string());
}

TEST(GitRepo, OpensABareRepository) {
  zorv_testing::GitRepo bare({"--bare"});
  auto repo = GitRepo::open(bare.path());
  ASSERT_TRUE(repo.has_value());
  EXPECT_TRUE(repo->is_bare());
}

}  // namespace
}  // namespace zorv_git
