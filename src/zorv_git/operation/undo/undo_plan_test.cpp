/*
 * Runs git operations on test repositories and checks that the undo built from the resulting
 * record restores them, or is refused and changes nothing. The round-trip tests feed setup and
 * operation pairs to one checker, which compares the repository state before the operation with
 * the state after the undo. The refusal test uses the same runner but often disturbs the
 * repository in between. The runner hands back the record of its latest operation, so a record
 * must be fetched before the next run. The last two tests skip the runner and inspect plans and
 * requests built from hand-made records.
 */
#include <gtest/gtest.h>

#include <functional>

#include "testing/git_repo.h"
#include "zorv_git/operation/branches/branches.h"
#include "zorv_git/operation/staging/commit.h"
#include "zorv_git/operation/operation_testing.h"
#include "zorv_git/operation/integrate/integrate.h"
#include "zorv_git/operation/integrate/rebase_plan.h"
#include "zorv_git/operation/remotes/remote.h"
#include "zorv_git/operation/stash/stash.h"
#include "zorv_git/operation/branches/tags.h"
#include "zorv_git/operation/undo/undo.h"

namespace zorv_git::operation {
namespace {

using refs_view::HeadState;
using testing::repo_state;
using testing::RunnerFixture;
using zorv_testing::GitRepo;
using Refusal = UndoRefusal::Kind;
using Tag = UndoKind::Tag;
using Mode = UndoKind::ResetMode;

// Dereferences the parse result without a check, so the text must be a complete valid id, such as
// rev-parse output or one digit repeated forty times.
Oid oid(const std::string& hex) { return *Oid::from_hex(hex); }

// Returns the new commit's id as hex, which can go straight into tracking() or through oid().
// Later cases rewrite the single line "one" to make changes that collide.
std::string base(GitRepo& repo) { return repo.commit_file("a.txt", "one\n", "base"); }

// A branch "side" with a commit of its own, and main with one too; HEAD on main.
void diverged(GitRepo& repo) {
  // The shared commit comes first so that both branches grow from it and neither contains the
  // other. The two later commits touch different files, so a merge, rebase or cherry-pick between
  // them has no conflict.
  base(repo);
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("side.txt", "side\n", "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_file("main.txt", "main\n", "main");
}

// "side" changes a.txt, and HEAD is back on main.
void side_changes_a(GitRepo& repo) {
  // Main keeps "one" in a.txt while side holds "side", so an uncommitted edit of that line on main
  // conflicts when carried to side. Main gets no commit here; a case that needs a conflicting
  // merge adds one itself.
  base(repo);
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_file("a.txt", "side\n", "side");
  repo.git({"checkout", "-q", "main"});
}

// Leaves the same contents in the file and the index. Writing the file again afterwards gives it a
// staged version and a different unstaged one.
void stage(GitRepo& repo, const std::string& path, const std::string& contents) {
  repo.write(path, contents);
  repo.git({"add", path});
}

// Drops the newest stash entry, as the application builds it.
OperationRequest drop_newest_stash(GitRepo& repo) {
  // The id has to be read while refs/stash still names the entry. The undo kind carries it too,
  // because after the drop the stash list no longer leads to that commit.
  Oid id = oid(repo.out({"rev-parse", "refs/stash"}));
  OperationRequest drop = stash_by_id("Drop stash", "drop", id);
  drop.changes = ChangeFlags::REFS;
  drop.undo_kind = UndoKind::stash_drop(id);
  return drop;
}

// A remote-tracking branch without a remote to reach.
void tracking(GitRepo& repo, const std::string& branch, const std::string& at) {
  // Git refuses to add a remote that exists already, so a setup can call this once per repository.
  // Writing the ref with update-ref takes the place of a fetch, which means the commit must
  // already be in this repository.
  repo.git({"remote", "add", "origin", "/nowhere"});
  repo.git({"update-ref", "refs/remotes/origin/" + branch, at});
}

// One operation that an undo must take back whole.
struct RoundTrip {
  const char* name;
  // Runs before the first state is taken, so whatever it leaves behind, staged or unfinished edits
  // included, is what the undo must reach.
  std::function<void(GitRepo&)> setup;
  // Gets the repository because ids such as HEAD~1 can be resolved only once the setup has made
  // the commits.
  std::function<OperationRequest(GitRepo&)> operation;
};

// A failed ASSERT returns from this function and not from the calling test, so the remaining cases
// of a table still run.
void expect_undone(const RoundTrip& c) {
  SCOPED_TRACE(c.name);
  RunnerFixture fixture;
  c.setup(fixture.repo);
  const std::string before = repo_state(fixture.repo);
  auto done = fixture.run(c.operation(fixture.repo));
  ASSERT_TRUE(done) << done.error()->message();
  // Guards against an empty success: if the operation had changed nothing, the final comparison
  // would hold even with an undo that did nothing.
  ASSERT_NE(repo_state(fixture.repo), before);
  auto record = fixture.record();
  ASSERT_TRUE(record);
  // Asked between the operation and its undo, when an empty answer means that the undo is on
  // offer.
  EXPECT_EQ(record->check_now(fixture.repo.path()), std::nullopt);
  auto undo = record->undo_request();
  ASSERT_TRUE(undo) << undo.error().message();
  EXPECT_EQ(undo->label, "Undo " + record->label);
  // The request is moved into the runner here, so its label has to be checked before this line.
  auto undone = fixture.run(std::move(*undo));
  ASSERT_TRUE(undone) << undone.error()->message();
  EXPECT_EQ(repo_state(fixture.repo), before);
  // The undo has replaced the record with one of its own, and that one refuses: undoing twice does
  // not redo the operation.
  EXPECT_EQ(fixture.record()->check_now(fixture.repo.path()), UndoRefusal::of(Refusal::AlreadyUndone));
}

// The three cases differ in where HEAD has to go back to: the parent commit, no commit at all, and
// the commit that the amend replaced. In the second the branch is unborn before the commit, so
// there is no older commit to reset to and the ref itself must go.
TEST(UndoRoundTrip, Commits) {
  const RoundTrip cases[] = {
      {"a commit",
       [](GitRepo& repo) {
         base(repo);
         stage(repo, "b.txt", "two\n");
       },
       [](GitRepo&) { return commit("second\n", false); }},
      {"the first commit of a branch", [](GitRepo& repo) { stage(repo, "a.txt", "one\n"); },
       [](GitRepo&) { return commit("first", false); }},
      {"an amend",
       [](GitRepo& repo) {
         base(repo);
         stage(repo, "b.txt", "two\n");
       },
       [](GitRepo&) { return commit("amended", true); }},
  };
  for (const auto& c : cases) expect_undone(c);
}

TEST(UndoRoundTrip, Branches) {
  // These two settings live in the config rather than in a ref, and git removes them along with
  // the branch. Restoring the ref alone would therefore not bring back the earlier state.
  auto configured = [](GitRepo& repo) {
    base(repo);
    repo.git({"branch", "topic"});
    repo.git({"config", "branch.topic.remote", "origin"});
    repo.git({"config", "branch.topic.merge", "refs/heads/topic"});
  };
  const RoundTrip cases[] = {
      {"create at HEAD", [](GitRepo& repo) { base(repo); },
       [](GitRepo&) { return create_branch("topic", std::nullopt); }},
      {"create at a commit",
       [](GitRepo& repo) {
         base(repo);
         repo.commit_file("a.txt", "two\n", "second");
       },
       [](GitRepo& repo) {
         return create_branch("old", oid(repo.out({"rev-parse", "HEAD~1"})));
       }},
      {"delete a branch with its upstream settings", configured, [](GitRepo&) { return delete_branch("topic"); }},
      {"force-delete an unmerged branch",
       [&](GitRepo& repo) {
         // The extra commit is on topic and not on main, which makes git's plain delete refuse.
         // HEAD must return to main afterwards, since a checked-out branch cannot be deleted.
         configured(repo);
         repo.git({"checkout", "-q", "topic"});
         repo.commit_file("t.txt", "t\n", "own");
         repo.git({"checkout", "-q", "main"});
       },
       [](GitRepo&) { return force_delete_branch("topic"); }},
      {"rename", configured, [](GitRepo&) { return rename_branch("topic", "renamed"); }},
      {"set an upstream", [](GitRepo& repo) { tracking(repo, "main", base(repo)); },
       [](GitRepo&) { return set_upstream("main", "origin", "main"); }},
      {"unset an upstream",
       [](GitRepo& repo) {
         // The argument base(repo) is evaluated before tracking() runs, so the commit exists when
         // the ref is pointed at it. The upstream can be set only after that, because origin/main
         // has to resolve.
         tracking(repo, "main", base(repo));
         repo.git({"branch", "--set-upstream-to=origin/main"});
       },
       [](GitRepo&) { return unset_upstream("main"); }},
      {"create and check out", [](GitRepo& repo) { base(repo); },
       [](GitRepo&) { return create_and_checkout_branch("topic", std::nullopt); }},
  };
  for (const auto& c : cases) expect_undone(c);
}

TEST(UndoRoundTrip, Tags) {
  const RoundTrip cases[] = {
      {"create an annotated tag", [](GitRepo& repo) { base(repo); },
       [](GitRepo&) { return create_tag("v1", std::nullopt, "release notes"); }},
      {"create a lightweight tag", [](GitRepo& repo) { base(repo); },
       [](GitRepo& repo) {
         // The message is white space alone and the target is explicit, where the case above gives
         // real text and leaves the target out.
         return create_tag("light", oid(repo.out({"rev-parse", "HEAD"})), "  \n");
       }},
      {"delete an annotated tag",
       [](GitRepo& repo) {
         base(repo);
         // An annotated tag is an object of its own, so the undo has to point the ref at that
         // object again and not at the commit it describes.
         repo.git({"tag", "-a", "-m", "notes", "v1"});
       },
       [](GitRepo&) { return delete_tag("v1"); }},
  };
  for (const auto& c : cases) expect_undone(c);
}

TEST(UndoRoundTrip, Checkouts) {
  // Eight lines leave room for one edit at the top and one at the bottom that git can merge
  // without a conflict.
  const std::string lines = "1\n2\n3\n4\n5\n6\n7\n8\n";
  const RoundTrip cases[] = {
      {"a local branch", diverged, [](GitRepo&) { return checkout(CheckoutTarget::local("side")); }},
      {"a commit", diverged,
       [](GitRepo& repo) {
         return checkout(CheckoutTarget::commit(oid(repo.out({"rev-parse", "side"}))));
       }},
      {"a remote branch, which made a tracking branch", [](GitRepo& repo) { tracking(repo, "feature", base(repo)); },
       [](GitRepo&) { return checkout(CheckoutTarget::remote_branch("origin", "feature")); }},
      {"local changes carried across",
       [&](GitRepo& repo) {
         repo.commit_file("a.txt", lines, "base");
         repo.git({"checkout", "-q", "-b", "side"});
         // Dropping two characters removes "1\n", so side changes just the first line to "one".
         // The local edit below appends a ninth line, and the seven untouched lines between them
         // let both survive the checkout.
         repo.commit_file("a.txt", "one\n" + lines.substr(2), "side");
         repo.git({"checkout", "-q", "main"});
         repo.write("a.txt", lines + "9\n");
         repo.write("new.txt", "untracked\n");
       },
       [](GitRepo&) { return checkout(CheckoutTarget::local("side")); }},
      {"local changes that came back with conflicts",
       [](GitRepo& repo) {
         // Base has "one", side has "side" and the local edit says "mine", all on the same line,
         // so the carried change conflicts. The checker still expects the checkout to succeed, and
         // the undo must bring "mine" back as an uncommitted edit on main.
         side_changes_a(repo);
         repo.write("a.txt", "mine\n");
       },
       [](GitRepo&) { return checkout(CheckoutTarget::local("side")); }},
      {"update the current branch by fast-forward",
       [](GitRepo& repo) {
         base(repo);
         // The tracking ref is set to the second commit before main is reset, which leaves main
         // one commit behind origin/main. The untracked b.txt has to survive both the update and
         // its undo.
         tracking(repo, "main", repo.commit_file("a.txt", "two\n", "second"));
         repo.git({"reset", "-q", "--hard", "HEAD~1"});
         repo.write("b.txt", "local\n");
       },
       [](GitRepo&) { return checkout_and_update("main", "origin", "main"); }},
      {"fast-forward another branch and check it out",
       [](GitRepo& repo) {
         base(repo);
         // Created before the second commit, so topic stays at the base while origin/topic and
         // main move ahead. The undo has two things to take back: topic's new position and the
         // switch away from main.
         repo.git({"branch", "topic"});
         tracking(repo, "topic", repo.commit_file("a.txt", "two\n", "second"));
       },
       [](GitRepo&) { return checkout_and_update("topic", "origin", "topic"); }},
  };
  for (const auto& c : cases) expect_undone(c);
}

TEST(UndoRoundTrip, HistoryChanges) {
  const RoundTrip cases[] = {
      {"a merge commit", diverged, [](GitRepo&) { return integrate::merge(IntegrateTarget::branch("side"), true); }},
      {"a fast-forward",
       [](GitRepo& repo) {
         // Main gets no commit of its own after side branches off, so moving it to side is a plain
         // fast-forward.
         base(repo);
         repo.git({"checkout", "-q", "-b", "side"});
         repo.commit_file("a.txt", "two\n", "ahead");
         repo.git({"checkout", "-q", "main"});
       },
       [](GitRepo&) { return integrate::fast_forward_to(IntegrateTarget::branch("side")); }},
      {"a rebase",
       [](GitRepo& repo) {
         // HEAD moves to side because the checked-out branch is the one replayed. Its commit gets
         // a new id on top of main, and the undo must return to the old one.
         diverged(repo);
         repo.git({"checkout", "-q", "side"});
       },
       [](GitRepo&) { return integrate::rebase_onto(IntegrateTarget::branch("main")); }},
      {"a cherry-pick", diverged,
       [](GitRepo& repo) {
         return integrate::cherry_pick({oid(repo.out({"rev-parse", "side"}))});
       }},
      {"a revert", diverged,
       [](GitRepo& repo) {
         return integrate::revert({oid(repo.out({"rev-parse", "HEAD"}))});
       }},
      {"an interactive rebase", diverged,
       [](GitRepo& repo) {
         // The range after main~1 holds exactly one commit, HEAD, so the one-entry plan covers it
         // in full. Rewording keeps the files but yields a new commit id.
         return integrate::interactive_rebase(
             IntegrateTarget::branch("main~1"),
             {{integrate::RebaseAction::reword("new words"), oid(repo.out({"rev-parse", "HEAD"}))}});
       }},
  };
  for (const auto& c : cases) expect_undone(c);
}

TEST(UndoRoundTrip, ResetsAndStashes) {
  auto two_commits = [](GitRepo& repo) {
    base(repo);
    repo.commit_file("b.txt", "two\n", "second");
  };
  auto first_of = [](GitRepo& repo) { return oid(repo.out({"rev-parse", "HEAD~1"})); };
  // The push puts a.txt back to "one" and leaves a single entry in the stash list. Dropping it
  // removes refs/stash altogether, so the undo has to work from the recorded id.
  auto stashed = [](GitRepo& repo) {
    base(repo);
    repo.write("a.txt", "kept\n");
    repo.git({"stash", "push", "-q", "-m", "kept"});
  };
  const RoundTrip cases[] = {
      {"a soft reset", two_commits, [&](GitRepo& repo) { return integrate::reset(first_of(repo), Mode::Soft); }},
      {"a mixed reset over staged changes",
       [&](GitRepo& repo) {
         // Gives a.txt three versions: "one" committed, "staged" in the index and "staged and
         // more" on disk. A mixed reset overwrites the index, so the middle version can return
         // only from a tree saved beforehand.
         two_commits(repo);
         stage(repo, "a.txt", "staged\n");
         repo.write("a.txt", "staged and more\n");
       },
       [&](GitRepo& repo) { return integrate::reset(first_of(repo), Mode::Mixed); }},
      {"a hard reset", two_commits, [&](GitRepo& repo) { return integrate::reset(first_of(repo), Mode::Hard); }},
      {"a stash of staged, unstaged and untracked changes",
       [](GitRepo& repo) {
         // One file for each sort of change. b.txt needs a commit first, because a file that git
         // does not track could not count as an unstaged modification.
         base(repo);
         repo.commit_file("b.txt", "b\n", "second");
         stage(repo, "a.txt", "staged\n");
         repo.write("b.txt", "unstaged\n");
         repo.write("c.txt", "untracked\n");
       },
       [](GitRepo&) { return stash_push("work", true); }},
      {"a dropped stash", stashed, drop_newest_stash},
  };
  for (const auto& c : cases) expect_undone(c);
}

TEST(UndoRoundTrip, PutsAFastForwardedBranchBackWithItsReflogMessage) {
  RunnerFixture fixture;
  auto& repo = fixture.repo;
  base(repo);
  repo.git({"branch", "topic"});
  // The second commit moves main and origin/topic but not topic, so there is one commit to
  // fast-forward over.
  tracking(repo, "topic", repo.commit_file("a.txt", "two\n", "second"));
  ASSERT_TRUE(fixture.run(checkout_and_update("topic", "origin", "topic")));
  ASSERT_TRUE(fixture.run(*fixture.record()->undo_request()));
  // Newest entry first. The two older entries are still there, which shows that the undo moved the
  // branch: deleting and recreating it would have lost its reflog.
  EXPECT_EQ(repo.out({"reflog", "show", "--format=%gs", "refs/heads/topic"}),
            "lorvandel: undo fast-forward of topic\nlorvandel: fast-forward topic to origin/topic\nbranch: Created "
            "from main");
  EXPECT_EQ(repo.out({"symbolic-ref", "HEAD"}), "refs/heads/main")
      << "the branch HEAD went back to is only checked out";
}

// The ways the last operation cannot be undone: what the undo entry says (nothing when it is
// enabled) and what trying to undo says; a refused undo changes nothing.
TEST(UndoRefusals, SayWhyAndChangeNothing) {
  struct Case {
    const char* name;
    // Takes the whole fixture, since a case runs an operation and may then disturb the repository
    // behind the runner's back.
    std::function<void(RunnerFixture&)> act;
    // The expected answer of check_now(). Where it is empty but the attempt below is refused, the
    // obstacle is one that shows up only when the undo runs.
    std::optional<std::string> entry;
    // Matches the refusal from undo_request() when no request is given, else the error from
    // running it. In these cases the "cannot undo: " prefix marks the second sort.
    std::string attempt;
  };
  // A failed ASSERT leaves just this lambda, so the act carries on and the loop at the end has to
  // look for the failure.
  auto run = [](RunnerFixture& f, OperationRequest request) { ASSERT_TRUE(f.run(std::move(request))); };
  const Case cases[] = {
      {"HEAD moved since",
       [&](RunnerFixture& f) {
         // Detaching keeps HEAD on the very same commit. A changed form of HEAD is enough for the
         // refusal, even where the commit id still matches.
         base(f.repo);
         stage(f.repo, "b.txt", "two\n");
         run(f, commit("mine", false));
         f.repo.git({"checkout", "-q", "--detach"});
       },
       "HEAD has moved since", "cannot undo: HEAD has moved since"},
      {"a ref changed since",
       [&](RunnerFixture& f) {
         base(f.repo);
         run(f, create_branch("topic", std::nullopt));
         // Topic is forced to a second commit, then main is reset to the first. HEAD is thus back
         // where the record left it and the changed ref is the one difference; otherwise the
         // answer would be about HEAD.
         f.repo.commit_file("a.txt", "two\n", "second");
         f.repo.git({"branch", "-f", "topic", "HEAD"});
         f.repo.git({"reset", "-q", "--hard", "HEAD~1"});
       },
       "refs/heads/topic has changed since", "cannot undo: refs/heads/topic has changed since"},
      {"the staged changes changed since",
       [&](RunnerFixture& f) {
         base(f.repo);
         f.repo.commit_file("b.txt", "two\n", "second");
         run(f, integrate::reset(oid(f.repo.out({"rev-parse", "HEAD~1"})), Mode::Mixed));
         // The mixed reset left b.txt on disk but out of the index, so adding it changes the
         // staged tree while HEAD and the refs stay. check_now() does not report this, but running
         // the undo does.
         f.repo.git({"add", "b.txt"});
       },
       std::nullopt, "cannot undo: The staged changes have changed since"},
      {"resolving the conflicts started since",
       [&](RunnerFixture& f) {
         side_changes_a(f.repo);
         f.repo.write("a.txt", "mine\n");
         run(f, checkout(CheckoutTarget::local("side")));
         // Pins down that the carried edit really conflicted. After a clean result, the write
         // below would be an ordinary local change and another case.
         ASSERT_EQ(f.record()->autostash->kind, AutostashOutcome::Kind::Conflicted);
         f.repo.write("a.txt", "resolved by hand\n");
       },
       std::nullopt, "cannot undo: Resolving the conflicts has started since"},
      {"already undone",
       [&](RunnerFixture& f) {
         base(f.repo);
         run(f, create_branch("topic", std::nullopt));
         run(f, *f.record()->undo_request());
       },
       "Already undone: only the last operation can be undone",
       "Already undone: only the last operation can be undone"},
      {"nothing changed", [&](RunnerFixture& f) { run(f, integrate::reset(oid(base(f.repo)), Mode::Soft)); },
       "It changed nothing", "It changed nothing"},
      {"it did not finish",
       [&](RunnerFixture& f) {
         // Both branches now rewrite the same line of a.txt, so the merge stops with a conflict
         // and the run fails. A record is kept all the same, marked as unfinished.
         side_changes_a(f.repo);
         f.repo.commit_file("a.txt", "main\n", "main");
         ASSERT_FALSE(f.run(integrate::merge(IntegrateTarget::branch("side"), false)));
       },
       "It did not finish, so there is nothing to go back from",
       "It did not finish, so there is nothing to go back from"},
      {"exchanged with a remote",
       [&](RunnerFixture& f) {
         // Needed for the fetch alone. The refusal follows from the kind of operation, even though
         // fetching from this empty remote moves no ref.
         GitRepo remote({"--bare"});
         base(f.repo);
         f.repo.git({"remote", "add", "origin", "file://" + remote.path().string()});
         run(f, fetch_all());
       },
       "It exchanged commits with a remote, which cannot be taken back",
       "It exchanged commits with a remote, which cannot be taken back"},
      {"the dropped stash is gone for good",
       [&](RunnerFixture& f) {
         base(f.repo);
         f.repo.write("a.txt", "kept\n");
         f.repo.git({"stash", "push", "-q"});
         run(f, drop_newest_stash(f.repo));
         // The dropped stash commit is no longer referenced, so pruning deletes it. The undo still
         // looks available, since HEAD and the refs match, and fails once it tries to read the
         // commit.
         f.repo.git({"gc", "-q", "--prune=now"});
       },
       std::nullopt, "cannot undo: The repository cannot be read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunnerFixture fixture;
    c.act(fixture);
    // A fatal failure inside act does not leave this loop by itself. The answer covers the test so
    // far, so after one such failure later cases are skipped here too.
    if (::testing::Test::HasFatalFailure()) continue;
    auto record = fixture.record();
    ASSERT_TRUE(record);
    auto entry = record->check_now(fixture.repo.path());
    EXPECT_EQ(entry ? std::optional(entry->message()) : std::nullopt, c.entry);

    // Taken after the act, so it includes the disturbance: a refused undo must leave that in place
    // as well.
    const std::string before = repo_state(fixture.repo);
    auto request = record->undo_request();
    // Refused before there was a request to run, so there is no later state to compare.
    if (!request) {
      EXPECT_EQ(request.error().message(), c.attempt);
      continue;
    }
    auto attempt = fixture.run(std::move(*request));
    ASSERT_FALSE(attempt);
    EXPECT_EQ(attempt.error()->message(), c.attempt);
    EXPECT_EQ(repo_state(fixture.repo), before);
    // A completed undo replaces the record; a refused one must not.
    EXPECT_EQ(fixture.record()->label, record->label) << "the record to undo stays";
  }
}

TEST(UndoPlan, PlansByKind) {
  GitRepo repo;
  // Plans for an upstream depend on the present settings. Topic has remote and rebase but no
  // merge, so going back to no upstream unsets those two and gives no step for merge.
  repo.git({"config", "branch.topic.remote", "upstream"});
  repo.git({"config", "branch.topic.rebase", "true"});
  repo.git({"config", "branch.same.remote", "origin"});
  // Neither id exists in this repository. Plans merely quote them, except for the stash case
  // further down, which relies on the second being unreadable.
  const Oid one = oid(std::string(40, '1')), two = oid(std::string(40, '2'));
  const HeadState main = HeadState::branch("main");
  // By default HEAD is on main at the first id both before and after, with no refs and no index
  // tree. Each case then adds just what its kind reads.
  auto record = [&](UndoKind kind) {
    UndoRecord r;
    r.kind = std::move(kind);
    r.head_before = main;
    r.head_commit_before = one;
    r.after = UndoSnapshot{{}, main, one, {}};
    return r;
  };
  auto with = [](UndoRecord r, const std::function<void(UndoRecord&)>& change) {
    change(r);
    return r;
  };
  using Steps = std::vector<std::vector<std::string>>;
  struct Case {
    const char* name;
    UndoRecord record;
    Steps steps;
  };
  const Case cases[] = {
      {"the first commit of a branch",
       with(record(UndoKind::of(Tag::Commit)), [](UndoRecord& r) { r.head_commit_before.reset(); }),
       {{"update-ref", "-d", "HEAD"}}},
      {"a deleted branch gets its settings back in order",
       with(record(UndoKind::named(Tag::DeleteBranch, "topic")),
            [&](UndoRecord& r) {
              // The branch step takes its target from here and must come first. It uses --no-track
              // so that git adds no upstream of its own before the saved settings are written
              // back.
              r.refs_before = {{"refs/heads/topic", two}};
              r.saved_config = {{"remote", "origin"}, {"merge", "refs/heads/topic"}};
            }),
       {{"branch", "--no-track", "--", "topic", two.hex()},
        {"config", "branch.topic.remote", "origin"},
        {"config", "branch.topic.merge", "refs/heads/topic"}}},
      {"an upstream set where there was none",
       record(UndoKind::named(Tag::Upstream, "topic")),
       {{"config", "--unset", "branch.topic.remote"}, {"config", "--unset", "branch.topic.rebase"}}},
      {"an upstream changed",
       with(record(UndoKind::named(Tag::Upstream, "topic")),
            [](UndoRecord& r) {
              // Now remote is "upstream" and rebase is "true"; saved are remote "origin" and
              // merge. So remote is overwritten, merge is added, and rebase is unset because it
              // was not saved.
              r.saved_config = {{"remote", "origin"}, {"merge", "refs/heads/topic"}};
            }),
       {{"config", "branch.topic.remote", "origin"},
        {"config", "branch.topic.merge", "refs/heads/topic"},
        {"config", "--unset", "branch.topic.rebase"}}},
      {"an upstream already as it was",
       with(record(UndoKind::named(Tag::Upstream, "same")),
            [](UndoRecord& r) {
              // The saved value equals the present one, so the plan succeeds with no steps, which
              // is not a refusal.
              r.saved_config = {{"remote", "origin"}};
            }),
       {}},
      {"a deleted tag comes back only where there is none",
       with(record(UndoKind::named(Tag::DeleteTag, "v1")),
            [&](UndoRecord& r) {
              r.refs_before = {{"refs/tags/v1", two}};
            }),
       {{"update-ref", "refs/tags/v1", two.hex(), ""}}},
      {"a mixed reset without the index tree",
       record(UndoKind::reset(Mode::Mixed)),
       {{"reset", "--soft", one.hex(), "--"}}},
      {"a mixed reset",
       with(record(UndoKind::reset(Mode::Mixed)), [&](UndoRecord& r) { r.index_tree_before = two; }),
       {{"reset", "--soft", one.hex(), "--"}, {"read-tree", two.hex()}}},
      {"a hard reset keeps what changed since",
       record(UndoKind::reset(Mode::Hard)),
       {{"reset", "--keep", one.hex(), "--"}}},
      {"a checkout from a detached HEAD that made a branch",
       with(record(UndoKind::of(Tag::CreateAndCheckout)),
            [&](UndoRecord& r) {
              // "new" had no target before and has one now, so the operation made it and the undo
              // deletes it; "old" existed already and stays. The checkout comes first because git
              // does not delete the branch that is checked out.
              r.head_before = HeadState::detached(one);
              r.refs_before = {{"refs/heads/new", std::nullopt}, {"refs/heads/old", one}};
              r.after->refs = {{"refs/heads/new", one}, {"refs/heads/old", one}};
            }),
       {{"checkout", "--progress", "--detach", one.hex()}, {"branch", "-D", "--", "new"}}},
      {"a checkout without an automatic stash", record(UndoKind::of(Tag::Checkout)), {}},
  };
  for (const auto& c : cases) {
    // A copy of the recorded after state plays the repository as it is now, so nothing has moved
    // since.
    UndoSnapshot current = *c.record.after;
    auto planned = c.record.plan_undo(repo.path(), &current);
    ASSERT_TRUE(planned) << c.name << ": " << planned.error().message();
    Steps steps;
    for (const auto& s : *planned) steps.push_back(s.args);
    EXPECT_EQ(steps, c.steps) << c.name;
  }

  struct Refused {
    const char* name;
    UndoRecord record;
    Refusal refusal;
  };
  // The planner is called without asking the record for a refusal first, so these show that it
  // checks its own inputs.
  const Refused refused[] = {
      {"a deleted branch without its old target", record(UndoKind::named(Tag::DeleteBranch, "topic")),
       Refusal::NotUndoable},
      {"a reset without HEAD's old commit",
       with(record(UndoKind::reset(Mode::Soft)), [](UndoRecord& r) { r.head_commit_before.reset(); }),
       Refusal::NotUndoable},
      {"an unborn HEAD to go back to",
       with(record(UndoKind::of(Tag::CreateAndCheckout)),
            [](UndoRecord& r) { r.head_before = HeadState::unborn("x"); }),
       Refusal::NotUndoable},
      {"a stash that cannot be read", record(UndoKind::stash_drop(two)), Refusal::Unreadable},
  };
  for (const auto& c : refused) {
    UndoSnapshot current = *c.record.after;
    auto planned = c.record.plan_undo(repo.path(), &current);
    ASSERT_FALSE(planned) << c.name;
    EXPECT_EQ(planned.error(), UndoRefusal::of(c.refusal)) << c.name;
  }
  // A missing snapshot is answered as unreadable, even for a commit record that could otherwise be
  // planned.
  EXPECT_EQ(record(UndoKind::of(Tag::Commit)).plan_undo(repo.path(), nullptr).error(),
            UndoRefusal::of(Refusal::Unreadable));
}

TEST(UndoRequest, TouchesOnlyRefsForRefKinds) {
  auto record = [](UndoKind kind) {
    UndoRecord r;
    r.label = "Op";
    r.kind = std::move(kind);
    // The ref has no target before and one after. Without that difference the request would be
    // refused because nothing changed.
    r.refs_before = {{"refs/heads/x", std::nullopt}};
    r.head_before = HeadState::branch("main");
    r.head_commit_before = Oid{};
    r.after = UndoSnapshot{{{"refs/heads/x", Oid{}}}, HeadState::branch("main"), Oid{}, {}};
    r.finished = true;
    return r;
  };
  const std::pair<UndoKind, uint8_t> cases[] = {
      {UndoKind::named(Tag::CreateBranch, "x"), ChangeFlags::REFS},
      {UndoKind::named(Tag::CreateTag, "x"), ChangeFlags::REFS},
      {UndoKind::of(Tag::Commit), 7},
      {UndoKind::of(Tag::CreateAndCheckout), 7},
      {UndoKind::stash_drop(Oid{}), 7},
  };
  for (const auto& [kind, changes] : cases) {
    auto request = record(kind).undo_request();
    ASSERT_TRUE(request) << kind.debug();
    EXPECT_EQ(request->changes, changes) << kind.debug();
    EXPECT_EQ(request->refs, std::vector<std::string>{"refs/heads/x"});
    EXPECT_EQ(request->undo_kind, UndoKind::of(Tag::Undo));
    // The request carries no ready-made steps, so what the undo does is not settled when the
    // request is built.
    EXPECT_TRUE(request->steps.empty());
    // No kind in the table is a plain checkout, so here finish must be unset; the line after the
    // loop covers the kind that has it.
    EXPECT_EQ(static_cast<bool>(request->finish), kind.tag == Tag::Checkout);
  }
  EXPECT_TRUE(record(UndoKind::of(Tag::Checkout)).undo_request()->finish);
}

}  // namespace
}  // namespace zorv_git::operation
