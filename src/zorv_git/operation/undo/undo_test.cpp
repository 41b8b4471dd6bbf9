/*
 * Tests undo records without running operations: when a record is refused, when the repository
 * counts as moved on, what a snapshot holds, and how the worktree fingerprint and its hash behave.
 * Some tests bend one hand-built commit record a little for each case; others use real
 * repositories, capturing a snapshot before and after a change and putting both into a record.
 * Three calls build on each other: refusal() judges the record alone, moved_since() compares it
 * with a given snapshot, and check_now() answers for a repository path, with the record's own
 * refusal coming first.
 */
#include "zorv_git/operation/undo/undo.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/operation/undo/fingerprint.h"

namespace zorv_git::operation {
namespace {

using refs_view::HeadState;
using Refusal = UndoRefusal::Kind;
using Tag = UndoKind::Tag;

// Gives ids that are easy to tell apart by filling every byte with one number. They name no real
// objects, so they suit tests that just compare values.
Oid id(uint8_t n) {
  Oid o;
  o.bytes.fill(n);
  return o;
}

Oid hex_oid(const std::string& hex) { return *Oid::from_hex(hex); }

// A finished commit that moved main from 1 to 2.
UndoRecord moved_main() {
  UndoRecord r;
  r.label = "Commit";
  r.kind = UndoKind::of(Tag::Commit);
  // The tag is watched but has no target on either side. Cases use it as a ref that appears later,
  // or as a deleted tag whose old target was not recorded.
  r.refs_before = {{"refs/heads/main", id(1)}, {"refs/tags/v1", std::nullopt}};
  r.head_before = HeadState::branch("main");
  r.head_commit_before = id(1);
  r.after =
      UndoSnapshot{{{"refs/heads/main", id(2)}, {"refs/tags/v1", std::nullopt}}, HeadState::branch("main"), id(2), {}};
  r.finished = true;
  return r;
}

// Copying the refs and the commit is enough, because HEAD is already main on both sides and
// neither side has an index tree. The record must still have its after state.
UndoRecord unchanged(UndoRecord r) {
  r.after->refs = r.refs_before;
  r.after->head_commit = r.head_commit_before;
  return r;
}

TEST(UndoRecord, RefusesByKindStateAndChange) {
  struct Case {
    const char* name;
    UndoRecord record;
    std::optional<UndoRefusal> refusal;
  };
  auto with = [](UndoRecord r, auto change) {
    change(r);
    return r;
  };
  // Swaps the kind but keeps the move from 1 to 2, so a refusal cannot come from an unchanged
  // repository.
  auto kind = [&](UndoKind k) { return with(moved_main(), [&](UndoRecord& r) { r.kind = k; }); };
  auto refused = [](Refusal k) { return std::optional<UndoRefusal>(UndoRefusal::of(k)); };
  // An undo that is also unfinished still answers AlreadyUndone, so the kind is judged before
  // completion. Upstream changes and stash drops may leave the snapshot equal, since upstream
  // settings live in the config and stash entries in a reflog. For deletions the old target
  // decides: "gone" is not listed at all and "v1" is listed without one, so both are refused,
  // while "main" has id 1 and passes.
  const Case cases[] = {
      {"an undoable commit", moved_main(), std::nullopt},
      {"no kind", kind(UndoKind::of(Tag::None)), refused(Refusal::NotUndoable)},
      {"not undoable", kind(UndoKind::of(Tag::NotUndoable)), refused(Refusal::NotUndoable)},
      {"remote", kind(UndoKind::of(Tag::Remote)), refused(Refusal::Remote)},
      {"an undo, even unfinished", with(kind(UndoKind::of(Tag::Undo)), [](UndoRecord& r) { r.finished = false; }),
       refused(Refusal::AlreadyUndone)},
      {"unfinished", with(moved_main(), [](UndoRecord& r) { r.finished = false; }), refused(Refusal::NotFinished)},
      {"no after state", with(moved_main(), [](UndoRecord& r) { r.after.reset(); }), refused(Refusal::Unreadable)},
      {"nothing changed", unchanged(moved_main()), refused(Refusal::NothingChanged)},
      {"an index tree on one side only is a change",
       with(unchanged(moved_main()), [](UndoRecord& r) { r.index_tree_before = id(9); }), std::nullopt},
      {"upstream may change nothing", unchanged(kind(UndoKind::named(Tag::Upstream, "main"))), std::nullopt},
      {"a stash drop may change nothing", unchanged(kind(UndoKind::stash_drop(id(5)))), std::nullopt},
      {"a deleted branch that had no target", kind(UndoKind::named(Tag::DeleteBranch, "gone")),
       refused(Refusal::NotUndoable)},
      {"a deleted branch with its old target", kind(UndoKind::named(Tag::DeleteBranch, "main")), std::nullopt},
      {"a deleted tag without its old target", kind(UndoKind::named(Tag::DeleteTag, "v1")),
       refused(Refusal::NotUndoable)},
      {"a checkout from an unborn branch",
       with(kind(UndoKind::of(Tag::Checkout)), [](UndoRecord& r) { r.head_before = HeadState::unborn("main"); }),
       refused(Refusal::NotUndoable)},
      {"creating from an unborn branch",
       with(kind(UndoKind::of(Tag::CreateAndCheckout)),
            [](UndoRecord& r) { r.head_before = HeadState::unborn("main"); }),
       refused(Refusal::NotUndoable)},
      {"a history change without an old commit",
       with(kind(UndoKind::of(Tag::HistoryChange)), [](UndoRecord& r) { r.head_commit_before.reset(); }),
       refused(Refusal::NotUndoable)},
      {"a reset without an old commit",
       with(kind(UndoKind::reset(UndoKind::ResetMode::Hard)), [](UndoRecord& r) { r.head_commit_before.reset(); }),
       refused(Refusal::NotUndoable)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.record.refusal(), c.refusal) << c.name;
}

TEST(UndoRecord, TellsHowTheRepositoryMovedOn) {
  UndoRecord record = moved_main();
  UndoSnapshot same = *record.after;
  EXPECT_EQ(record.moved_since(same, true), std::nullopt);

  // Two things differ at once: HEAD is detached, though still at commit 2, and main points to 7.
  // The answer names HEAD, so it is compared before the refs.
  UndoSnapshot head = same;
  head.head = HeadState::detached(id(2));
  head.refs[0].target = id(7);
  EXPECT_EQ(record.moved_since(head, false), UndoRefusal::of(Refusal::HeadMoved)) << "HEAD wins over the refs";

  // HEAD is still on main and the ref list is untouched; commit 3 instead of 2 is enough.
  UndoSnapshot commit = same;
  commit.head_commit = id(3);
  EXPECT_EQ(record.moved_since(commit, false), UndoRefusal::of(Refusal::HeadMoved));

  // The tag had no target when the operation ended, so a ref created since counts as changed. The
  // refusal carries its name for the message.
  UndoSnapshot tag = same;
  tag.refs[1].target = id(4);
  EXPECT_EQ(record.moved_since(tag, false), (UndoRefusal{Refusal::RefChanged, "refs/tags/v1"}));
  EXPECT_EQ((UndoRefusal{Refusal::RefChanged, "refs/tags/v1"}).message(), "refs/tags/v1 has changed since");

  // The staged-changes test belongs to the kinds that restore the index, and only when asked.
  record.after->index_tree = id(8);
  // The record has index tree 8 and the repository now has 6, with everything else equal, so the
  // kind and the flag decide the rows below.
  UndoSnapshot staged = *record.after;
  staged.index_tree = id(6);
  struct Case {
    UndoKind kind;
    bool check_staged;
    bool refused;
  };
  // The first two rows differ in the flag alone. A soft reset and a commit are not refused even
  // when asked to check, because undoing them does not put an index back.
  const Case cases[] = {
      {UndoKind::of(Tag::HistoryChange), true, true},
      {UndoKind::of(Tag::HistoryChange), false, false},
      {UndoKind::reset(UndoKind::ResetMode::Mixed), true, true},
      {UndoKind::reset(UndoKind::ResetMode::Hard), true, true},
      {UndoKind::reset(UndoKind::ResetMode::Soft), true, false},
      {UndoKind::of(Tag::Commit), true, false},
  };
  for (const Case& c : cases) {
    record.kind = c.kind;
    auto refusal = record.moved_since(staged, c.check_staged);
    EXPECT_EQ(refusal.has_value(), c.refused) << c.kind.debug();
    if (refusal) {
      EXPECT_EQ(refusal->message(), "The staged changes have changed since");
    }
  }
  // With no after state there is nothing to compare against, which reads as unreadable and not as
  // unmoved. It comes last because it spoils the record for the other checks.
  record.after.reset();
  EXPECT_EQ(record.moved_since(same, false), UndoRefusal::of(Refusal::Unreadable));
}

// The sentences for a changed ref and for changed staged files are checked in the test above; the
// first of them needs a ref name.
TEST(UndoRefusal, HasItsFixedSentences) {
  EXPECT_EQ(UndoRefusal::of(Refusal::Remote).message(),
            "It exchanged commits with a remote, which cannot be taken back");
  EXPECT_EQ(UndoRefusal::of(Refusal::NotUndoable).message(), "This operation cannot be undone");
  EXPECT_EQ(UndoRefusal::of(Refusal::AlreadyUndone).message(), "Already undone: only the last operation can be undone");
  EXPECT_EQ(UndoRefusal::of(Refusal::NotFinished).message(), "It did not finish, so there is nothing to go back from");
  EXPECT_EQ(UndoRefusal::of(Refusal::NothingChanged).message(), "It changed nothing");
  EXPECT_EQ(UndoRefusal::of(Refusal::HeadMoved).message(), "HEAD has moved since");
  EXPECT_EQ(UndoRefusal::of(Refusal::ConflictsTouched).message(), "Resolving the conflicts has started since");
  EXPECT_EQ(UndoRefusal::of(Refusal::Unreadable).message(), "The repository cannot be read");
}

TEST(UndoKind, ComparesPayloads) {
  EXPECT_EQ(UndoKind::named(Tag::CreateBranch, "a"), UndoKind::named(Tag::CreateBranch, "a"));
  EXPECT_NE(UndoKind::named(Tag::CreateBranch, "a"), UndoKind::named(Tag::CreateBranch, "b"));
  // Same name, different tag: equality needs both to match, not just the payload.
  EXPECT_NE(UndoKind::named(Tag::CreateBranch, "a"), UndoKind::named(Tag::DeleteBranch, "a"));
  EXPECT_NE(UndoKind::rename_branch("a", "b"), UndoKind::rename_branch("a", "c"));
  EXPECT_NE(UndoKind::reset(UndoKind::ResetMode::Soft), UndoKind::reset(UndoKind::ResetMode::Hard));
  EXPECT_NE(UndoKind::stash_drop(id(1)), UndoKind::stash_drop(id(2)));
  EXPECT_EQ(UndoKind::of(Tag::Commit), UndoKind::of(Tag::Commit));
  EXPECT_FALSE(UndoKind::of(Tag::Undo).reversible());
  EXPECT_TRUE(UndoKind::of(Tag::Commit).reversible());
}

TEST(UndoSnapshot, PhotographsHeadAndTheAskedRefs) {
  zorv_testing::GitRepo repo;
  std::string first = repo.commit_file("a.txt", "a\n", "first");
  repo.git({"tag", "-a", "-m", "annotated", "v1"});
  // For an annotated tag, rev-parse gives the id of the tag object, which differs from the commit
  // it points to.
  std::string tag_object = repo.out({"rev-parse", "refs/tags/v1"});

  // The third ref does not exist and the fourth is not a legal ref name. Neither makes the capture
  // fail: both come back in their asked place with no target, which is why four entries are
  // expected.
  auto snapshot =
      UndoSnapshot::capture(repo.path(), {"refs/heads/main", "refs/tags/v1", "refs/heads/none", "bad..name"});
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->head, HeadState::branch("main"));
  EXPECT_EQ(snapshot->head_commit, hex_oid(first));
  ASSERT_EQ(snapshot->refs.size(), 4u);
  EXPECT_EQ(snapshot->refs[0], (RefTarget{"refs/heads/main", hex_oid(first)}));
  EXPECT_EQ(snapshot->refs[1].target, hex_oid(tag_object)) << "a tag is recorded as its own object, not peeled";
  EXPECT_EQ(snapshot->refs[2].target, std::nullopt);
  EXPECT_EQ(snapshot->refs[3], (RefTarget{"bad..name", std::nullopt}));
  // A plain capture leaves the index tree out, so code that compares staged changes has to fill it
  // in separately.
  EXPECT_FALSE(snapshot->index_tree.has_value());

  repo.git({"checkout", "-q", "--detach"});
  EXPECT_EQ(UndoSnapshot::capture(repo.path(), {})->head, HeadState::detached(hex_oid(first)));

  // A repository without commits is still readable: the capture succeeds, with an unborn HEAD and
  // no commit. A directory that is no repository gives no snapshot at all.
  zorv_testing::GitRepo empty;
  auto unborn = UndoSnapshot::capture(empty.path(), {});
  ASSERT_TRUE(unborn.has_value());
  EXPECT_EQ(unborn->head, HeadState::unborn("main"));
  EXPECT_FALSE(unborn->head_commit.has_value());

  zorv_testing::TempDir not_a_repo;
  EXPECT_FALSE(UndoSnapshot::capture(not_a_repo.path(), {}).has_value());
}

TEST(UndoSnapshot, SameRefsComparesNamesAndTargets) {
  // The copies below differ from this list in one way each: another name, a target gained, and a
  // target moved from 1 to 3.
  std::vector<RefTarget> a = {{"refs/heads/a", id(1)}, {"refs/heads/b", std::nullopt}};
  EXPECT_TRUE(UndoSnapshot::same_refs(a, a));
  auto renamed = a;
  renamed[1].name = "refs/heads/c";
  EXPECT_FALSE(UndoSnapshot::same_refs(a, renamed));
  auto created = a;
  created[1].target = id(2);
  EXPECT_FALSE(UndoSnapshot::same_refs(a, created));
  auto moved = a;
  moved[0].target = id(3);
  EXPECT_FALSE(UndoSnapshot::same_refs(a, moved));
}

TEST(UndoRecord, CheckNowComparesWithTheRepository) {
  zorv_testing::GitRepo repo;
  std::string first = repo.commit_file("a.txt", "a\n", "first");
  repo.git({"branch", "side"});
  // Has to be captured before the second commit, because begin() below takes it as the state to go
  // back to.
  auto before = *UndoSnapshot::capture(repo.path(), {"refs/heads/main", "refs/heads/side"});
  std::string second = repo.commit_file("a.txt", "b\n", "second");
  UndoRecord record = UndoRecord::begin(before, "Commit", UndoKind::of(Tag::Commit));
  // Asks for the same refs as the first snapshot, so that the two lists can be compared entry by
  // entry.
  record.after = UndoSnapshot::capture(repo.path(), record.ref_names());
  record.finished = true;
  EXPECT_EQ(record.check_now(repo.path()), std::nullopt);

  // Side is not checked out, so git lets it be forced from the first commit to the second. HEAD is
  // untouched, which leaves the ref as the answer.
  repo.git({"branch", "-f", "side", second});
  EXPECT_EQ(record.check_now(repo.path()), (UndoRefusal{Refusal::RefChanged, "refs/heads/side"}));
  // HEAD's commit is still the second one, as recorded, but it is now on another branch. That
  // outranks the moved ref, which is still different too.
  repo.git({"checkout", "-q", "side"});
  EXPECT_EQ(record.check_now(repo.path()), UndoRefusal::of(Refusal::HeadMoved));

  zorv_testing::TempDir gone;
  EXPECT_EQ(record.check_now(gone.path()), UndoRefusal::of(Refusal::Unreadable));
  // HEAD is still on side here, yet the answer is about the remote: a refusal by kind comes before
  // any comparison.
  record.kind = UndoKind::of(Tag::Remote);
  EXPECT_EQ(record.check_now(repo.path()), UndoRefusal::of(Refusal::Remote));
}

TEST(ReadBranchConfig, ReadsTheSetKeysInTheirOrder) {
  zorv_testing::GitRepo repo;
  // Set in the order rebase, merge, remote, but expected back as remote, merge, rebase, so the
  // reader uses an order of its own and not that of the config file.
  repo.git({"config", "branch.topic.rebase", "true"});
  repo.git({"config", "branch.topic.merge", "refs/heads/topic"});
  repo.git({"config", "branch.topic.remote", "origin"});
  BranchConfig expected = {{"remote", "origin"}, {"merge", "refs/heads/topic"}, {"rebase", "true"}};
  EXPECT_EQ(read_branch_config(repo.path(), "topic"), expected);
  EXPECT_TRUE(read_branch_config(repo.path(), "other").empty());
  // A place that is no repository gives the same empty result as a branch without settings, so a
  // caller cannot tell the two apart.
  zorv_testing::TempDir none;
  EXPECT_TRUE(read_branch_config(none.path(), "topic").empty());
}

TEST(WorktreeFingerprint, FollowsTheListedFilesAndTheIndex) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a.txt", "a\n", "first");
  repo.write("b.txt", "b\n");
  // A listed file may be absent. Its absence is part of the fingerprint, which the empty file
  // further down relies on.
  std::vector<std::string> listed = {"a.txt", "missing.txt"};
  uint64_t start = worktree_fingerprint(repo.path(), listed);
  EXPECT_EQ(worktree_fingerprint(repo.path(), listed), start);

  repo.write("b.txt", "changed\n");
  EXPECT_EQ(worktree_fingerprint(repo.path(), listed), start) << "an unlisted file does not count";

  repo.write("a.txt", "edited\n");
  uint64_t edited = worktree_fingerprint(repo.path(), listed);
  EXPECT_NE(edited, start);
  // The old text was written anew and the fingerprint returns to its start, so contents count and
  // not the time of writing.
  repo.write("a.txt", "a\n");
  EXPECT_EQ(worktree_fingerprint(repo.path(), listed), start);

  repo.write("missing.txt", "");
  EXPECT_NE(worktree_fingerprint(repo.path(), listed), start) << "an empty file is not a missing one";
  // Removed again so that the next difference can come from the index alone.
  std::filesystem::remove(repo.path() / "missing.txt");

  repo.git({"add", "b.txt"});
  EXPECT_NE(worktree_fingerprint(repo.path(), listed), start) << "the index changed";

  // No index and no listed files leave nothing to hash, so the result equals that of a fresh
  // hasher.
  zorv_testing::TempDir none;
  EXPECT_EQ(worktree_fingerprint(none.path(), {}), SipHasher13().finish());
}

TEST(SipHasher13, MatchesTheReferenceWithZeroKeys) {
  // SipHash-1-3 of the bytes 0, 1, ..., n-1 under the zero key, from the reference algorithm.
  struct Case {
    size_t length;
    uint64_t hash;
  };
  // The algorithm takes eight bytes at a time, so the lengths cover no input, a lone leftover
  // byte, exactly one block, and one block with the longest leftover, 8 + 7 = 15.
  const Case cases[] = {
      {0, 0xd1fba762150c532cull}, {1, 0x68a914128e01e473ull}, {8, 0xead411e67ebe2eeaull}, {15, 0xf30eb725bb91c9eaull}};
  for (const Case& c : cases) {
    SipHasher13 hasher;
    std::string bytes;
    // Built byte by byte because the first byte is zero, which would end a plain C string at once.
    for (size_t i = 0; i < c.length; ++i) bytes += static_cast<char>(i);
    hasher.write(bytes);
    EXPECT_EQ(hasher.finish(), c.hash) << c.length;
  }
}

}  // namespace
}  // namespace zorv_git::operation
