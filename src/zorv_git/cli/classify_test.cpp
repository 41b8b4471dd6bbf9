/*
 * Checks how a failed git run's standard error is sorted into a failure kind, from two sides. A
 * table test feeds fixed texts to the classifier, both directly and wrapped in a hand-built error,
 * while the fixture tests make git itself fail in temporary repositories, so a change in git's own
 * wording shows up too. In the fixture one repository acts as the remote, a second publishes
 * commits to it, and a third runs the failing command through an operation runner. Within a test
 * the commands build on the state left by the earlier ones, so their order matters.
 */
#include "zorv_git/cli/classify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/runner/runner.h"

namespace zorv_git::cli {
namespace {

using K = GitFailureKind;
using operation::OperationError;

// Fields other than the text are the same for every case, so a difference in kind can come only
// from the text.
OperationError git_failure(std::string stderr_text) {
  return OperationError::Git{"git push", std::move(stderr_text), nullptr, 1};
}

TEST(ClassifyGitFailure, ReadsTheKindFromStandardError) {
  struct Case {
    const char* text;
    GitFailureKind kind;
  };
  // The two-line rejections pin the order of the rules: both also hold a plain non-fast-forward
  // rejection, yet the stale information and the remote's refusal must win. The last rows are near
  // misses: "Permission denied" on a file is no login failure, unlike the one with "(publickey)",
  // and the lower-case "authentication failed" gives Other because matching is case-sensitive.
  const Case cases[] = {
      {" ! [rejected]        main -> main (fetch first)", K::Rejected},
      {" ! [rejected]        main -> main (non-fast-forward)", K::Rejected},
      {" ! [rejected]        main -> main (stale info)\n ! [rejected] b -> b (non-fast-forward)", K::StaleInfo},
      {" ! [remote rejected] main -> main (pre-receive hook declined)\n ! [rejected] x (non-fast-forward)",
       K::RemoteRejected},
      {"fatal: Need to specify how to reconcile divergent branches.", K::Divergent},
      {"fatal: Not possible to fast-forward, aborting.", K::Divergent},
      {"There is no tracking information for the current branch.", K::NoUpstream},
      {"fatal: The current branch topic has no upstream branch.", K::NoUpstream},
      {"error: Your local changes to the following files would be overwritten by checkout:", K::LocalChanges},
      {"error: The following untracked working tree files would be overwritten by merge:", K::LocalChanges},
      {"error: cannot pull with rebase: You have unstaged changes.", K::LocalChanges},
      {"Please commit or stash them.", K::LocalChanges},
      {"fatal: could not read Username for 'https://host': terminal prompts disabled", K::Authentication},
      {"fatal: could not read Password for 'https://u@host': No such device", K::Authentication},
      {"remote: HTTP Basic: Access denied\nfatal: Authentication failed for 'https://host/r.git/'", K::Authentication},
      {"git@host: Permission denied (publickey).", K::Authentication},
      {"fatal: unable to access 'https://host/r/': The requested URL returned error: 403", K::Authentication},
      {"fatal: unable to access 'https://host/r/': The requested URL returned error: 401", K::Authentication},
      {"fatal: unable to access 'https://host/r/': Could not resolve host: host", K::Network},
      {"ssh: connect to host h port 22: Connection refused", K::Network},
      {"ssh: connect to host h port 22: Connection timed out", K::Network},
      {"ssh: connect to host h port 22: Operation timed out", K::Network},
      {"connect: Network is unreachable", K::Network},
      {"connect: No route to host", K::Network},
      {"fatal: 'origin' does not appear to be a git repository", K::Network},
      {"fatal: Could not read from remote repository.", K::Network},
      {"error: open(\"x\"): Permission denied", K::Other},
      {"fatal: authentication failed", K::Other},
      {"", K::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_stderr(c.text), c.kind) << c.text;
    // The same text must give the same kind by way of an operation error, where the optional also
    // has to be present, even for Other.
    EXPECT_EQ(classify_git_failure(git_failure(c.text)), c.kind) << c.text;
  }
}

// An absent kind is not the same as Other: Other means that git ran and its text matched no rule,
// as with the empty text in the table above.
TEST(ClassifyGitFailure, OnlyAFailedGitRunHasAKind) {
  EXPECT_EQ(classify_git_failure(OperationError::Cancelled{}), std::nullopt);
  EXPECT_EQ(classify_git_failure(OperationError::NotStarted{"git fetch", nullptr, nullptr}), std::nullopt);
  EXPECT_EQ(classify_git_failure(OperationError::NoResult{}), std::nullopt);
}

// Real failures of git, run through an operation runner.
class RealFailures : public ::testing::Test {
 protected:
  // Leaves both working repositories on main at the same first commit, with origin/main as
  // upstream. The push has to come before the fetch, since the tracking checkout needs origin/main
  // to exist.
  void SetUp() override {
    remote.git({"config", "receive.denyCurrentBranch", "ignore"});
    upstream.git({"remote", "add", "origin", remote.path().string()});
    upstream.commit_file("a.txt", "a\n", "first");
    upstream.git({"push", "-q", "-u", "origin", "main"});
    mine.git({"remote", "add", "origin", remote.path().string()});
    mine.git({"fetch", "-q", "origin"});
    mine.git({"checkout", "-q", "-b", "main", "--track", "origin/main"});
  }

  // The kind of the failure of `args` in my clone.
  std::optional<GitFailureKind> kind_of(std::vector<std::string> args) {
    // Expects the command to fail. An unexpected success is reported here and returns no kind, so
    // the caller's comparison fails as well. The checks are EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    auto result = fixture_run(std::move(args));
    EXPECT_FALSE(result.has_value()) << "the command should fail";
    if (result) return std::nullopt;
    const auto* git = result.error()->as<OperationError::Git>();
    EXPECT_NE(git, nullptr) << result.error()->message();
    // Kept for the callers, which stream it into their assertions so that a wrong kind is shown
    // with the text git really printed.
    last_stderr = git ? git->stderr_text : std::string();
    return classify_git_failure(*result.error());
  }

  // Makes a new runner for each command but shares the fixture's log and pool, and blocks until
  // the outcome is there, so the commands of a test run strictly one after another.
  operation::OperationHandle::Result fixture_run(std::vector<std::string> args) {
    auto runner = operation::OperationRunner::create(mine.path(), log, pool.first, operation::kLockWait,
                                                     operation::kKillGrace, [](uint8_t) {});
    operation::OperationRequest request("Test");
    request.background = true;
    return runner->submit(std::move(request).with_step(std::move(args))).wait_outcome();
  }

  // Bare, so its hooks folder lies directly under its path, where the push test writes a hook.
  zorv_testing::GitRepo remote{{"--bare"}};
  zorv_testing::GitRepo upstream;
  zorv_testing::GitRepo mine;
  std::shared_ptr<operation::CommandLog> log = operation::CommandLog::create(100);
  std::pair<RepoWorkers, TaskReceiver> pool = RepoWorkers::channel();
  std::string last_stderr;
};

TEST_F(RealFailures, PushesRejectedByTheRemote) {
  upstream.commit_file("a.txt", "theirs\n", "theirs");
  upstream.git({"push", "-q", "origin", "main"});
  mine.commit_file("b.txt", "mine\n", "mine");
  // Each side now has a commit the other lacks. Before the fetch git only sees that the remote
  // holds something unknown, and after it git can tell that the push is no fast-forward; the two
  // wordings must both give Rejected.
  EXPECT_EQ(kind_of({"push", "origin", "main"}), K::Rejected) << last_stderr;
  mine.git({"fetch", "-q", "origin"});
  EXPECT_EQ(kind_of({"push", "origin", "main"}), K::Rejected) << last_stderr;
  // The lease names the first commit as the expected value, but the remote's main is already at
  // the second, so git refuses even the forced push.
  std::string old = upstream.out({"rev-parse", "HEAD~1"});
  EXPECT_EQ(kind_of({"push", "--force-with-lease=main:" + old, "origin", "main"}), K::StaleInfo) << last_stderr;

  // A pre-receive hook that exits non-zero refuses every push, so this step comes last. The push
  // is forced because otherwise git would reject it as a non-fast-forward before the hook had a
  // say.
  zorv_testing::write_file(remote.path() / "hooks" / "pre-receive", "#!/bin/sh\nexit 1\n");
  ::chmod((remote.path() / "hooks" / "pre-receive").c_str(), 0755);
  EXPECT_EQ(kind_of({"push", "--force", "origin", "main"}), K::RemoteRejected) << last_stderr;
}

TEST_F(RealFailures, PullsOfDivergentBranches) {
  upstream.commit_file("a.txt", "theirs\n", "theirs");
  upstream.git({"push", "-q", "origin", "main"});
  mine.commit_file("b.txt", "mine\n", "mine");
  // With --ff-only git gives up because no fast-forward exists; the plain pull stops because no
  // way to reconcile is configured. Neither moves the branch, so the second pull meets the same
  // divergence.
  EXPECT_EQ(kind_of({"pull", "--no-rebase", "--ff-only"}), K::Divergent) << last_stderr;
  EXPECT_EQ(kind_of({"pull"}), K::Divergent) << last_stderr;
}

TEST_F(RealFailures, BranchesWithoutUpstream) {
  // A branch started from the local main gets no upstream by default, so pull and push each
  // complain in their own words.
  mine.git({"checkout", "-q", "-b", "topic"});
  EXPECT_EQ(kind_of({"pull"}), K::NoUpstream) << last_stderr;
  EXPECT_EQ(kind_of({"push"}), K::NoUpstream) << last_stderr;
}

TEST_F(RealFailures, LocalChangesInTheWay) {
  mine.git({"checkout", "-q", "-b", "other"});
  mine.commit_file("a.txt", "other\n", "other");
  mine.git({"checkout", "-q", "main"});
  // The other branch has a different a.txt, so switching to it would overwrite this uncommitted
  // edit.
  mine.write("a.txt", "edited\n");
  EXPECT_EQ(kind_of({"checkout", "other"}), K::LocalChanges) << last_stderr;
  // Drops the edit, or the next switch to the other branch would fail in the same way.
  mine.git({"checkout", "--", "a.txt"});

  mine.git({"checkout", "-q", "other"});
  mine.commit_file("new.txt", "tracked\n", "adds new.txt");
  mine.git({"checkout", "-q", "main"});
  // On main the file is untracked, while the merge would bring in a tracked one of the same name.
  mine.write("new.txt", "untracked\n");
  EXPECT_EQ(kind_of({"merge", "other"}), K::LocalChanges) << last_stderr;
}

TEST_F(RealFailures, UnreachableRemotes) {
  // A missing local folder counts as Network too: git words it like any remote it cannot read.
  EXPECT_EQ(kind_of({"fetch", (mine.path() / "no-such-repo").string()}), K::Network) << last_stderr;
  // Port 9 on the loopback address refuses at once.
  EXPECT_EQ(kind_of({"ls-remote", "http://127.0.0.1:9/r.git"}), K::Network) << last_stderr;
}

}  // namespace
}  // namespace zorv_git::cli
