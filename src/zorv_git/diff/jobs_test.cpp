/*
 * Tests the three diff jobs and the loaders beneath them against real repositories. The first
 * tests call the loaders directly, with a cell, a recorder and a hand-made token, so that every
 * published stage and the moment of supersession can be checked exactly. The later ones submit
 * requests to a worker pool and wait on the reader for a state that satisfies a predicate. As a
 * job's cell keeps its last answer, each predicate must be one that the answer before it does not
 * meet.
 */
#include "zorv_git/diff/jobs.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/fixtures.h"
#include "testing/git_repo.h"
#include "testing/temp_dir.h"
#include "zorv_base/error.h"
#include "zorv_git/diff/diff_testing.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/repo.h"

namespace zorv_git::diff {
namespace {

using refresh::JobOutcome;
using refresh::SupersedeToken;

// A root commit, one commit on each of two branches, and their merge. The merge's first parent is
// the commit on `main`, so against parent 0 the file `side` is new; against parent 1, it is the
// file `main`.
struct MergeFixture {
  zorv_testing::GitRepo repo;
  std::string merge;
  MergeFixture() {
    repo.commit_file("base", "b\n", "root");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit_file("side", "s\n", "side");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("main", "m1\nm2\n", "main");
    // Without `--no-ff` nothing changes here, as the branches have diverged, but the trailing
    // spaces and blank lines matter: the header is expected to hold just "Body line".
    repo.git({"merge", "-q", "--no-ff", "-m", "Merge side\n\nBody line  \n\n", "side"});
    merge = repo.out({"rev-parse", "HEAD"});
  }
};

TEST(CommitChanges, PublishesHeaderThenChangesThenCounts) {
  MergeFixture f;
  auto repo = GitRepo::open_local(f.repo.path());
  ASSERT_TRUE(repo.has_value());
  // The cell is driven without a pool, so the load runs on this thread and all its stages are
  // recorded by the time it returns.
  auto [cell, reader] = refresh::ResultCell<CommitDiffState>::create(CommitDiffState{});
  auto recorder = testing::Recorder<CommitDiffState>::watch(reader);
  Oid id = *Oid::from_hex(f.merge);
  // The counter a token is compared with: a token made with 0 holds while the counter is 0 and is
  // superseded once it moves to 1.
  auto tokens = std::make_shared<std::atomic<uint64_t>>(0);
  ASSERT_EQ(load_commit_changes(repo->get(), id, 5, cell, SupersedeToken(tokens, 0)), JobOutcome::Done);
  auto stages = recorder->take();
  ASSERT_EQ(stages.size(), 3u);
  const CommitChanges& header = *(*stages[0])->outcome;
  EXPECT_EQ(header.summary, "Merge side");
  EXPECT_EQ(header.body, "Body line");
  EXPECT_EQ(header.author.name, "Test User");
  EXPECT_EQ(header.parents.size(), 2u);
  EXPECT_EQ(header.parent, 1u);  // 5 clamped to the last parent
  EXPECT_FALSE(header.changes_ready);
  // The answer keeps the parent as it was asked, 5, while the header inside holds the clamped 1; a
  // reader can thus match the answer to its request.
  EXPECT_EQ((*stages[0])->parent, 5u);

  const CommitChanges& changes = *(*stages[1])->outcome;
  ASSERT_TRUE(changes.changes_ready);
  EXPECT_FALSE(changes.counts_ready);
  ASSERT_EQ(changes.changes.size(), 1u);  // against the second parent only "main" is new
  EXPECT_EQ(changes.changes[0].path, "main");
  // The list of files is published before their lines are counted, so a reader must expect files
  // without counts.
  EXPECT_FALSE(changes.changes[0].counts.has_value());

  const CommitChanges& counted = *(*stages[2])->outcome;
  EXPECT_TRUE(counted.counts_ready);
  // `main` holds the two lines m1 and m2 and is absent from the second parent, hence 2 added and 0
  // removed.
  EXPECT_EQ(counted.changes[0].counts, (std::pair<uint32_t, uint32_t>{2, 0}));

  // The root commit: everything added, parent 0; a superseded load stops after the header.
  Oid root = *Oid::from_hex(f.repo.out({"rev-list", "--max-parents=0", "HEAD"}));
  // From here a token made with 0 is out of date, and one made with 1 is current.
  tokens->store(1);
  EXPECT_EQ(load_commit_changes(repo->get(), root, 0, cell, SupersedeToken(tokens, 0)), JobOutcome::Superseded);
  auto cut = recorder->take();
  // The header goes out even for a superseded load; the stages after it do not.
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_FALSE((*cut[0])->outcome->changes_ready);
  ASSERT_EQ(load_commit_changes(repo->get(), root, 3, cell, SupersedeToken(tokens, 1)), JobOutcome::Done);
  const CommitChanges& rooted = *(*recorder->take().back())->outcome;
  // A root commit has no parent to clamp to, so the 3 that was asked becomes 0 and the files are
  // compared with nothing.
  EXPECT_EQ(rooted.parent, 0u);
  ASSERT_EQ(rooted.changes.size(), 1u);
  EXPECT_EQ(rooted.changes[0].kind, ChangeKind::Added);

  // A well-formed id that names no object. The load reports `Done` and publishes the error as its
  // single stage.
  Oid missing = *Oid::from_hex(std::string(40, 'a'));
  ASSERT_EQ(load_commit_changes(repo->get(), missing, 0, cell, SupersedeToken(tokens, 1)), JobOutcome::Done);
  auto failed = recorder->take();
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ((*failed[0])->outcome.error().message(), "could not read commit " + std::string(40, 'a'));
}

TEST(CommitSummary, LoadsTitleAuthorAndTime) {
  zorv_testing::GitRepo f;
  std::string id = f.commit_file("a", "1\n", "Title\ncontinued\n\nbody");
  auto repo = GitRepo::open_local(f.path());
  auto summary = CommitSummary::load(repo->get(), *Oid::from_hex(id));
  ASSERT_TRUE(summary.has_value());
  // The title is the whole first paragraph with its lines joined by a space; the body after the
  // blank line is left out.
  EXPECT_EQ(*summary, (CommitSummary{"Title continued", "Test User", 1700000060, *Oid::from_hex(id)}));
}

TEST(DiffJobs, AnswerOnThePoolWithWhatWasAsked) {
  MergeFixture f;
  RepoWorkers workers = RepoWorkers::start(2);
  auto history = testing::load_history(f.repo.path());

  CommitDiffJob commits = CommitDiffJob::create(workers);
  commits.submit({history, *Oid::from_hex(f.merge), 0});
  // Waits for the counts, since the header and the uncounted changes are published first and would
  // satisfy a weaker check.
  ASSERT_NE(testing::wait_until(commits.reader(),
                                [](const CommitDiffState& s) { return s && s->outcome && s->outcome->counts_ready; }),
            nullptr);
  EXPECT_EQ(commits.latest()->value().outcome->changes[0].path, "side");

  BlobDiffJob blobs = BlobDiffJob::create(workers);
  FileSide old_side{SideKind::File, *Oid::from_hex(f.repo.out({"rev-parse", "HEAD:base"}))};
  FileSide new_side{SideKind::File, *Oid::from_hex(f.repo.out({"rev-parse", "HEAD:main"}))};
  blobs.submit({history, old_side, new_side});
  auto blob = testing::wait_until(blobs.reader(), [](const BlobDiffState& s) { return s.has_value(); });
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ((*blob)->old, old_side);
  // The old side is the one line of `base`, and the new side the two lines of `main`, which shares
  // none with it: 2 added.
  EXPECT_EQ((*blob)->outcome->as<TextDiff>()->added, 2u);
  // A request without a history asks for nothing: the diff held goes.
  blobs.submit({});
  ASSERT_NE(testing::wait_until(blobs.reader(), [](const BlobDiffState& s) { return !s.has_value(); }), nullptr);

  // Cuts the work tree's file to its first line while the index keeps both, so the unstaged diff
  // removes one line.
  f.repo.write("main", "m1\n");
  WorkingDiffJob working = WorkingDiffJob::create(workers, f.repo.path());
  working.request({"main", false, status::StatusKind::Modified, std::nullopt});
  auto answer = testing::wait_until(working.reader(), [](const WorkingDiffState& s) { return s.has_value(); });
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ((*answer)->request.path, "main");
  EXPECT_EQ((**(*answer)->outcome).diff.as<TextDiff>()->removed, 1u);

  // A staged rename compares HEAD's source path with the index's new path: no change.
  f.repo.git({"mv", "base", "moved"});
  status::StatusEntry renamed{"moved", true, status::StatusKind::Renamed, "base"};
  working.request(renamed);
  // Checking for a value alone would be met at once by the answer for `main`, which is still in
  // the cell; the path tells them apart.
  auto moved = testing::wait_until(working.reader(),
                                   [](const WorkingDiffState& s) { return s && s->request.path == "moved"; });
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ((*moved)->request, renamed);
  ASSERT_TRUE((*moved)->outcome.has_value()) << (*moved)->outcome.error().message();
  const WorkingFileDiff& diff = **(*moved)->outcome;
  EXPECT_EQ(diff.original_path, "base");
  EXPECT_TRUE(diff.staged);
  // `git mv` keeps the blob, so both sides hold the same content.
  EXPECT_NE(diff.diff.as<FileDiff::Unchanged>(), nullptr);
}

// HEAD's root tree stored as a delta on a tree that is a delta on it, which the library followed
// for ever: HEAD's files fail with the damage at once, and the one worker takes the next
// request, the first commit's files.
TEST(DiffJobs, ATreeWhoseDeltasGoRoundFailsItsFilesAndTheWorkerTakesTheNext) {
  zorv_testing::TempDir dir("zorv-jobs");
  const std::filesystem::path path = dir.path() / "repo";
  const auto round = zorv_testing::run_fixture("damaged-objects/ref-delta-cycle", {path.string(), "--tree"});
  ASSERT_EQ(round.size(), 2u);
  // Keeps the 40 hex digits of the id and drops the newline git prints after it.
  auto rev = [&](const char* what) {
    return *Oid::from_hex(zorv_testing::run({"git", "-C", path.string(), "rev-parse", what}).out.substr(0, 40));
  };
  const Oid head = rev("HEAD"), first = rev("HEAD~");
  // With a single worker, a load that never returned would leave the second request below
  // unanswered.
  RepoWorkers workers = RepoWorkers::start(1);
  auto history = testing::load_history(path);
  ASSERT_NE(history, nullptr);
  CommitDiffJob commits = CommitDiffJob::create(workers);

  const auto asked = std::chrono::steady_clock::now();
  commits.submit({history, head, 0});
  auto failed = testing::wait_until(commits.reader(), [](const CommitDiffState& s) { return s && !s->outcome; });
  ASSERT_NE(failed, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
  // The whole chain is compared: the outer text names the commit, and the inner one the damaged
  // object, whose id is the first line the fixture printed.
  EXPECT_EQ(zorv_base::message_chain((*failed)->outcome.error()),
            "could not compare the files of commit " + head.hex() + ": object " + round[0] +
                " is damaged: its chain of deltas never ends");

  commits.submit({history, first, 0});
  // The failed answer for `head` is still held, so the predicate asks for the id of the first
  // commit too.
  auto loaded = testing::wait_until(
      commits.reader(), [&](const CommitDiffState& s) { return s && s->id == first && s->outcome && s->outcome->counts_ready; });
  ASSERT_NE(loaded, nullptr);
  std::vector<std::string> paths;
  for (const ChangedFile& file : (*loaded)->outcome->changes) paths.push_back(file.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "src/lib/d.txt"}));
}

}  // namespace
}  // namespace zorv_git::diff
