#include "zorv_git/operation/remotes/clone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/git_repo.h"
#include "zorv_git/operation/remotes/push_target.h"

namespace zorv_git::operation {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using zorv_testing::TempDir;
using zorv_testing::write_file;

TEST(RemoteUrl, TellsRemotesFromOtherText) {
  const std::pair<const char*, bool> cases[] = {
      {"git@example.com:owner/repo.git", true},
      {"HTTPS://example.com/o/r", true},
      {"git+ssh://host/r", true},
      {"ssh+git://host/r", true},
      {"file:///srv/r.git", true},
      {"  https://example.com/r  ", true},
      {"gopher://host/r", false},
      {"https:///", false},
      {"https://", false},
      {"/", false},
      {"/srv/repo", true},
      {"./repo", false},
      {"repo.git", false},
      {"https://example.com/my repo", false},
      {"host:re\u00a0po", false},
      {"-uhost:path", false},
      {"host:///", false},
      {"a/b:c", false},
      {"", false},
  };
  for (const auto& [text, remote] : cases) EXPECT_EQ(looks_like_remote_url(text), remote) << text;
}

TEST(RemoteUrl, ProposesAFolderName) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://example.com/o/name.git/", "name"},
      {"https://example.com/o/name/.git", "name"},
      {"https://example.com/o/name.git/.git", "name"},
      {"git@example.com:name.git", "name"},
      {"/srv/repos/name", "name"},
      {"https://example.com/o/..", std::nullopt},
      {".git", std::nullopt},
      {"https://example.com/o/.", std::nullopt},
      {"  host:x  ", "x"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(clone_folder_name(url), name) << url;
}

TEST(CloneCheck, ChecksUrlAndDestination) {
  TempDir dir;
  write_file(dir / "file", "x");
  write_file(dir / "full/entry", "x");
  fs::create_directory(dir / "empty");
  fs::create_symlink(dir / "loop", dir / "loop");

  EXPECT_EQ(check_clone_destination(dir / "missing"), false);
  EXPECT_EQ(check_clone_destination(dir / "empty"), true);
  const std::pair<fs::path, std::string> refused[] = {
      {dir / "file", (dir / "file").string() + " is a file"},
      {dir / "full", (dir / "full").string() + " already exists and is not empty"},
      {dir / "loop", (dir / "loop").string() + " cannot be read: Too many levels of symbolic links"},
  };
  for (const auto& [path, message] : refused) {
    auto checked = check_clone_destination(path);
    ASSERT_FALSE(checked) << path;
    EXPECT_EQ(checked.error().message(), message);
    EXPECT_EQ(check_clone("https://example.com/r", path).error().message(), message);
  }

  auto request = check_clone(" https://example.com/r.git\n", dir / "new");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->url, "https://example.com/r.git");
  EXPECT_EQ(check_clone("repo", dir / "new").error().message(), "\u201crepo\u201d is not a URL Git can clone from");
  EXPECT_EQ(check_clone("htps://me:token@example.com", dir / "new").error().message(),
            "\u201chtps://***@example.com\u201d is not a URL Git can clone from");
  EXPECT_EQ(check_clone("https://example.com/r", "relative/path").error().message(),
            "relative/path is not a full path");
  EXPECT_EQ(check_clone("https://example.com/r", "").error().message(), " is not a full path");
}

class Clone : public ::testing::Test {
 protected:
  Clone() { source.commit_file("a.txt", "a\n", "first"); }

  OperationHandle::Result run(const fs::path& destination, std::string url = {}) {
    auto request = check_clone(url.empty() ? source.path().string() : url, destination);
    EXPECT_TRUE(request);
    auto handle = clone(*request, pool.first, log);
    label = *handle.label;
    return handle.wait_outcome();
  }

  zorv_testing::GitRepo source;
  TempDir place;
  std::pair<RepoWorkers, TaskReceiver> pool = RepoWorkers::channel();
  std::shared_ptr<CommandLog> log = CommandLog::create(100);
  std::string label;
};

TEST_F(Clone, RunsFromTheNearestExistingFolder) {
  auto destination = place / "not/yet/there";
  ASSERT_TRUE(run(destination));
  EXPECT_EQ(label, "Clone " + source.path().filename().string());
  EXPECT_TRUE(fs::exists(destination / "a.txt"));
  auto records = log->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]->folder, place.path());
  EXPECT_EQ(records[0]->args,
            (std::vector<std::string>{"clone", "--progress", "--", source.path().string(), destination.string()}));
}

// A clone that fails after writing into its destination, through a checkout hook of the
// template git copies into the new repository.
class FailingClone : public Clone {
 protected:
  void SetUp() override {
    write_file(outside / "keep.txt", "keep");
    auto hook = templates / "hooks/post-checkout";
    write_file(hook, "#!/bin/sh\nln -s '" + outside.path().string() + "' link\nmkdir -p sub\nln -s '" +
                         outside.path().string() + "' sub/link\nexit 1\n");
    fs::permissions(hook, fs::perms::owner_all);
    setenv("GIT_TEMPLATE_DIR", templates.path().c_str(), 1);
  }
  void TearDown() override { unsetenv("GIT_TEMPLATE_DIR"); }

  TempDir outside;
  TempDir templates;
};

TEST_F(FailingClone, EmptiesAFolderThatExistedWithoutFollowingLinks) {
  auto destination = place / "dest";
  fs::create_directory(destination);
  auto result = run(destination);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error()->kind(), OperationError::Kind::Git);
  EXPECT_TRUE(fs::is_directory(destination));
  EXPECT_TRUE(fs::is_empty(destination));
  EXPECT_EQ(zorv_testing::read_file(outside / "keep.txt"), "keep");
}

TEST_F(FailingClone, RemovesAFolderItMade) {
  auto destination = place / "dest";
  ASSERT_FALSE(run(destination));
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
  EXPECT_EQ(zorv_testing::read_file(outside / "keep.txt"), "keep");
}

TEST_F(Clone, LeavesADestinationThatFilledUpSinceTheCheck) {
  auto destination = place / "dest";
  fs::create_directory(destination);
  auto request = check_clone(source.path().string(), destination);
  ASSERT_TRUE(request);
  write_file(destination / "mine.txt", "mine");
  auto result = clone(*request, pool.first, log).wait_outcome();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error()->message(), destination.string() + " already exists and is not empty");
  EXPECT_EQ(zorv_testing::read_file(destination / "mine.txt"), "mine");
  EXPECT_TRUE(log->records().empty()) << "git did not run";
}

TEST_F(Clone, KeepsCredentialsOutOfLabelAndLog) {
  auto result = run(place / "dest", "https://me:s3cret@127.0.0.1:1/owner/repo.git");
  ASSERT_FALSE(result);
  EXPECT_EQ(label, "Clone repo");
  for (const auto& record : log->records()) {
    for (const auto& arg : record->args) EXPECT_THAT(arg, Not(HasSubstr("s3cret")));
  }
  const auto* git = result.error()->as<OperationError::Git>();
  ASSERT_TRUE(git);
  EXPECT_THAT(git->command, Not(HasSubstr("s3cret")));
  EXPECT_FALSE(fs::exists(place / "dest"));

  auto bare = check_clone("https://me:s3cret@127.0.0.1", place / "other");
  ASSERT_TRUE(bare);
  auto handle = clone(*bare, pool.first, log);
  EXPECT_EQ(*handle.label, "Clone ***@127.0.0.1") << "a URL without a folder name is shown redacted";
  handle.wait_outcome();
}

TEST(CleanFailedClone, UnlinksLinksInsteadOfFollowingThem) {
  TempDir outside, place;
  write_file(outside / "inner/keep.txt", "keep");
  auto destination = place / "dest";
  write_file(destination / "deep/er/file", "x");
  fs::create_directory_symlink(outside.path(), destination / "deep/link");
  fs::create_directory_symlink(outside / "inner", destination / "link");

  clean_failed_clone(destination, true);
  EXPECT_TRUE(fs::is_empty(destination));
  EXPECT_TRUE(fs::exists(outside / "inner/keep.txt"));

  // A destination that is itself a link is unlinked, not emptied.
  fs::remove(destination);
  fs::create_directory_symlink(outside.path(), destination);
  clean_failed_clone(destination, false);
  EXPECT_FALSE(fs::exists(fs::symlink_status(destination)));
  EXPECT_TRUE(fs::exists(outside / "inner/keep.txt"));
}

class PushTargets : public ::testing::Test {
 protected:
  zorv_testing::GitRepo repo;
};

TEST_F(PushTargets, ChoosesTheRemote) {
  repo.git({"remote", "add", "zeta", "https://example.com/z"});
  auto unborn = push_target(repo.path());
  ASSERT_TRUE(unborn);
  EXPECT_EQ(*unborn, (PushTarget{"main", "zeta", std::nullopt})) << "a branch without commits";

  repo.commit_file("a.txt", "a\n", "first");
  repo.git({"remote", "add", "alpha", "https://example.com/a"});
  EXPECT_EQ(push_target(repo.path())->remote, "alpha") << "the first by name";
  repo.git({"remote", "add", "origin", "https://example.com/o"});
  EXPECT_EQ(push_target(repo.path())->remote, "origin");

  repo.git({"config", "branch.main.remote", "zeta"});
  repo.git({"config", "branch.main.merge", "refs/heads/trunk"});
  EXPECT_EQ(*push_target(repo.path()), (PushTarget{"main", "zeta", "zeta/trunk"}));
  repo.git({"config", "remote.pushDefault", "alpha"});
  EXPECT_EQ(push_target(repo.path())->remote, "alpha");
  repo.git({"config", "branch.main.pushRemote", "origin"});
  EXPECT_EQ(push_target(repo.path())->remote, "origin");
}

TEST_F(PushTargets, RefusesWithoutBranchOrRemote) {
  std::string first = repo.commit_file("a.txt", "a\n", "first");
  EXPECT_EQ(push_target(repo.path()).error().message(), "this repository has no remote to push to");
  repo.git({"checkout", "-q", "--detach", first});
  EXPECT_EQ(push_target(repo.path()).error().message(), "HEAD is detached, so there is no branch to push");
  TempDir nothing;
  auto unopened = push_target(nothing.path());
  ASSERT_FALSE(unopened);
  EXPECT_TRUE(unopened.error().as<PushTargetError::Git>());
}

}  // namespace
}  // namespace zorv_git::operation
