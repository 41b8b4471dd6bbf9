/*
 * Pins the exact wording that branch and stash outcomes produce, and how a stash result is
 * classed. Three small builders make the autostash outcomes that the two checkout tables share, so
 * a row reads as what was asked, what became of the changes, and the sentence expected. The stash
 * test instead builds whole operation results, successful and failed, and compares the class that
 * stash_end gives them. No repository is touched: each row is plain data passed to a function that
 * returns a value.
 */
#include "zorv_app/refs/outcome.h"

#include <gtest/gtest.h>

namespace zorv_app::refs {
namespace {

using zorv_git::Oid;
using zorv_git::operation::OperationError;
using zorv_git::operation::OperationOutput;

// A default AutostashOutcome adds nothing to the sentence: with 0 changes the text is still
// "Checked out main".
std::optional<AutostashOutcome> kept() { return AutostashOutcome{}; }
// The flag says whether the staged state survived the reapply; false is what brings in "(staged
// changes are now unstaged)".
std::optional<AutostashOutcome> restored(bool index) {
  AutostashOutcome o;
  o.kind = AutostashOutcome::Kind::Reapplied;
  o.index_kept = index;
  return o;
}
// With 0 paths the outcome is still Conflicted but names no file, which selects the "could not be
// applied" wording instead of a file count.
std::optional<AutostashOutcome> stashed(size_t paths) {
  AutostashOutcome o;
  o.kind = AutostashOutcome::Kind::Conflicted;
  for (size_t i = 0; i < paths; ++i) o.paths.push_back("f" + std::to_string(i));
  return o;
}

// A remote target is called "origin/feature" when nothing was carried but "feature" once changes
// moved, because the changes land on the local branch. A commit shows the first 7 digits of its
// id.
TEST(BranchOutcome, CheckoutWording) {
  const CheckoutTarget local = CheckoutTarget::local("main");
  const CheckoutTarget remote = CheckoutTarget::remote_branch("origin", "feature");
  const CheckoutTarget commit = CheckoutTarget::commit(*Oid::from_hex("1a2b3c4d00000000000000000000000000000000"));
  struct Case {
    CheckoutTarget target;
    uint64_t changed;
    std::optional<AutostashOutcome> carry;
    const char* text;
  } cases[] = {
      {commit, 0, std::nullopt, "HEAD detached at 1a2b3c4: new commits will be on no branch"},
      {remote, 0, std::nullopt, "Checked out origin/feature"},
      {local, 0, kept(), "Checked out main"},
      {remote, 2, std::nullopt, "Moved 2 changed files onto feature"},
      {local, 1, restored(false), "Moved 1 changed file onto main (staged changes are now unstaged)"},
      {local, 3, restored(true), "Moved 3 changed files onto main"},
      {commit, 1, kept(), "Moved 1 changed file onto 1a2b3c4"},
      {local, 4, stashed(2), "Moved onto main with conflicts in 2 files. Your changes are also kept in a stash."},
      {remote, 4, stashed(1), "Moved onto feature with conflicts in 1 file. Your changes are also kept in a stash."},
      {local, 4, stashed(0), "Moved onto main. Some changes could not be applied; they are kept in a stash."},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every row that differs. Comparing a
  // std::string with a C string compares the characters, not the pointers.
  for (const Case& c : cases) EXPECT_EQ(checkout_text(c.target, c.changed, c.carry), c.text);
}

TEST(BranchOutcome, CheckoutAndUpdateWording) {
  // The branch pair is fixed at main and origin/main, so rows differ just in what the wording
  // depends on.
  auto asked = [](bool current, UpstreamThen upstream, uint64_t changed) {
    return CheckoutAndUpdate{"main", "origin/main", std::move(upstream), current, changed};
  };
  const UpstreamThen same{UpstreamThen::Kind::Same, {}};
  const UpstreamThen other{UpstreamThen::Kind::Other, "upstream/main"};
  // A missing upstream is worded only with a fast-forward in these rows; the row that is up to
  // date with another upstream leaves the upstream out.
  const UpstreamThen none{};
  using Counts = std::optional<std::pair<uint32_t, uint32_t>>;
  // The counts are ahead first, then behind: (0, 2) is a fast-forward of 2 commits, (1, 0) is 1
  // commit not pushed, and (2, 3) is diverged. Without counts the sentence stops after the branch
  // name and goes on to the carried changes, if there are any.
  struct Case {
    CheckoutAndUpdate asked;
    std::optional<AutostashOutcome> carry;
    Counts counts;
    const char* text;
  } cases[] = {
      {asked(false, other, 1), kept(), std::pair(0u, 2u),
       "Checked out main: fast-forwarded 2 commits from origin/main (main tracks upstream/main). Carried 1 changed file "
       "along"},
      {asked(true, same, 0), std::nullopt, std::pair(1u, 0u), "main: 1 commit ahead of origin/main, not pushed"},
      {asked(false, same, 0), std::nullopt, std::pair(2u, 3u),
       "Checked out main: diverged from origin/main (2 ahead, 3 behind). Pull, or drag origin/main onto main, to merge "
       "or rebase"},
      {asked(true, none, 0), std::nullopt, std::pair(0u, 1u),
       "main: fast-forwarded 1 commit from origin/main (main has no upstream)"},
      {asked(true, same, 0), std::nullopt, std::pair(0u, 1u), "main: fast-forwarded 1 commit from origin/main"},
      {asked(false, other, 0), std::nullopt, std::pair(0u, 0u), "Checked out main: up to date with origin/main"},
      {asked(false, same, 5), std::nullopt, std::nullopt, "Checked out main"},
      {asked(true, same, 0), kept(), std::nullopt, "main"},
      {asked(true, same, 2), restored(false), std::pair(0u, 0u),
       "main: up to date with origin/main. Carried 2 changed files along (staged changes are now unstaged)"},
      {asked(true, same, 2), restored(true), std::nullopt, "main. Carried 2 changed files along"},
      {asked(false, same, 2), stashed(0), std::nullopt,
       "Checked out main. Some changes could not be applied; they are kept in a stash."},
      {asked(false, same, 2), stashed(3), std::nullopt,
       "Checked out main. Conflicts in 3 files; your changes are also kept in a stash."},
  };
  for (const Case& c : cases) EXPECT_EQ(checkout_and_update_text(c.asked, c.carry, c.counts), c.text);
}

// A stash with nothing to save is a successful run, so it is told from Done by the output text.
// Among failures, the conflict rows differ from the overwritten-changes row in stderr alone, as
// all three have exit code 1.
TEST(StashOutcome, EndsAreClassedByGitsAnswer) {
  auto done = [](std::string out, std::string err) -> zorv_git::operation::OperationHandle::Result {
    auto o = std::make_shared<OperationOutput>();
    o->stdout_text = std::move(out);
    o->stderr_text = std::move(err);
    return o;
  };
  auto failed = [](OperationError e) -> zorv_git::operation::OperationHandle::Result {
    return std::unexpected(std::make_shared<const OperationError>(std::move(e)));
  };
  // Exit code and stderr are the varying parts; the command text stays the same even for rows that
  // stand for other failures.
  auto git = [](std::string err, std::optional<int32_t> code) {
    return OperationError::Git{"git stash pop", std::move(err), {}, code};
  };
  struct Case {
    zorv_git::operation::OperationHandle::Result result;
    StashEnd end;
  } cases[] = {
      {done("Saved working directory", ""), StashEnd::Done},
      {done("No local changes to save\n", ""), StashEnd::NothingToStash},
      {failed(OperationError::Cancelled{}), StashEnd::Cancelled},
      {failed(git("CONFLICT (content): Merge conflict in a.txt\nThe stash entry is kept in case you need it again.\n", 1)),
       StashEnd::StoppedOnConflicts},
      {failed(git("Auto-merging a.txt\nCONFLICT (content): Merge conflict in a.txt\n", 1)), StashEnd::StoppedOnConflicts},
      {failed(git("error: Your local changes would be overwritten\n", 1)), StashEnd::Failed},
      {failed(git("fatal: not a stash\n", 128)), StashEnd::Failed},
      {failed(git("", 2)), StashEnd::Failed},
  };
  for (const Case& c : cases) EXPECT_EQ(stash_end(c.result), c.end);
}

}  // namespace
}  // namespace zorv_app::refs
