/*
 * Checks the name rules, ref resolution, ancestry, rebase lists and worktree search against real
 * repositories, and the labels and arguments of checkout targets without one. The Refs fixture
 * builds one small history before each of its tests, which then add the commits, merges or
 * worktrees they need. Setup goes through git commands and the answers are read through the
 * functions under test, so the two are compared with each other.
 */
#include "zorv_git/operation/branches/branch_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/git_repo.h"
#include "zorv_git/operation/branches/checkout_target.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {
namespace {

using refs_view::HeadState;

// Dereferences the parse result unchecked, so it must be given valid hex.
Oid oid(const std::string& hex) { return *Oid::from_hex(hex); }

TEST(BranchName, RefusesOptionsAndInvalidRefNames) {
  // The dash cases are refused by the option check and the rest by the ref format. "HEAD~1" and
  // "tag^" are revision syntax, whose characters a ref name may not hold.
  const std::pair<const char*, bool> cases[] = {
      {"main", true}, {"feature/x", true}, {"-x", false}, {"--force", false}, {"a..b", false}, {"a b", false},
      {"", false},    {"x.lock", false},   {"a/", false}, {"@{x", false},     {"tag^", false}, {"HEAD~1", false},
  };
  for (const auto& [name, valid] : cases) EXPECT_EQ(is_valid_branch_name(name), valid) << name;
}

TEST(CheckoutTarget, LabelsAndArguments) {
  Oid id = oid("0123456789abcdef0123456789abcdef01234567");
  struct Case {
    CheckoutTarget target;
    std::string label;
    std::vector<std::string> args;
  };
  // A remote branch is given by its full ref and creates a local branch that tracks it; a commit
  // is labelled by its first seven digits and checked out detached.
  const Case cases[] = {
      {CheckoutTarget::local("feature/x"), "feature/x", {"checkout", "--progress", "feature/x", "--"}},
      {CheckoutTarget::remote_branch("origin", "main"),
       "origin/main",
       {"checkout", "--progress", "-b", "main", "--track", "refs/remotes/origin/main"}},
      {CheckoutTarget::commit(id), "0123456", {"checkout", "--progress", "--detach", id.hex()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.target.label(), c.label);
    EXPECT_EQ(c.target.checkout_args(), c.args) << c.label;
  }
}

// History: first <- second on main, with "old" and the annotated tag v1 at first and origin/main
// at second. "lonely" is a root commit of its own, sharing no ancestor with main. HEAD ends on
// main.
class Refs : public ::testing::Test {
 protected:
  void SetUp() override {
    first = repo.commit_file("a.txt", "1\n", "first");
    second = repo.commit_file("a.txt", "2\n", "second");
    repo.git({"tag", "-a", "-m", "release", "v1", first});
    repo.git({"branch", "old", first});
    // Writing the ref directly gives a remote branch without a remote or a fetch.
    repo.git({"update-ref", "refs/remotes/origin/main", second});
    repo.git({"checkout", "-q", "--orphan", "lonely"});
    lonely = repo.commit_file("b.txt", "b\n", "unrelated");
    repo.git({"checkout", "-q", "main"});
  }

  zorv_testing::GitRepo repo;
  std::string first, second, lonely;
};

TEST_F(Refs, ResolvesRefsAndTargets) {
  auto handle = GitRepo::open_local(repo.path());
  ASSERT_TRUE(handle);
  git_repository* r = handle->get();
  EXPECT_EQ(resolve_ref(r, "refs/tags/v1"), oid(first)) << "an annotated tag peels to its commit";
  EXPECT_EQ(resolve_ref(r, "HEAD"), oid(second)) << "a symbolic ref is followed";
  EXPECT_EQ(resolve_ref(r, "refs/heads/missing"), std::nullopt);
  EXPECT_EQ(resolve_ref(r, "refs/heads/a..b"), std::nullopt);
  EXPECT_EQ(resolve_target(r, IntegrateTarget::branch("old")), oid(first));
  EXPECT_EQ(resolve_target(r, IntegrateTarget::remote_branch("origin/main")), oid(second));
  // No such object exists here, so getting the id back shows that nothing was looked up.
  Oid unknown = oid("1111111111111111111111111111111111111111");
  EXPECT_EQ(resolve_target(r, IntegrateTarget::commit(unknown)), unknown) << "a commit is not looked up";
}

TEST_F(Refs, AnswersAncestry) {
  using T = IntegrateTarget;
  struct Case {
    T a, b;
    Ancestry answer;
  };
  // The equal unknown commits answer Yes because ids are compared before any history is read.
  // "lonely" has no merge base with main, which is a No, while a missing branch leaves nothing to
  // compare and gives CannotTell.
  const Case cases[] = {
      {T::branch("old"), T::branch("main"), Ancestry::Yes},
      {T::branch("main"), T::branch("old"), Ancestry::No},
      {T::branch("main"), T::remote_branch("origin/main"), Ancestry::Yes},
      {T::commit(oid("1111111111111111111111111111111111111111")),
       T::commit(oid("1111111111111111111111111111111111111111")), Ancestry::Yes},
      {T::branch("lonely"), T::branch("main"), Ancestry::No},
      {T::branch("missing"), T::branch("main"), Ancestry::CannotTell},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_ancestor(repo.path(), c.a, c.b), c.answer) << c.a.label() << " " << c.b.label();
  // An empty folder holds no repository, so the open fails before any target is resolved.
  zorv_testing::TempDir nothing;
  EXPECT_EQ(is_ancestor(nothing.path(), T::branch("old"), T::branch("main")), Ancestry::CannotTell);
}

// `count` commits on top of HEAD, made at once through fast-import.
void add_commits(zorv_testing::GitRepo& repo, int count) {
  std::string parent = repo.out({"rev-parse", "HEAD"});
  std::string stream;
  for (int i = 0; i < count; ++i) {
    std::string message = "step " + std::to_string(i) + "\n\nbody " + std::to_string(i) + "\n";
    // Each commit is one second younger than the one before, so order by time agrees with order by
    // parent.
    stream += "commit refs/heads/main\ncommitter T <t@e> " + std::to_string(1700001000 + i) + " +0000\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message;
    // Only the first commit names its parent. Without it fast-import would start a new root; later
    // commits follow the branch tip that the stream itself has set.
    if (i == 0) stream += "from " + parent + "\n";
    // The data length counts the trailing newline: for i = 12 the content is "12\n", 3 bytes.
    stream +=
        "M 644 inline f.txt\ndata " + std::to_string(std::to_string(i).size() + 1) + "\n" + std::to_string(i) + "\n";
  }
  repo.git({"fast-import", "--quiet"}, stream);
  // fast-import moves the ref but not the index or the files, so they are brought up to the new
  // tip.
  repo.git({"reset", "-q", "--hard", "main"});
}

TEST_F(Refs, RebaseCandidatesAreCutAtTheLimitOldestFirst) {
  // Together with "second" this makes 251 commits that "old" lacks. The walk takes steps 249 down
  // to 50, which is 200, then meets step 49 and sets truncated.
  add_commits(repo, 250);
  auto candidates = rebase_candidates(repo.path(), IntegrateTarget::branch("old"), kRebaseCandidateLimit);
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->commits.size(), 200u);
  EXPECT_TRUE(candidates->truncated);
  EXPECT_EQ(candidates->skipped_merges, 0u);
  EXPECT_EQ(candidates->commits.front().summary, "step 50");
  EXPECT_EQ(candidates->commits.front().message, "step 50\n\nbody 50\n");
  EXPECT_EQ(candidates->commits.back().summary, "step 249");
  EXPECT_EQ(candidates->commits.back().id, oid(repo.out({"rev-parse", "HEAD"})));
}

TEST_F(Refs, RebaseCandidatesLeaveMergesOut) {
  repo.git({"checkout", "-q", "-b", "side", "old"});
  std::string side = repo.commit_file("s.txt", "s\n", "side work");
  repo.git({"checkout", "-q", "main"});
  repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  // The CRLF line ends check that the summary is "after" and not "after\r".
  std::string after = repo.commit_file("c.txt", "c\n", "after\r\n\r\nwith a body");

  auto candidates = rebase_candidates(repo.path(), IntegrateTarget::branch("old"), 10);
  ASSERT_TRUE(candidates);
  EXPECT_EQ(candidates->skipped_merges, 1u);
  EXPECT_FALSE(candidates->truncated);
  std::vector<std::string> summaries;
  for (const auto& c : candidates->commits) summaries.push_back(c.summary);
  EXPECT_EQ(summaries, (std::vector<std::string>{"second", "side work", "after"}))
      << "parents come before their children";

  EXPECT_FALSE(rebase_candidates(repo.path(), IntegrateTarget::branch("missing"), 10));
  // HEAD now names a branch with no commit, so it has no id to start the walk from.
  repo.git({"checkout", "-q", "--orphan", "empty"});
  EXPECT_FALSE(rebase_candidates(repo.path(), IntegrateTarget::branch("old"), 10)) << "an unborn HEAD";
}

TEST_F(Refs, FindsHeadsOfOtherWorktrees) {
  zorv_testing::TempDir place;
  auto linked = place.path() / "linked";
  // The linked worktree is detached at the commit main points to. The same commit reached as a
  // branch and as a detached HEAD are different states, which the checks below rely on.
  repo.git({"worktree", "add", "-q", "--detach", linked.string(), second});
  auto main_handle = GitRepo::open_local(repo.path());
  auto linked_handle = GitRepo::open_local(linked);
  ASSERT_TRUE(main_handle && linked_handle);

  HeadState detached = HeadState::detached(oid(second));
  EXPECT_TRUE(checked_out_elsewhere(main_handle->get(), repo.path(), detached)) << "the linked worktree";
  EXPECT_FALSE(checked_out_elsewhere(linked_handle->get(), linked, detached)) << "the current worktree never counts";
  EXPECT_FALSE(checked_out_elsewhere(linked_handle->get(), linked / "", detached)) << "a trailing slash";
  EXPECT_TRUE(checked_out_elsewhere(linked_handle->get(), linked, HeadState::branch("main"))) << "the main worktree";
  EXPECT_FALSE(checked_out_elsewhere(main_handle->get(), repo.path(), HeadState::branch("main")));
  // "old" exists as a branch, but neither work tree has it as HEAD.
  EXPECT_FALSE(checked_out_elsewhere(main_handle->get(), repo.path(), HeadState::branch("old")));
}

}  // namespace
}  // namespace zorv_git::operation
