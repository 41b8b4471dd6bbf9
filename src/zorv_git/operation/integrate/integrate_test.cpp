/*
 * Checks the request builders in two ways: as plain data, and by running them against real
 * repositories. The table test compares labels, steps, refs, change flags and undo kinds without
 * starting git. The Integrate fixture builds a small forked history, runs requests through
 * RunnerFixture and then asks git itself what became of it. The last test writes git's message
 * files by hand to see what prepared_message makes of them.
 */
#include "zorv_git/operation/integrate/integrate.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/integrate/continue_operation.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/operation/integrate/in_progress.h"

namespace zorv_git::operation::integrate {
namespace {

using testing::RunnerFixture;
using Tag = UndoKind::Tag;
using Mode = UndoKind::ResetMode;
using Op = InProgressOperation;

// id('a') and hex('a') stand for the same commit, once as an Oid and once as its 40 digits, so
// labels show "aaaaaaa" while steps carry the long form.
constexpr auto id = testing::repeated_id;
constexpr auto hex = testing::repeated_hex;

TEST(IntegrateBuilders, NameTheirStepsRefsAndUndo) {
  const auto commit = IntegrateTarget::commit(id('a'));
  const auto remote = IntegrateTarget::remote_branch("origin/main");
  const UndoKind history = UndoKind::of(Tag::HistoryChange), not_undoable = UndoKind::of(Tag::NotUndoable);
  // Each row holds the request, then its expected label, steps, refs, change flags and undo kind.
  // The flags are a bit mask: 7 is refs, index and work tree together, 1 is refs alone, as for the
  // fetch that moves a branch without a checkout.
  const testing::Built cases[] = {
      {merge_into(IntegrateTarget::branch("topic"), "main"),
       "Merge topic into main",
       {{"checkout", "main", "--"}, {"merge", "--progress", "--", "topic"}},
       {"refs/heads/main"},
       7,
       not_undoable},
      {merge(commit, false), "Merge aaaaaaa", {{"merge", "--progress", "--", hex('a')}}, {}, 7, history},
      {merge(remote, true),
       "Merge origin/main",
       {{"merge", "--progress", "--no-ff", "--", "origin/main"}},
       {},
       7,
       history},
      {fast_forward_to(remote),
       "Fast-forward to origin/main",
       {{"merge", "--ff-only", "--progress", "--", "origin/main"}},
       {},
       7,
       history},
      {fast_forward_branch(remote, "main"),
       "Fast-forward main to origin/main",
       {{"fetch", ".", "refs/remotes/origin/main:refs/heads/main"}},
       {"refs/heads/main"},
       1,
       not_undoable},
      {fast_forward_branch(commit, "main"),
       "Fast-forward main to aaaaaaa",
       {{"fetch", ".", hex('a') + ":refs/heads/main"}},
       {"refs/heads/main"},
       1,
       not_undoable},
      {rebase_onto(IntegrateTarget::branch("main")), "Rebase onto main", {{"rebase", "--", "main"}}, {}, 7, history},
      {rebase_branch_onto("topic", remote),
       "Rebase topic onto origin/main",
       {{"rebase", "--", "origin/main", "topic"}},
       {"refs/heads/topic"},
       7,
       not_undoable},
      {cherry_pick({id('a'), id('c'), id('b')}),
       "Cherry-pick 3 commits",
       {{"cherry-pick", hex('a'), hex('c'), hex('b')}},
       {},
       7,
       history},
      {cherry_pick({id('b')}), "Cherry-pick bbbbbbb", {{"cherry-pick", hex('b')}}, {}, 7, history},
      {revert({id('a'), id('b')}), "Revert 2 commits", {{"revert", "--no-edit", hex('a'), hex('b')}}, {}, 7, history},
      {reset(id('a'), Mode::Mixed),
       "Reset (mixed) to aaaaaaa",
       {{"reset", "--mixed", hex('a'), "--"}},
       {},
       7,
       UndoKind::reset(Mode::Mixed)},
      {reset(id('b'), Mode::Hard),
       "Reset (hard) to bbbbbbb",
       {{"reset", "--hard", hex('b'), "--"}},
       {},
       7,
       UndoKind::reset(Mode::Hard)},
      {*continue_operation(Op::CherryPick),
       "Continue cherry-pick",
       {{"cherry-pick", "--continue"}},
       {},
       7,
       not_undoable},
      {*continue_operation(Op::ApplyPatches), "Continue am", {{"am", "--continue"}}, {}, 7, not_undoable},
      {*skip(Op::Rebase), "Skip in rebase", {{"rebase", "--skip"}}, {}, 7, not_undoable},
      {*skip(Op::Revert), "Skip in revert", {{"revert", "--skip"}}, {}, 7, not_undoable},
      {abort(Op::Merge), "Abort merge", {{"merge", "--abort"}}, {}, 7, not_undoable},
      {abort(Op::Bisect), "Abort bisect", {{"bisect", "reset"}}, {}, 7, not_undoable},
  };
  for (const auto& c : cases) {
    testing::expect_built(c);
    // These requests are complete when built, unlike interactive_rebase, which needs a plan hook
    // to write files first.
    EXPECT_FALSE(c.request.plan) << c.label;
  }
  // A merge has no single commit to skip and a bisect has neither command, so callers must test
  // the optional before using it.
  EXPECT_FALSE(continue_operation(Op::Bisect));
  EXPECT_FALSE(skip(Op::Merge));
  EXPECT_FALSE(skip(Op::Bisect));
  EXPECT_EQ(reset(id('a'), Mode::Soft).label, "Reset (soft) to aaaaaaa");
}

// The two branches fork at base and touch different files, so they can be merged, picked and
// rebased without conflicts.
class Integrate : public ::testing::Test {
 protected:
  // main: base, main; side (from base): s1, s2, s3; HEAD on main.
  void SetUp() override {
    base = repo.commit_file("a.txt", "1\n2\n3\n", "base");
    repo.git({"checkout", "-q", "-b", "side"});
    for (int i = 1; i <= 3; ++i) {
      side.push_back(repo.commit_file("s" + std::to_string(i) + ".txt", "s\n", "s" + std::to_string(i)));
    }
    repo.git({"checkout", "-q", "main"});
    main_tip = repo.commit_file("m.txt", "m\n", "main");
  }
  OperationHandle::Result run(OperationRequest request) { return fixture.run(std::move(request)); }
  std::string rev(const std::string& name) { return repo.out({"rev-parse", name}); }

  RunnerFixture fixture;
  // A reference into fixture, which must therefore be declared first: members are initialised in
  // the order of their declaration.
  zorv_testing::GitRepo& repo = fixture.repo;
  std::string base, main_tip;
  std::vector<std::string> side;
};

TEST_F(Integrate, MergesFastForwardsAndRebases) {
  // side[0] is already part of side, so the merge itself changes nothing and the checkout is the
  // visible effect.
  ASSERT_TRUE(run(merge_into(IntegrateTarget::commit(*Oid::from_hex(side[0])), "side")));
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "side") << "checked out to merge into it";
  EXPECT_EQ(rev("side"), side[2]) << "already contained";

  repo.git({"checkout", "-q", "main"});
  // Creates the remote-tracking ref directly, so the test needs no remote.
  repo.git({"update-ref", "refs/remotes/origin/side", side[2]});
  repo.git({"branch", "behind", side[0]});
  ASSERT_TRUE(run(fast_forward_branch(IntegrateTarget::remote_branch("origin/side"), "behind")));
  EXPECT_EQ(rev("behind"), side[2]);
  // behind now ends in s3, which main does not contain, so moving it to main would lose commits
  // and git refuses.
  auto refused = run(fast_forward_branch(IntegrateTarget::branch("main"), "behind"));
  ASSERT_FALSE(refused) << "not a fast-forward";
  EXPECT_EQ(rev("behind"), side[2]);

  // The refused fast-forward leaves main where it was, which the parents checked after the next
  // merge rely on.
  EXPECT_FALSE(run(fast_forward_to(IntegrateTarget::branch("side")))) << "main has its own commit";
  ASSERT_TRUE(run(merge(IntegrateTarget::branch("side"), false)));
  // rev-list prints the commit and then its parents. Two of them, main's old tip first, show a
  // true merge commit even without --no-ff, because the branches had diverged.
  EXPECT_EQ(repo.out({"rev-list", "--parents", "-1", "HEAD"}), rev("HEAD") + " " + main_tip + " " + side[2]);

  // behind holds s1, s2 and s3 on top of base. Replayed onto main_tip they still count 3, the
  // merge base moves up to main_tip, and HEAD ends on behind although main was checked out before.
  ASSERT_TRUE(run(rebase_branch_onto("behind", IntegrateTarget::commit(*Oid::from_hex(main_tip)))));
  EXPECT_EQ(repo.out({"merge-base", "behind", "main"}), main_tip);
  EXPECT_EQ(repo.out({"rev-list", "--count", main_tip + "..behind"}), "3");
  EXPECT_EQ(repo.out({"symbolic-ref", "--short", "HEAD"}), "behind");
}

TEST_F(Integrate, PicksRevertsAndResets) {
  // Picks s3 before s1, against their order in history, to show that the given order counts. The
  // log lists the newest first, so s1 comes out on top.
  auto result = run(cherry_pick({*Oid::from_hex(side[2]), *Oid::from_hex(side[0])}));
  ASSERT_TRUE(result) << result.error()->message();
  EXPECT_EQ(repo.out({"log", "--format=%s", "-3"}), "s1\ns3\nmain");

  // HEAD is the picked s1 and HEAD~1 the picked s3. Reverting them in that order puts the revert
  // of s3 on top and removes both files again.
  ASSERT_TRUE(run(revert({*Oid::from_hex(rev("HEAD")), *Oid::from_hex(rev("HEAD~1"))})));
  EXPECT_EQ(repo.out({"log", "--format=%s", "-2"}), "Revert \"s3\"\nRevert \"s1\"");
  EXPECT_EQ(repo.out({"ls-tree", "--name-only", "HEAD"}), "a.txt\nm.txt");

  // Staged on purpose: a mixed reset puts the index back but leaves the work tree, so the change
  // has to move from the first status column to the second.
  repo.write("a.txt", "changed\n");
  repo.git({"add", "a.txt"});
  ASSERT_TRUE(run(reset(*Oid::from_hex(main_tip), Mode::Mixed)));
  EXPECT_EQ(rev("HEAD"), main_tip);
  EXPECT_EQ(repo.out({"status", "--porcelain"}), " M a.txt") << "the change is kept, unstaged";
  // The hard reset drops the edit to a.txt and also deletes m.txt, which was tracked at main_tip
  // but is not in base, so the status is empty.
  ASSERT_TRUE(run(reset(*Oid::from_hex(base), Mode::Hard)));
  EXPECT_EQ(repo.out({"status", "--porcelain"}), "");
  EXPECT_EQ(rev("HEAD"), base);
}

TEST_F(Integrate, SteersAnOperationGitStoppedIn) {
  // Runs a git command that is meant to stop halfway. The result is ignored, because git reports a
  // conflict as a failure; the checks on in_progress_at that follow show whether it really
  // stopped.
  auto stop = [&](std::vector<std::string> args) {
    zorv_testing::run([&] {
      args.insert(args.begin(), {"git", "-C", repo.path().string()});
      return args;
    }());
  };
  // Both branches rewrite a.txt starting from base, so combining them in whatever way conflicts.
  repo.git({"checkout", "-q", "-b", "conflicting", base});
  std::string theirs = repo.commit_file("a.txt", "theirs\n", "theirs");
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("a.txt", "ours\n", "ours");

  stop({"cherry-pick", theirs});
  ASSERT_EQ(in_progress_at(repo.path()), Op::CherryPick);
  ASSERT_TRUE(run(abort(Op::CherryPick)));
  EXPECT_EQ(in_progress_at(repo.path()), std::nullopt);
  EXPECT_EQ(repo.out({"log", "--format=%s", "-1"}), "ours");

  stop({"merge", "conflicting"});
  ASSERT_EQ(in_progress_at(repo.path()), Op::Merge);
  // Adding the file marks the conflict as resolved; git refuses to continue a merge while unmerged
  // paths remain.
  repo.write("a.txt", "both\n");
  repo.git({"add", "a.txt"});
  ASSERT_TRUE(run(*continue_operation(Op::Merge))) << "git's prepared message is taken without an editor";
  EXPECT_EQ(repo.out({"log", "--format=%s", "-1"}), "Merge branch 'conflicting'");

  // main is now the merge commit, so main~1 is its first parent, "ours". The only commit to replay
  // is "theirs", which conflicts with it; skipping that one leaves HEAD exactly at main~1.
  repo.git({"checkout", "-q", "conflicting"});
  stop({"rebase", "main~1"});
  ASSERT_EQ(in_progress_at(repo.path()), Op::Rebase);
  ASSERT_TRUE(run(*skip(Op::Rebase)));
  EXPECT_EQ(in_progress_at(repo.path()), std::nullopt);
  EXPECT_EQ(rev("HEAD"), rev("main~1")) << "the conflicting commit was skipped";

  // Starting a bisect is enough to be in one, with no good or bad commit named yet.
  stop({"bisect", "start"});
  ASSERT_EQ(in_progress_at(repo.path()), Op::Bisect);
  ASSERT_TRUE(run(abort(Op::Bisect)));
  EXPECT_EQ(in_progress_at(repo.path()), std::nullopt);
}

// The rows share one repository, so each has to set up its own files and config.
TEST(PreparedMessage, DropsCommentLinesOfTheFirstReadableFile) {
  zorv_testing::GitRepo repo;
  auto git_dir = repo.path() / ".git";
  struct Case {
    const char* name;
    const char* comment_char;  // nullptr: unset
    Op operation;
    std::string merge_msg;  // empty: no file
    std::string rebase_message;
    std::optional<std::string> prepared;
  };
  // The first row loses its outer white space and both comment lines but keeps the blank line
  // inside, giving "Merge x\n\nbody". With ";" as the comment string, "#" lines stay; with the
  // two-character "ab", "#" applies again. In the fourth row MERGE_MSG is readable but holds only
  // comments, and the rebase message is still not used in its place.
  const Case cases[] = {
      {"comments and white space go", nullptr, Op::Merge, "\n  Merge x\r\n\n# Conflicts:\n#\ta.txt\nbody\n\n", "",
       "Merge x\n\nbody"},
      {"a one-character comment string", ";", Op::CherryPick, "pick\n; gone\n# kept\n", "", "pick\n# kept"},
      {"a longer comment character is not one", "ab", Op::Revert, "revert\n# gone\nab kept\n", "", "revert\nab kept"},
      {"only comments, even during a rebase with a message", nullptr, Op::Rebase, "# a\n# b\n", "rebase text",
       std::nullopt},
      {"a rebase without MERGE_MSG", nullptr, Op::Rebase, "", "rebase text\n", "rebase text"},
      {"nothing to read", nullptr, Op::Merge, "", "", std::nullopt},
      {"a bisect has none", nullptr, Op::Bisect, "x", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Clears what the previous row left, or its message files would be read again.
    std::filesystem::remove(git_dir / "MERGE_MSG");
    std::filesystem::remove_all(git_dir / "rebase-merge");
    // Git fails here when the key is not set, as in the first row, so the result is ignored.
    zorv_testing::run({"git", "-C", repo.path().string(), "config", "--unset", "core.commentChar"});
    if (c.comment_char) repo.git({"config", "core.commentChar", c.comment_char});
    if (!c.merge_msg.empty()) zorv_testing::write_file(git_dir / "MERGE_MSG", c.merge_msg);
    if (!c.rebase_message.empty()) zorv_testing::write_file(git_dir / "rebase-merge/message", c.rebase_message);
    EXPECT_EQ(prepared_message(repo.path(), c.operation), c.prepared) << c.name;
  }
  // With no repository in the folder the answer is nothing, not an error.
  zorv_testing::TempDir nothing;
  EXPECT_EQ(prepared_message(nothing.path(), Op::Merge), std::nullopt);
}

}  // namespace
}  // namespace zorv_git::operation::integrate
