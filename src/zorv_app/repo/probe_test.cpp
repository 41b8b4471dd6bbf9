/*
 * Probes real folders in each of the three kinds and compares heads with what git itself reports.
 * One repository is moved from a branch to a detached HEAD along the way, so the order of the
 * steps matters.
 */
#include "zorv_app/repo/probe.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "testing/temp_dir.h"

namespace zorv_app::repo {
namespace {

namespace fs = std::filesystem;
using Kind = RepoProbe::Kind;

TEST(RepoProbe, TellsRepositoriesFromMissingAndPlainFolders) {
  zorv_testing::GitRepo repo;
  std::string first = repo.commit_file("a.txt", "1\n", "first");
  zorv_testing::GitRepo unborn;
  zorv_testing::TempDir plain;
  fs::create_directories(plain / "inside");

  RepoProbe branch = probe(repo.path());
  EXPECT_EQ(branch.kind, Kind::Repository);
  // Asks git for the branch name, since the default branch depends on the machine's configuration.
  EXPECT_EQ(branch.head, (RepoHead{false, repo.out({"branch", "--show-current"})}));
  EXPECT_TRUE(branch.usable());

  // A repository without commits still names its branch.
  EXPECT_EQ(probe(unborn.path()).head, (RepoHead{false, unborn.out({"symbolic-ref", "--short", "HEAD"})}));

  // After this HEAD holds a commit id instead of a branch, and the probe has to give the full id
  // of the only commit.
  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(probe(repo.path()).head, (RepoHead{true, first}));

  // `sub` is missing here because it is created only after the loop. The path with a null byte is
  // built with its length, 8, as the literal would otherwise end after `/tmp/a`.
  struct Case {
    fs::path path;
    Kind kind;
  } cases[] = {
      {plain.path(), Kind::NotARepository},
      // A folder inside a repository is not one: parents are not searched.
      {repo.path() / "sub", Kind::Missing},
      {plain / "inside", Kind::NotARepository},
      {plain / "gone", Kind::Missing},
      {fs::path(std::string("/tmp/a\0b", 8)), Kind::Missing},
  };
  for (const Case& c : cases) {
    RepoProbe p = probe(c.path);
    EXPECT_EQ(p.kind, c.kind) << c.path;
    EXPECT_FALSE(p.head.has_value()) << c.path;
    EXPECT_FALSE(p.usable()) << c.path;
  }
  // The same path now exists, so its kind changes from missing to not a repository, although its
  // parent is one.
  fs::create_directories(repo.path() / "sub");
  EXPECT_EQ(probe(repo.path() / "sub").kind, Kind::NotARepository);
}

}  // namespace
}  // namespace zorv_app::repo
