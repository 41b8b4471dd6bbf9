/*
 * Tests the branch operations at three levels: what the builders put into a request, what running
 * them does to a real repository, and how the fast-forward hook behaves when a checkout fails.
 * RunnerFixture owns the repository, runs requests and records the git commands, so a test can
 * check both the outcome and the exact commands. Tests call forget_commands before the part whose
 * commands they compare, because the record otherwise also holds earlier ones. The
 * CheckoutAndUpdate tests share a base commit and a remote branch one commit ahead of it, and each
 * makes its own local branch.
 */
#include "zorv_git/operation/branches/branches.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/cli/redact.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/repo.h"

namespace zorv_git::operation {
namespace {

using testing::RunnerFixture;
using Tag = UndoKind::Tag;
using testing::Args;
using Counts = std::optional<std::pair<uint32_t, uint32_t>>;

constexpr auto id = testing::repeated_id;
constexpr auto hex = testing::repeated_hex;

TEST(BranchBuilders, NameTheirStepsRefsAndUndo) {
  // Each row gives the request, its label, steps, refs, change flags and undo kind. Flags are 1
  // for refs alone and 7 when the index and work tree may change too. Checkouts have no steps,
  // because their commands come from the finish hook. Refs are compared in order: a plain checkout
  // lists the stash first, "Checkout and update" lists the branch first.
  const testing::Built cases[] = {
      {create_branch("topic", std::nullopt),
       "Create branch topic",
       {{"check-ref-format", "--branch", "topic"}, {"branch", "--", "topic"}},
       {"refs/heads/topic"},
       1,
       UndoKind::named(Tag::CreateBranch, "topic")},
      {create_branch("-x", id('a')),
       "Create branch -x",
       {{"check-ref-format", "--branch", "-x"}, {"branch", "--", "-x", hex('a')}},
       {"refs/heads/-x"},
       1,
       UndoKind::named(Tag::CreateBranch, "-x")},
      {create_and_checkout_branch("topic", std::nullopt),
       "Create and checkout branch topic",
       {{"check-ref-format", "--branch", "topic"}, {"checkout", "--progress", "-b", "topic"}},
       {"refs/heads/topic"},
       7,
       UndoKind::of(Tag::CreateAndCheckout)},
      {create_and_checkout_branch("topic", id('b')),
       "Create and checkout branch topic",
       {{"check-ref-format", "--branch", "topic"}, {"checkout", "--progress", "-b", "topic", hex('b'), "--"}},
       {"refs/heads/topic"},
       7,
       UndoKind::of(Tag::CreateAndCheckout)},
      {delete_branch("topic"),
       "Delete branch topic",
       {{"branch", "-d", "--", "topic"}},
       {"refs/heads/topic"},
       1,
       UndoKind::named(Tag::DeleteBranch, "topic")},
      {force_delete_branch("topic"),
       "Delete branch topic",
       {{"branch", "-D", "--", "topic"}},
       {"refs/heads/topic"},
       1,
       UndoKind::named(Tag::DeleteBranch, "topic")},
      {rename_branch("old", "new"),
       "Rename branch old to new",
       {{"check-ref-format", "--branch", "new"}, {"branch", "-m", "--", "old", "new"}},
       {"refs/heads/old", "refs/heads/new"},
       1,
       UndoKind::rename_branch("old", "new")},
      {set_upstream("topic", "origin", "main"),
       "Set upstream of topic to origin/main",
       {{"branch", "--set-upstream-to=refs/remotes/origin/main", "--", "topic"}},
       {"refs/heads/topic"},
       1,
       UndoKind::named(Tag::Upstream, "topic")},
      {unset_upstream("topic"),
       "Unset upstream of topic",
       {{"branch", "--unset-upstream", "--", "topic"}},
       {"refs/heads/topic"},
       1,
       UndoKind::named(Tag::Upstream, "topic")},
      {checkout(CheckoutTarget::local("topic")), "Checkout topic", {}, {"refs/stash"}, 7, UndoKind::of(Tag::Checkout)},
      {checkout(CheckoutTarget::commit(id('c'))),
       "Checkout ccccccc",
       {},
       {"refs/stash"},
       7,
       UndoKind::of(Tag::Checkout)},
      {checkout(CheckoutTarget::remote_branch("origin", "feature")),
       "Checkout origin/feature",
       {},
       {"refs/stash", "refs/heads/feature"},
       7,
       UndoKind::of(Tag::Checkout)},
      {checkout_and_update("topic", "origin", "main"),
       "Checkout and update topic",
       {},
       {"refs/heads/topic", "refs/stash"},
       7,
       UndoKind::of(Tag::Checkout)},
  };
  for (const auto& c : cases) {
    testing::expect_built(c);
    // The finish hook and the literal-pathspec variable belong to the same requests, so one
    // condition decides what is expected of both. "Create and checkout" has another undo tag and
    // neither of the two.
    bool checks_out = c.request.undo_kind.tag == Tag::Checkout;
    EXPECT_EQ(static_cast<bool>(c.request.finish), checks_out) << c.label;
    cli::EnvPairs env;
    if (checks_out) env.emplace_back("GIT_LITERAL_PATHSPECS", "1");
    EXPECT_EQ(c.request.env, env) << c.label;
  }
}

TEST(Branches, ChangeBranchesAsGitDoes) {
  RunnerFixture fixture;
  auto& repo = fixture.repo;
  std::string first = repo.commit_file("a.txt", "a\n", "first");
  repo.commit_file("a.txt", "b\n", "second");
  // The address is never contacted, as no command here fetches. The remote is needed for its fetch
  // refspec, without which git would not accept origin/main as an upstream.
  repo.git({"remote", "add", "origin", "/nowhere"});
  repo.git({"update-ref", "refs/remotes/origin/main", first});

  ASSERT_TRUE(fixture.run(create_branch("topic", *Oid::from_hex(first))));
  EXPECT_EQ(repo.out({"rev-parse", "topic"}), first);
  ASSERT_TRUE(fixture.run(set_upstream("topic", "origin", "main")));
  EXPECT_EQ(repo.out({"rev-parse", "--abbrev-ref", "topic@{upstream}"}), "origin/main");
  ASSERT_TRUE(fixture.run(rename_branch("topic", "renamed")));
  // The upstream is kept in the branch's configuration, which git moves along with the rename.
  EXPECT_EQ(repo.out({"for-each-ref", "--format=%(refname:short) %(upstream:short)", "refs/heads/renamed"}),
            "renamed origin/main");
  ASSERT_TRUE(fixture.run(unset_upstream("renamed")));
  EXPECT_EQ(repo.out({"for-each-ref", "--format=%(upstream)", "refs/heads/renamed"}), "");
  // The branch points at first, an ancestor of HEAD, so -d accepts it.
  ASSERT_TRUE(fixture.run(delete_branch("renamed"))) << "merged into HEAD";
  ASSERT_TRUE(fixture.run(create_and_checkout_branch("fresh", std::nullopt)));
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "fresh");
  // Gives "fresh" a commit that main lacks. After the switch back to main, -d must refuse the
  // branch and -D must still remove it.
  repo.commit_file("f.txt", "f\n", "own");
  repo.git({"checkout", "-q", "main"});
  EXPECT_FALSE(fixture.run(delete_branch("fresh"))) << "not merged";
  ASSERT_TRUE(fixture.run(force_delete_branch("fresh")));
  EXPECT_EQ(repo.out({"for-each-ref", "--format=%(refname)", "refs/heads"}), "refs/heads/main");

  // Drops the commands recorded so far, so that the last check sees those of the refused operation
  // alone.
  fixture.forget_commands();
  auto refused = fixture.run(create_branch("bad..name", std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error()->message(),
            "`git check-ref-format --branch bad..name` failed with exit code 128: "
            "fatal: 'bad..name' is not a valid branch name");
  // The format check is the first step and its failure ends the operation, so no branch command
  // follows.
  EXPECT_EQ(fixture.commands(), (Args{{"check-ref-format", "--branch", "bad..name"}})) << "nothing else ran";
}

TEST(Branches, ChecksOutCarryingLocalChanges) {
  RunnerFixture fixture;
  auto& repo = fixture.repo;
  const std::string lines = "1\n2\n3\n4\n5\n6\n7\n8\n";
  repo.commit_file("a.txt", lines, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("a.txt", "one\n" + lines.substr(2), "side");
  repo.git({"checkout", "-q", "main"});
  repo.write("a.txt", lines + "9\n");
  repo.git({"add", "a.txt"});

  auto result = fixture.run(checkout(CheckoutTarget::local("side")));
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "side");
  EXPECT_EQ(zorv_testing::read_file(repo.path() / "a.txt"), "one\n" + lines.substr(2) + "9\n");
  // "M" in the first column with a blank second one means that the change is staged and the file
  // matches the index.
  EXPECT_EQ(repo.out({"status", "--porcelain"}), "M  a.txt") << "staged as it was";
  ASSERT_TRUE((*result)->finish_value && (*result)->finish_value->autostash);
  EXPECT_EQ((*result)->finish_value->autostash->kind, AutostashOutcome::Kind::Reapplied);
  EXPECT_TRUE((*result)->finish_value->autostash->index_kept);
  // The undo record must tell the same outcome as the result handed to the caller.
  EXPECT_EQ(fixture.record()->autostash, (*result)->finish_value->autostash);
  // The stash entry used to carry the change must not be left behind.
  EXPECT_EQ(repo.out({"stash", "list"}), "");

  // Throws the carried change away so that the next checkout starts from a clean tree.
  repo.git({"reset", "-q", "--hard"});
  ASSERT_TRUE(fixture.run(checkout(CheckoutTarget::commit(*Oid::from_hex(repo.out({"rev-parse", "main"}))))));
  EXPECT_EQ(repo.out({"rev-parse", "HEAD"}), repo.out({"rev-parse", "main"}));
  // symbolic-ref fails when HEAD is not a branch. It is run directly because a failing command is
  // the expected result here.
  EXPECT_FALSE(zorv_testing::run({"git", "-C", repo.path().string(), "symbolic-ref", "-q", "HEAD"}).ok()) << "detached";
}

// Checkout and update of "topic" from origin/topic.
class CheckoutAndUpdate : public ::testing::Test {
 protected:
  // Leaves main at base with origin/topic one commit ahead. After the reset the newer commit is
  // held by the remote branch's ref, so the work tree shows base. The local "topic" is not made
  // here.
  void SetUp() override {
    base = repo.commit_file("a.txt", "a\n", "base");
    ahead = repo.commit_file("a.txt", "b\n", "ahead");
    repo.git({"remote", "add", "origin", "/nowhere"});
    repo.git({"update-ref", "refs/remotes/origin/topic", ahead});
    repo.git({"reset", "-q", "--hard", base});
  }
  OperationHandle::Result run() { return fixture.run(checkout_and_update("topic", "origin", "topic")); }
  // Needs a successful result with a finish value, as both are dereferenced unchecked.
  Counts counts(const OperationHandle::Result& result) { return (*result)->finish_value->ahead_behind; }
  std::string rev(const std::string& name) { return repo.out({"rev-parse", name}); }
  // Compares the first word of each recorded command, the git subcommand.
  bool ran(const std::string& command) {
    for (const auto& args : fixture.commands()) {
      if (args.front() == command) return true;
    }
    return false;
  }

  // Must stay above `repo`, which is a reference into it: members are initialised in the order of
  // declaration.
  RunnerFixture fixture;
  zorv_testing::GitRepo& repo = fixture.repo;
  std::string base, ahead;
};

TEST_F(CheckoutAndUpdate, FastForwardsTheCurrentBranchByMerging) {
  repo.git({"checkout", "-q", "-b", "topic"});
  fixture.forget_commands();
  auto result = run();
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(counts(result), Counts({0, 1}));
  // A merge and no checkout: the branch is already HEAD, so the files have to move with it.
  EXPECT_EQ(fixture.commands(), (Args{{"merge", "--ff-only", "--progress", "refs/remotes/origin/topic"}}));
  EXPECT_EQ(rev("topic"), ahead);

  // The branch is now level with its remote branch, so the second run counts 0 and 0 and runs no
  // git command at all.
  fixture.forget_commands();
  result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(counts(result), Counts({0, 0}));
  EXPECT_EQ(fixture.commands(), Args{}) << "nothing to do";
}

TEST_F(CheckoutAndUpdate, ChecksOutABranchWithCommitsOfItsOwnWithoutMovingIt) {
  repo.git({"checkout", "-q", "-b", "topic"});
  // Made on top of base, so topic and origin/topic each have one commit that the other lacks,
  // which gives 1 and 1. A fast-forward is not possible and topic must stay at its own commit.
  std::string own = repo.commit_file("t.txt", "t\n", "own");
  repo.git({"checkout", "-q", "main"});
  auto result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(counts(result), Counts({1, 1}));
  EXPECT_EQ(rev("topic"), own);
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "topic");
}

TEST_F(CheckoutAndUpdate, OnlyChecksOutWithoutARemoteBranch) {
  repo.git({"branch", "topic"});
  // With the remote ref gone there is nothing to count against. The counts stay empty, not zero,
  // and the branch is just checked out.
  repo.git({"update-ref", "-d", "refs/remotes/origin/topic"});
  auto result = run();
  ASSERT_TRUE(result);
  EXPECT_EQ(counts(result), std::nullopt);
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "topic");
  fixture.forget_commands();
  // Now topic is HEAD, so even the checkout is left out.
  ASSERT_TRUE(run());
  EXPECT_EQ(fixture.commands(), Args{}) << "current: nothing runs";
}

TEST_F(CheckoutAndUpdate, NeverMovesTheHeadOfAnotherWorktree) {
  zorv_testing::TempDir elsewhere;
  repo.git({"branch", "topic"});
  // Makes topic the HEAD of a second work tree. It is one commit behind and could be
  // fast-forwarded, but the hook goes for a plain checkout, which git refuses; the ref must not
  // have moved before that.
  repo.git({"worktree", "add", "-q", (elsewhere.path() / "wt").string(), "topic"});
  fixture.forget_commands();
  auto result = run();
  EXPECT_FALSE(result) << "git refuses to check out a branch another worktree has";
  EXPECT_FALSE(ran("update-ref"));
  EXPECT_EQ(rev("topic"), base);
}

TEST_F(CheckoutAndUpdate, MovesAnotherBranchThenChecksItOut) {
  repo.git({"branch", "topic"});
  auto result = run();
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(counts(result), Counts({0, 1}));
  EXPECT_EQ(rev("topic"), ahead);
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "topic");
  // The message given to update-ref ends up in the branch's reflog, where it names the remote
  // branch that was followed.
  EXPECT_EQ(repo.out({"reflog", "show", "-1", "--format=%gs", "refs/heads/topic"}),
            "lorvandel: fast-forward topic to origin/topic");
}

// Runs git for real, but answers every checkout with a failure, after running it or not.
class FailingCheckouts final : public StepRunner {
 public:
  FailingCheckouts(const std::filesystem::path& work_tree, bool run_them) : work_tree_(work_tree), run_(run_them) {}
  const std::filesystem::path& work_tree() const override { return work_tree_; }
  // The input text is ignored; both overloads end in the one below.
  StepResult run(std::vector<std::string> args, std::string) override { return run(std::move(args)); }
  StepResult run(std::vector<std::string> args) override {
    bool checkout = args.front() == "checkout";
    zorv_testing::RunResult ran;
    // With run_ false a checkout never reaches git, so HEAD stays where it was. With run_ true it
    // does its work first and is reported as failed afterwards.
    if (!checkout || run_) {
      std::vector<std::string> argv = {"git", "-C", work_tree_.string()};
      argv.insert(argv.end(), args.begin(), args.end());
      ran = zorv_testing::run(argv);
    }
    // A checkout is never answered with success. Another command that fails for real gets the same
    // canned failure text, not its own output.
    if (!checkout && ran.ok()) return cli::GitOutput{ran.out, ran.err, 0, false};
    StepFailure failure;
    failure.kind = StepFailure::Kind::Failed;
    failure.command = cli::command_text(args);
    failure.output = cli::GitOutput{"", "error: the checkout failed", 1, false};
    return std::unexpected(failure);
  }

 private:
  std::filesystem::path work_tree_;
  bool run_;
};

TEST_F(CheckoutAndUpdate, PutsTheBranchBackWhenTheCheckoutFails) {
  repo.git({"branch", "topic"});
  // The hook is called directly with a target built by hand, so the runner can be replaced and no
  // operation is journalled around it.
  UpdateTarget target{"topic", "refs/heads/topic", "refs/remotes/origin/topic", "origin/topic"};
  auto main = refs_view::HeadState::branch("main");

  FailingCheckouts never(repo.path(), false);
  auto failed = fast_forward_and_checkout(target, never, main);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().output.stderr_text, "error: the checkout failed");
  EXPECT_EQ(rev("topic"), base) << "HEAD stayed elsewhere: the branch is back";
  // Newest first: the branch was moved forward and then put back, and each step left its own
  // reflog entry.
  EXPECT_EQ(repo.out({"reflog", "show", "-2", "--format=%gs", "refs/heads/topic"}),
            "lorvandel: put topic back\nlorvandel: fast-forward topic to origin/topic");

  // Starts again from topic at base with HEAD on main, since the first attempt restored the ref
  // and switched nothing. This time the checkout really happens before the failure, so putting the
  // ref back would leave HEAD behind its own files.
  FailingCheckouts after_switching(repo.path(), true);
  ASSERT_FALSE(fast_forward_and_checkout(target, after_switching, main));
  EXPECT_EQ(rev("topic"), ahead) << "HEAD got to the branch: it stays moved";
}

TEST(CountCommitsMissing, CountsWhatOneSideLacks) {
  zorv_testing::GitRepo repo;
  std::string base = repo.commit_file("a.txt", "a\n", "base");
  repo.commit_file("a.txt", "b\n", "one");
  std::string tip = repo.commit_file("a.txt", "c\n", "two");
  auto handle = zorv_git::GitRepo::open_local(repo.path());
  ASSERT_TRUE(handle);
  // Two commits lie between tip and base. The other way round the count is 0, since tip already
  // contains base.
  EXPECT_EQ(count_commits_missing(handle->get(), *Oid::from_hex(tip), *Oid::from_hex(base)), 2u);
  EXPECT_EQ(count_commits_missing(handle->get(), *Oid::from_hex(base), *Oid::from_hex(tip)), 0u);
  // The id names no object in the repository, so the walk cannot start. That gives nothing, which
  // callers can tell from a count of 0.
  EXPECT_EQ(count_commits_missing(handle->get(), id('e'), *Oid::from_hex(base)), std::nullopt);
}

}  // namespace
}  // namespace zorv_git::operation
