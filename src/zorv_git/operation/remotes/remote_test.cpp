#include "zorv_git/operation/remotes/remote.h"

#include <gtest/gtest.h>

#include "zorv_base/text.h"
#include "zorv_git/cli/classify.h"
#include "zorv_git/operation/operation_testing.h"

namespace zorv_git::operation {
namespace {

using cli::GitFailureKind;
using Tag = UndoKind::Tag;

TEST(RemoteBuilders, NameTheirStepsRefsAndUndo) {
  struct Case {
    OperationRequest request;
    std::string label;
    std::vector<std::string> args;
    std::vector<std::string> refs;
    UndoKind undo;
    uint8_t changes;
  };
  const UndoKind remote = UndoKind::of(Tag::Remote), none = UndoKind::of(Tag::None);
  const Case cases[] = {
      {add_remote("up", "file:///r"),
       "Add remote up",
       {"remote", "add", "--", "up", "file:///r"},
       {},
       UndoKind::of(Tag::NotUndoable),
       1},
      {fetch_all(), "Fetch", {"fetch", "--all", "--progress"}, {}, remote, 1},
      {pull(), "Pull", {"pull", "--progress"}, {}, remote, 7},
      {push({"topic", "origin", false}, false),
       "Push topic to origin",
       {"push", "--progress", "--set-upstream", "--", "origin", "refs/heads/topic:refs/heads/topic"},
       {},
       remote,
       1},
      {push({"topic", "origin", false}, true),
       "Force push topic to origin",
       {"push", "--progress", "--force-with-lease", "--set-upstream", "--", "origin",
        "refs/heads/topic:refs/heads/topic"},
       {},
       remote,
       1},
      {push({"topic", "origin", true}, false),
       "Push topic to origin",
       {"push", "--progress", "--", "origin"},
       {},
       remote,
       1},
      {push({"topic", "origin", true}, true),
       "Force push topic to origin",
       {"push", "--progress", "--force-with-lease", "--", "origin"},
       {},
       remote,
       1},
      {delete_remote_branch("origin", "topic"),
       "Delete origin/topic",
       {"push", "--progress", "origin", "--delete", "refs/heads/topic"},
       {"refs/remotes/origin/topic"},
       remote,
       1},
      {push_tag("origin", "v1"),
       "Push tag v1 to origin",
       {"push", "--progress", "--", "origin", "refs/tags/v1:refs/tags/v1"},
       {},
       none,
       0},
      {delete_remote_tag("origin", "v1"),
       "Delete tag v1 from origin",
       {"push", "--progress", "origin", "--delete", "refs/tags/v1"},
       {},
       none,
       0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.request.label, c.label);
    ASSERT_EQ(c.request.steps.size(), 1u) << c.label;
    EXPECT_EQ(c.request.steps.front().args, c.args) << c.label;
    EXPECT_EQ(c.request.steps.front().stdin_bytes, std::nullopt) << c.label;
    EXPECT_EQ(c.request.refs, c.refs) << c.label;
    EXPECT_EQ(c.request.undo_kind, c.undo) << c.label;
    EXPECT_EQ(c.request.changes, c.changes) << c.label;
    EXPECT_FALSE(c.request.plan || c.request.finish || c.request.background) << c.label;
  }
}

// A repository with a bare remote reached over file://, and a second clone that pushes to it
// as somebody else would.
class Remote : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_file("a.txt", "a\n", "base");
    ASSERT_TRUE(fixture.run(add_remote("origin", url)));
    auto pushed = fixture.run(push({"main", "origin", false}, false));
    ASSERT_TRUE(pushed) << pushed.error()->message();
    zorv_testing::run({"git", "clone", "-q", url, other_dir.path().string()});
  }
  // Somebody else pushes a commit of their own.
  std::string push_from_elsewhere(const std::string& file) {
    auto git = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"git", "-C", other_dir.path().string()});
      auto result = zorv_testing::run(args);
      EXPECT_TRUE(result.ok()) << result.err;
      return result.out;
    };
    git({"fetch", "-q", "origin"});
    git({"reset", "-q", "--hard", "origin/main"});
    zorv_testing::write_file(other_dir.path() / file, "elsewhere\n");
    git({"add", file});
    git({"commit", "-q", "-m", "elsewhere " + file});
    git({"push", "-q", "origin", "main"});
    return std::string(zorv_base::trim(git({"rev-parse", "HEAD"})));
  }
  std::string on_remote(const std::string& ref) {
    return std::string(zorv_base::trim(zorv_testing::run({"git", "-C", bare.path().string(), "rev-parse", ref}).out));
  }
  std::string rev(const std::string& ref) { return repo.out({"rev-parse", ref}); }
  std::optional<GitFailureKind> failure_kind(const OperationHandle::Result& result) {
    if (result) return std::nullopt;
    return cli::classify_git_failure(*result.error());
  }

  zorv_testing::GitRepo bare{{"--bare"}};
  std::string url = "file://" + bare.path().string();
  testing::RunnerFixture fixture;
  zorv_testing::GitRepo& repo = fixture.repo;
  zorv_testing::TempDir other_dir;
};

TEST_F(Remote, PushesWithUpstreamFetchesAndDeletes) {
  EXPECT_EQ(on_remote("main"), rev("main"));
  EXPECT_EQ(repo.out({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/main");

  std::string theirs = push_from_elsewhere("b.txt");
  ASSERT_TRUE(fixture.run(fetch_all()));
  EXPECT_EQ(rev("refs/remotes/origin/main"), theirs);
  EXPECT_EQ(fixture.record()->check_now(repo.path()), UndoRefusal::of(UndoRefusal::Kind::Remote));

  repo.git({"branch", "topic"});
  repo.git({"tag", "v1"});
  ASSERT_TRUE(fixture.run(push({"topic", "origin", false}, false)));
  ASSERT_TRUE(fixture.run(push_tag("origin", "v1")));
  EXPECT_EQ(on_remote("refs/heads/topic"), rev("topic"));
  EXPECT_EQ(on_remote("refs/tags/v1"), rev("v1"));
  ASSERT_TRUE(fixture.run(delete_remote_branch("origin", "topic")));
  ASSERT_TRUE(fixture.run(delete_remote_tag("origin", "v1")));
  auto refs = zorv_testing::run({"git", "-C", bare.path().string(), "for-each-ref", "--format=%(refname)"}).out;
  EXPECT_EQ(refs, "refs/heads/main\n");
  EXPECT_EQ(repo.out({"for-each-ref", "--format=%(refname)", "refs/remotes/origin/topic"}), "")
      << "the remote-tracking ref went too";
}

TEST_F(Remote, PullsByEachWayOfReconciling) {
  struct Case {
    const char* key;
    const char* value;
    std::optional<GitFailureKind> failure;
    bool merged;               // HEAD is a merge commit
    const char* first_parent;  // its subject
  };
  const Case cases[] = {
      {"pull.rebase", "false", std::nullopt, true, "mine"},
      {"pull.rebase", "true", std::nullopt, false, "elsewhere b2.txt"},
      {"pull.ff", "only", GitFailureKind::Divergent, false, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string file = "b" + std::to_string(++n) + ".txt";
    std::string theirs = push_from_elsewhere(file);
    repo.commit_file("mine" + std::to_string(n) + ".txt", "mine\n", "mine");
    std::string mine = rev("HEAD");
    repo.git({"config", c.key, c.value});
    auto result = fixture.run(pull());
    EXPECT_EQ(failure_kind(result), c.failure);
    repo.git({"config", "--unset", c.key});
    if (c.failure) {
      EXPECT_EQ(rev("HEAD"), mine) << "nothing changed";
      repo.git({"reset", "-q", "--hard", theirs});
      continue;
    }
    ASSERT_TRUE(result) << result.error()->message();
    EXPECT_EQ(repo.out({"log", "-1", "--format=%P", "HEAD"}).find(' ') != std::string::npos, c.merged);
    EXPECT_EQ(repo.out({"merge-base", "--is-ancestor", theirs, "HEAD"}), "");
    EXPECT_EQ(repo.out({"log", "-1", "--format=%s", "HEAD^"}), c.first_parent);
    EXPECT_TRUE(std::filesystem::exists(repo.path() / file));
    ASSERT_TRUE(fixture.run(push({"main", "origin", true}, false)));
  }
}

TEST_F(Remote, RejectsANonFastForwardAndForcesWithALease) {
  push_from_elsewhere("b.txt");
  repo.commit_file("mine.txt", "mine\n", "mine");
  auto rejected = fixture.run(push({"main", "origin", true}, false));
  EXPECT_EQ(failure_kind(rejected), GitFailureKind::Rejected);

  ASSERT_TRUE(fixture.run(fetch_all()));
  auto forced = fixture.run(push({"main", "origin", true}, true));
  ASSERT_TRUE(forced) << forced.error()->message();
  EXPECT_EQ(on_remote("main"), rev("main"));

  // The lease is on what was last fetched: a push from elsewhere since then is not overwritten.
  std::string theirs = push_from_elsewhere("c.txt");
  repo.commit_file("again.txt", "again\n", "again");
  auto stale = fixture.run(push({"main", "origin", true}, true));
  EXPECT_EQ(failure_kind(stale), GitFailureKind::StaleInfo);
  EXPECT_EQ(on_remote("main"), theirs);
}

}  // namespace
}  // namespace zorv_git::operation
