/*
 * Runs the launcher and the identity functions against real git processes, with a new repository
 * in each test. A test typically prepares local configuration, calls one function with a profile
 * built by a small helper, and then reads single keys back. The read-back starts git through the
 * testing helper and not through the launcher, so a launcher fault cannot hide itself in the
 * checks. The launcher cases come first, then listing, applying, checking, claiming, updating and
 * finding the root.
 */
#include "zorv_store/gitconfig/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "testing/process.h"

namespace zorv_store::gitconfig {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using zorv_testing::GitRepo;

// The repository's local value of a key, none when it has none.
std::optional<std::string> local(const GitRepo& repo, const std::string& key) {
  // With "--get", git exits non-zero for a key that has no value, so a failed run stands for "not
  // set" here. Other failures look the same to the caller.
  auto r = zorv_testing::run({"git", "-C", repo.path(), "config", "--local", "--get", key});
  if (!r.ok()) return std::nullopt;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  return r.out;
}

Profile profile(std::string id, Identity identity, std::vector<std::filesystem::path> repos = {}) {
  // Starting from the personal profile fills in the display name and accent, which leaves a test
  // to state only the id, identity and repositories.
  Profile p = Profile::personal();
  p.id = std::move(id);
  p.identity = std::move(identity);
  p.repos = std::move(repos);
  return p;
}

const GitLauncher git;

TEST(GitLauncher, RunsGitAndReportsFailures) {
  GitRepo repo;
  auto out = git.run(repo.path(), {"rev-parse", "--is-inside-work-tree"});
  ASSERT_TRUE(out) << out.error().message();
  // The newline is expected because the launcher returns standard output untrimmed; only the error
  // text is trimmed.
  EXPECT_EQ(*out, "true\n");

  // Git refuses a key without a section, which gives a failure after a successful start. Only the
  // beginning of the message is compared, since the exit code and wording belong to git.
  auto failed = git.run(repo.path(), {"config", "--local", "no-section"});
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().message(),
              StartsWith("`git -C " + repo.path().string() + " config --local no-section` failed with exit code "));

  GitLauncher missing{"zorv-no-such-program", {}};
  auto spawn = missing.run("/tmp", {"status"});
  ASSERT_FALSE(spawn);
  EXPECT_EQ(spawn.error().message(), "could not run `git -C /tmp status`");

  // A program of the name in the folder this process works in is not found through an empty
  // or relative PATH entry.
  zorv_testing::write_file(repo.path() / "zorv-only-here", "#!/bin/sh\necho ran\n");
  // The script has to be executable, or the lookup could pass over it for that reason and the test
  // would prove nothing about PATH.
  std::filesystem::permissions(repo.path() / "zorv-only-here", std::filesystem::perms::owner_all);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(repo.path());
  GitLauncher here{"zorv-only-here", {{"PATH", ":.:/nowhere"}}};
  auto not_found = here.run(repo.path(), {"status"});
  // The working folder is shared by the whole process, so it is restored before the assertion,
  // which would leave the test early on failure.
  std::filesystem::current_path(before);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind(), GitConfigError::Kind::Spawn);

  // Git reads this variable as extra configuration, so seeing the value in the listing shows that
  // the launcher's pairs reach the child.
  GitLauncher with_env{"git", {{"GIT_CONFIG_PARAMETERS", "'zorv.probe=yes'"}}};
  auto listed = list(with_env, repo.path(), false);
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->get("zorv.probe"), "yes");
}

TEST(GitConfig, ListsWithNulSeparatorsAndLastValueWins) {
  GitRepo repo;
  // A value with a line break in it would be split in two by a listing that ends entries with
  // newlines.
  repo.git({"config", "--local", "user.signingKey", "line one\nline two"});
  repo.git({"config", "--local", "--add", "zorv.multi", "a"});
  repo.git({"config", "--local", "--add", "zorv.multi", "b"});
  auto entries = list(git, repo.path(), true);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->get("user.signingKey"), "line one\nline two");
  EXPECT_EQ(entries->get("zorv.multi"), "b");
  // The local listing has no e-mail while the effective one below does, which shows that the flag
  // really limits the scope.
  EXPECT_EQ(entries->get("user.email"), std::nullopt);
  auto effective = list(git, repo.path(), false);
  ASSERT_TRUE(effective);
  EXPECT_EQ(effective->get("user.email"), "test@example.com");
}

TEST(GitConfig, ApplyMakesTheLocalConfigurationHoldExactlyTheProfile) {
  GitRepo repo;
  // The profile sets no SSH command, so applying it must remove this earlier value and not merely
  // add its own.
  repo.git({"config", "--local", "core.sshCommand", "ssh -v"});
  Profile ssh = profile("work", {"Ada", "ada@work.example", "~/.ssh/id.pub", std::nullopt});
  ASSERT_TRUE(apply_identity(git, repo.path(), ssh));
  EXPECT_EQ(local(repo, "user.name"), "Ada");
  // Git ignores case in the last part of a key, so this finds what was written as
  // "user.signingKey".
  EXPECT_EQ(local(repo, "user.signingkey"), "~/.ssh/id.pub");
  EXPECT_EQ(local(repo, "gpg.format"), "ssh");
  EXPECT_EQ(local(repo, "core.sshCommand"), std::nullopt);
  EXPECT_EQ(local(repo, "lorvandel.profile"), "work");

  // The new key has none of the SSH forms, so the identity wants no "gpg.format" and the "ssh"
  // left by the first apply has to go.
  Profile gpg = profile("work", {"Ada", "ada@work.example", "ABCDEF0123", std::nullopt});
  ASSERT_TRUE(apply_identity(git, repo.path(), gpg));
  EXPECT_EQ(local(repo, "gpg.format"), std::nullopt);
  EXPECT_EQ(local(repo, "user.signingkey"), "ABCDEF0123");

  // Two values of one key make git refuse to set it: the apply stops with git's error.
  repo.git({"config", "--local", "--add", "user.name", "Other"});
  Profile renamed = profile("work", {"Ada Lovelace", std::nullopt, std::nullopt, std::nullopt});
  auto refused = apply_identity(git, repo.path(), renamed);
  ASSERT_FALSE(refused);
  // The kind is Failed and not Spawn because git did start and then exited with an error.
  EXPECT_EQ(refused.error().kind(), GitConfigError::Kind::Failed);
}

TEST(GitConfig, CheckComparesWithTheEffectiveConfiguration) {
  GitRepo repo;
  repo.git({"config", "--local", "user.name", "Someone Else"});
  repo.git({"config", "--local", "user.signingKey", "KEY"});
  // The name differs, the e-mail agrees and the SSH command is absent from the repository, so two
  // differences are expected, in key order.
  Profile p = profile("work", {"Test User", "test@example.com", std::nullopt, "ssh -i k"});
  auto check = check_identity(git, repo.path(), p.identity);
  ASSERT_TRUE(check);
  // The e-mail only the global configuration holds is no difference; the signing key the
  // profile leaves unset is not reported.
  EXPECT_EQ(*check, (IdentityCheck{{IdentityKey::UserName, "Test User", "Someone Else"},
                                   {IdentityKey::CoreSshCommand, "ssh -i k", std::nullopt}}));
}

TEST(GitConfig, ClaimKeepsARepositoryItsProfileStillLists) {
  GitRepo repo;
  Profile a = profile("a", {"A", "a@x", std::nullopt, "ssh -a"}, {repo.path()});
  Profile b = profile("b", {"B", std::nullopt, std::nullopt, std::nullopt}, {repo.path().string() + "/"});
  auto pa = std::make_shared<const Profile>(a);
  ASSERT_TRUE(claim_repo(git, repo.path(), a, {pa}));
  EXPECT_EQ(local(repo, "lorvandel.profile"), "a");

  auto kept = claim_repo(git, repo.path(), b, {pa, std::make_shared<const Profile>(b)});
  ASSERT_TRUE(kept);
  // A claim that gives way is still a success: the result carries the id of the profile that keeps
  // the repository, and none when the claim went through.
  EXPECT_EQ(*kept, "a");
  EXPECT_EQ(local(repo, "user.name"), "A");

  // Once A no longer lists it, B takes it and A's leftovers that B does not set go.
  Profile a_without = a;
  // Only the copy loses its list. The shared profile used above keeps the repository, so the
  // second claim needs new pointers.
  a_without.repos.clear();
  auto taken = claim_repo(git, repo.path(), b, {std::make_shared<const Profile>(a_without), std::make_shared<const Profile>(b)});
  ASSERT_TRUE(taken);
  EXPECT_EQ(*taken, std::nullopt);
  EXPECT_EQ(local(repo, "user.name"), "B");
  EXPECT_EQ(local(repo, "user.email"), std::nullopt);
  EXPECT_EQ(local(repo, "core.sshCommand"), std::nullopt);
  EXPECT_EQ(local(repo, "lorvandel.profile"), "b");
}

TEST(GitConfig, ClaimOfAFreshRepositoryLeavesWhatTheProfileDoesNotSet) {
  GitRepo repo;
  // No profile has marked this repository yet, so the value counts as the user's own and survives
  // the claim, unlike in a plain apply.
  repo.git({"config", "--local", "core.sshCommand", "ssh -mine"});
  Profile p = profile("work", {std::nullopt, "w@x", std::nullopt, std::nullopt}, {repo.path()});
  ASSERT_TRUE(claim_repo(git, repo.path(), p, {std::make_shared<const Profile>(p)}));
  EXPECT_EQ(local(repo, "core.sshCommand"), "ssh -mine");
  EXPECT_EQ(local(repo, "user.email"), "w@x");
}

TEST(GitConfig, UpdateTouchesOnlyTheProfilesOwnRepositories) {
  GitRepo mine, theirs;
  Identity old_identity{"A", "old@x", std::nullopt, "ssh -old"};
  Identity new_identity{"A", "new@x", std::nullopt, std::nullopt};
  Profile p = profile("work", old_identity, {mine.path()});
  ASSERT_TRUE(apply_identity(git, mine.path(), p));
  theirs.git({"config", "--local", "lorvandel.profile", "other"});
  theirs.git({"config", "--local", "user.email", "theirs@x"});

  // The repository is marked with another profile's id, so the update reports success and changes
  // nothing.
  ASSERT_TRUE(update_identity(git, theirs.path(), "work", old_identity, new_identity));
  EXPECT_EQ(local(theirs, "user.email"), "theirs@x");

  ASSERT_TRUE(update_identity(git, mine.path(), "work", old_identity, new_identity));
  EXPECT_EQ(local(mine, "user.email"), "new@x");
  // The old identity set the SSH command and the new one does not, so the update removes it.
  EXPECT_EQ(local(mine, "core.sshCommand"), std::nullopt);

  // A value set by hand that the old identity did not set survives.
  mine.git({"config", "--local", "core.sshCommand", "ssh -hand"});
  ASSERT_TRUE(update_identity(git, mine.path(), "work", new_identity, new_identity));
  EXPECT_EQ(local(mine, "core.sshCommand"), "ssh -hand");
}

TEST(GitConfig, RepositoryRoots) {
  GitRepo repo;
  repo.write("sub/dir/file", "x");
  auto root = repo_root(git, repo.path() / "sub" / "dir");
  ASSERT_TRUE(root);
  EXPECT_EQ(std::filesystem::path(*root), std::filesystem::canonical(repo.path()));

  // A bare repository has no work tree, so its root is expected to be the Git directory itself.
  GitRepo bare({"--bare"});
  auto git_dir = repo_root(git, bare.path());
  ASSERT_TRUE(git_dir);
  EXPECT_EQ(std::filesystem::path(*git_dir), std::filesystem::canonical(bare.path()));

  zorv_testing::TempDir plain;
  auto none = repo_root(git, plain.path());
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error().message(), HasSubstr("rev-parse --show-toplevel"));
}

}  // namespace
}  // namespace zorv_store::gitconfig
