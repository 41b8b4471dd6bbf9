/*
 * Tests the Inspection with the outside world replaced by a Fixture: it records requests instead
 * of loading, publishes answers through result cells, moves the clock by hand and keeps worker
 * jobs in a queue until told to run them. A test selects a commit, publishes its file list, opens
 * a file and publishes a diff, then checks what was requested and what the inspection holds. Each
 * step of the fixture that can wake tasks also runs them until they park, so expectations may
 * follow directly. Stale, partial, failed and oversized answers are made by varying the numbers
 * passed to the helpers.
 */
#include "zorv_app/selected_commit/selected_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/graph/history_testing.h"
#include "zorv_base/log.h"
#include "zorv_git/diff/text/line_diff.h"

namespace zorv_app::selected_commit {
namespace {

using namespace std::chrono_literals;
using zorv_base::ResultCell;
using zorv_git::ContentError;
using zorv_git::diff::FileDiff;
using zorv_git::diff::FileSide;
using zorv_git::diff::SideKind;

// Fills the whole id with one number, so equal numbers mean equal ids and a test can name commits
// and blobs by small integers.
Oid oid(uint8_t n) {
  Oid id;
  id.bytes.fill(n);
  return id;
}

FileSide blob(uint8_t n) { return {SideKind::File, oid(n)}; }

// The two numbers decide which diff answers match: file("a.py", 1, 2) accepts an answer for blobs
// 1 and 2 and no other pair.
ChangedFile file(std::string path, uint8_t old_blob, uint8_t new_blob) {
  ChangedFile f;
  f.path = std::move(path);
  f.old = blob(old_blob);
  f.new_ = blob(new_blob);
  return f;
}

// A history to put into requests: the fake loaders never read it.
std::shared_ptr<const History> some_history() {
  // Built on first use and shared by all tests. The repository goes when the lambda returns; the
  // loaded history is kept.
  static const std::shared_ptr<const History> history = [] {
    zorv_testing::GitRepo repo;
    repo.commit_file("a.txt", "1\n", "first");
    return graph::testing::load(repo);
  }();
  return history;
}

TextDiff text_of(std::string old_text, std::string new_text) {
  auto diff = zorv_git::diff::text::build_text_diff(std::move(old_text), std::move(new_text), [] { return false; });
  // An EXPECT, because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns one.
  EXPECT_TRUE(diff.has_value());
  return std::move(*diff);
}

// Sides of `old_size` and `new_size` bytes, without rows.
TextDiff sized_text(size_t old_size, size_t new_size) {
  // Without hunks there are no lines to highlight, so these diffs serve to test size limits, not
  // highlights.
  TextDiff d;
  d.old = zorv_git::diff::text::FileText(std::string(old_size, 'a'));
  d.new_ = zorv_git::diff::text::FileText(std::string(new_size, 'b'));
  return d;
}

// An inspection over fake loaders: requests are recorded, answers published by the test, and
// highlight jobs wait in a queue the test runs.
struct Fixture {
  // Declared first and so destroyed last: the entities and the subscription below are released
  // while the app still exists.
  frame::headless::TestApp t;
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> queue = zorv_git::RepoWorkers::channel();
  // Starts with an empty state. The followers may hand it to the inspection, which ignores values
  // without a record.
  std::pair<ResultCell<CommitDiffState>, zorv_base::ResultReader<CommitDiffState>> commits =
      ResultCell<CommitDiffState>::create(CommitDiffState{});
  std::pair<ResultCell<BlobDiffState>, zorv_base::ResultReader<BlobDiffState>> blobs =
      ResultCell<BlobDiffState>::create(BlobDiffState{});
  std::vector<CommitDiffRequest> commit_requests;
  std::vector<BlobDiffRequest> blob_requests;
  // Read at each call of the history loader, so a test can switch it off after the fixture is
  // built.
  bool history_loaded = true;
  frame::Entity<graph::Selection> selection;
  frame::Entity<Inspection> inspection;
  // Counts how often the inspection notified its observers, to show that an ignored change stays
  // silent.
  int notified = 0;
  frame::Subscription counter;

  Fixture() {
    selection = app().new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
    Loaders loaders(queue.first);
    // The loaders capture `this`, so a fixture has to stay where it was built. `owner` is left
    // empty because the cells are members here.
    loaders.submit_commit_diff = [this](CommitDiffRequest r) { commit_requests.push_back(std::move(r)); };
    loaders.submit_blob_diff = [this](BlobDiffRequest r) { blob_requests.push_back(std::move(r)); };
    loaders.commit_diff = commits.second;
    loaders.blob_diff = blobs.second;
    loaders.history = [this](frame::App&) { return history_loaded ? some_history() : nullptr; };
    inspection = Inspection::create(app(), std::move(loaders), selection);
    counter = app().observe(inspection, [this](const auto&, frame::App&) { ++notified; });
    // Lets the followers start waiting before a test publishes its first value.
    t.run_until_parked();
  }

  frame::App& app() { return t.app(); }
  const Inspection& read() { return inspection.read(app()); }
  template <class F>
  void update(F f) {
    inspection.update(app(), [&](Inspection& self, Inspection::Cx& cx) { f(self, cx); });
    // Tasks spawned by the call run before the test looks at the result.
    t.run_until_parked();
  }
  void select(graph::SelectionValue value) {
    selection.update(app(), [&](graph::Selection& s, auto& cx) { s.set(std::move(value), cx); });
    t.run_until_parked();
  }
  void select_commit(uint8_t n) { select(graph::SelectedCommit{1, oid(n), n}); }
  void advance(frame::Duration d) { t.advance_clock(d); }

  // With `listed` false the same files arrive as a partial list, which must not settle a wish to
  // open one.
  void publish_commit(uint8_t id, uint32_t parent, std::vector<ChangedFile> files, bool listed = true) {
    CommitChanges c;
    c.id = oid(id);
    c.parent = parent;
    c.changes = std::move(files);
    c.changes_ready = listed;
    // The inspection matches the id and parent of the record, so these two decide whether a value
    // is stale.
    commits.first.publish(CommitDiffState{CommitDiffRecord{oid(id), parent, std::move(c)}});
    t.run_until_parked();
  }
  void publish_commit_failure(uint8_t id, uint32_t parent) {
    // A record with the right id and parent but an error as outcome: it is accepted, yet loaded()
    // gives null for it.
    commits.first.publish(CommitDiffState{
        CommitDiffRecord{oid(id), parent, std::unexpected(ContentError(ContentError::Directory{"x"}))}});
    t.run_until_parked();
  }
  void publish_diff(const ChangedFile& f, FileDiff diff) {
    // The answer carries the two sides but no path, so the path in `f` plays no part in matching.
    blobs.first.publish(BlobDiffState{BlobDiffAnswer{f.old, f.new_, std::move(diff), 5ms}});
    t.run_until_parked();
  }
  std::vector<Oid> requested_ids() const {
    std::vector<Oid> out;
    for (const auto& r : commit_requests) out.push_back(r.id);
    return out;
  }
  // Runs the queued highlight jobs here, then the tasks they woke.
  size_t run_jobs() {
    // Returns the number of jobs run, which lets a test tell one warm-up job from two side jobs.
    size_t n = queue.second.run_until_idle();
    t.run_until_parked();
    return n;
  }
};

// The changes come at 0, 30 and 60 ms. The last one restarts the pause, which therefore ends at
// 140 ms, and commit 2 is never requested.
TEST(InspectionFollow, BurstsAreRequestedAtTheirFirstChangeAndAfterTheirLast) {
  Fixture f;
  f.select_commit(1);
  EXPECT_EQ(f.requested_ids(), std::vector<Oid>{oid(1)}) << "the first change is requested at once";
  f.advance(30ms);
  f.select_commit(2);
  f.advance(30ms);
  f.select_commit(3);
  EXPECT_EQ(f.commit_requests.size(), 1u);
  // Now at 139 ms, one short of the end of the pause.
  f.advance(79ms);
  EXPECT_EQ(f.commit_requests.size(), 1u) << "the pause runs from the last change";
  f.advance(1ms);
  EXPECT_EQ(f.requested_ids(), (std::vector<Oid>{oid(1), oid(3)}));
  ASSERT_TRUE(f.read().subject());
  EXPECT_EQ(f.read().subject()->id, oid(3));

  // Well past the pause that ended at 140 ms, so no pause is running when commit 4 is selected.
  f.advance(500ms);
  f.select_commit(4);
  EXPECT_EQ(f.commit_requests.size(), 3u) << "after a quiet spell the next change goes at once";
}

TEST(InspectionFollow, TheInspectedCommitAgainChangesNothing) {
  Fixture f;
  f.select_commit(1);
  f.advance(100ms);
  f.publish_commit(1, 0, {file("a", 1, 2)});
  // Moves away from parent 0, so that a wrongly restarted subject would show as a parent reset to
  // 0.
  f.update([](Inspection& s, auto& cx) { s.choose_parent(1, cx); });
  const size_t requests = f.commit_requests.size();
  // Taken after the setup, so the comparison covers just the repeated selection.
  const int notified = f.notified;
  f.select(graph::SelectedCommit{2, oid(1), 7});  // the same commit on another row
  EXPECT_EQ(f.commit_requests.size(), requests);
  EXPECT_EQ(f.notified, notified);
  EXPECT_EQ(f.read().subject()->parent, 1u) << "the chosen parent stays";
}

TEST(InspectionFollow, WorkingChangesClearEverythingAndStillPause) {
  Fixture f;
  f.select_commit(1);
  // Lets the first pause run out, so the pause met further down can only be the one that the
  // working changes start.
  f.advance(100ms);
  f.publish_commit(1, 0, {file("a", 1, 2)});
  f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
  ASSERT_TRUE(f.read().open());
  // No commit is selected now, but it is still a change of subject: everything loaded goes and a
  // new pause begins.
  f.select(graph::WorkingChanges{});
  EXPECT_FALSE(f.read().subject());
  EXPECT_FALSE(f.read().commit_changes());
  EXPECT_FALSE(f.read().open());
  EXPECT_FALSE(f.read().pending_path());
  EXPECT_EQ(f.commit_requests.size(), 1u);
  f.advance(10ms);
  f.select_commit(2);
  EXPECT_EQ(f.commit_requests.size(), 1u) << "a selection inside the pause is held back";
  // Counted from the selection of commit 2, which replaced the pause of the working changes.
  f.advance(80ms);
  EXPECT_EQ(f.requested_ids(), (std::vector<Oid>{oid(1), oid(2)}));
}

TEST(InspectionFollow, NoHistoryRequestsNothing) {
  Fixture f;
  f.history_loaded = false;
  f.select_commit(1);
  f.advance(100ms);
  EXPECT_TRUE(f.commit_requests.empty());
  // The subject follows the selection even when no request could be made for it.
  EXPECT_TRUE(f.read().subject());
}

TEST(InspectionResults, StaleValuesAreDropped) {
  Fixture f;
  f.select_commit(1);
  f.advance(100ms);
  // Right parent, wrong commit; the next value has the right commit and the wrong parent. Either
  // difference alone is enough to drop a value.
  f.publish_commit(9, 0, {file("old", 1, 2)});
  EXPECT_FALSE(f.read().commit_changes()) << "another commit";
  f.publish_commit(1, 1, {file("other parent", 1, 2)});
  EXPECT_FALSE(f.read().commit_changes()) << "another parent";
  f.publish_commit(1, 0, {file("a.py", 1, 2), file("b.py", 3, 4)});
  ASSERT_TRUE(f.read().final_changes());

  f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
  ASSERT_EQ(f.blob_requests.size(), 1u);
  // The path matches but the blobs are those of b.py, so it must not become the diff of a.py.
  f.publish_diff(file("a.py", 3, 4), text_of("x = 1\n", "x = 2\n"));
  EXPECT_FALSE(f.read().open()->diff) << "another blob pair";
  ChangedFile absent_old = file("a.py", 1, 2);
  // A default side stands for a file that does not exist on that side.
  absent_old.old = {};
  f.publish_diff(absent_old, text_of("", "x\n"));
  EXPECT_FALSE(f.read().open()->diff) << "an absent side does not match a present one";
  f.publish_diff(file("a.py", 1, 2), text_of("x = 1\n", "x = 2\n"));
  ASSERT_TRUE(f.read().open()->diff);
  // Keeps the accepted object alive, so the comparison below is one of identity and a replaced
  // value would show.
  const auto first = f.read().open()->diff;
  f.publish_diff(file("a.py", 1, 2), FileDiff::Unchanged{});
  EXPECT_EQ(f.read().open()->diff, first) << "only the first matching value per opened file";

  // Highlights of an earlier generation: the same file closed and opened again.
  const uint64_t generation = f.read().open()->generation;
  // Path and blobs are the same after reopening, so the generation is the one thing that tells the
  // two openings apart.
  f.update([](Inspection& s, auto& cx) {
    s.close_file(cx);
    s.open_index(0, cx);
  });
  EXPECT_EQ(f.read().open()->generation, generation + 1);
  // Closing asked the loader for nothing in between, so that it let go of the diff.
  ASSERT_EQ(f.blob_requests.size(), 3u);
  // Request 0 opened the file, 1 is the empty one that closing sends, and 2 opened it again.
  EXPECT_FALSE(f.blob_requests[1].history);
  EXPECT_TRUE(f.blob_requests[2].history);
  // Called directly with empty highlights: the generation check is tested without running a job.
  f.update([&](Inspection& s, auto& cx) { s.take_highlights({}, generation, 1, cx); });
  EXPECT_FALSE(f.read().open()->new_highlights);
  // The same call with the current generation is accepted, so the refusal above came from the
  // generation alone.
  f.update([&](Inspection& s, auto& cx) { s.take_highlights({}, generation + 1, 1, cx); });
  EXPECT_TRUE(f.read().open()->new_highlights);
}

TEST(InspectionOpen, PendingPathsResolveAgainstTheFinalList) {
  Fixture f;
  f.select_commit(1);
  f.advance(20ms);
  f.select_commit(2);  // held back by the pause
  ASSERT_EQ(f.commit_requests.size(), 1u);
  f.update([](Inspection& s, auto& cx) { s.open_path("b.rs", cx); });
  EXPECT_EQ(f.requested_ids(), (std::vector<Oid>{oid(1), oid(2)})) << "a pending path sends the held-back request";
  EXPECT_EQ(f.read().pending_path(), "b.rs");
  // Goes past the end of the pause, whose end must find the flag already cleared by open_path.
  f.advance(100ms);
  EXPECT_EQ(f.commit_requests.size(), 2u) << "and the pause's end sends nothing more";

  // The partial list already contains b.rs, yet the wish waits: finality counts, not whether the
  // path is there.
  f.publish_commit(2, 0, {file("a.rs", 1, 2), file("b.rs", 3, 4)}, false);
  EXPECT_EQ(f.read().pending_path(), "b.rs") << "a list that is not final keeps it";
  f.publish_commit(2, 0, {file("a.rs", 1, 2), file("b.rs", 3, 4)});
  ASSERT_TRUE(f.read().open());
  EXPECT_EQ(f.read().open()->file.path, "b.rs");
  EXPECT_FALSE(f.read().pending_path());

  // The same path again does nothing; a path not in the final list does nothing.
  const uint64_t count = f.read().open_count();
  // Neither call reaches a new opening: the first path is the open one, and the second is missing
  // from a final list and so is not kept as pending.
  f.update([](Inspection& s, auto& cx) {
    s.open_path("b.rs", cx);
    s.open_path("zzz", cx);
  });
  EXPECT_EQ(f.read().open_count(), count);
  EXPECT_EQ(f.read().open()->file.path, "b.rs");

  // A pending path missing from the next subject's list closes the open file.
  f.select_commit(3);
  f.update([](Inspection& s, auto& cx) { s.open_path("gone", cx); });
  // A final list settles the wish even without a match, so the path is no longer pending
  // afterwards.
  f.publish_commit(3, 0, {file("a.rs", 1, 2)});
  EXPECT_FALSE(f.read().open());
  EXPECT_FALSE(f.read().pending_path());
}

TEST(InspectionOpen, StepFileStopsAtTheEnds) {
  Fixture f;
  f.select_commit(1);
  f.publish_commit(1, 0, {file("a", 1, 2), file("b", 3, 4)});
  // Starts as true, so the false expected below has to come from step_file.
  bool moved = true;
  f.update([&](Inspection& s, auto& cx) {
    s.open_index(0, cx);
    moved = s.step_file(false, cx);
  });
  EXPECT_FALSE(moved);
  f.update([&](Inspection& s, auto& cx) { moved = s.step_file(true, cx); });
  EXPECT_TRUE(moved);
  EXPECT_EQ(f.read().open()->file.path, "b");
  // The count shows that a refused step does not open the last file again.
  const uint64_t count = f.read().open_count();
  f.update([&](Inspection& s, auto& cx) { moved = s.step_file(true, cx); });
  EXPECT_FALSE(moved);
  EXPECT_EQ(f.read().open_count(), count);
}

TEST(InspectionOpen, ChoosingAParentKeepsTheFileUntilTheNewList) {
  // The first list always has m.txt with blobs 1 and 2. The second list, against parent 1, repeats
  // it, changes its old blob to 5, or leaves the path out.
  struct Case {
    const char* name;
    std::vector<ChangedFile> second_list;
    bool open;
    bool reopened;
  } cases[] = {
      {"the same blobs stay open", {file("m.txt", 1, 2)}, true, false},
      {"other blobs are opened again", {file("m.txt", 5, 2)}, true, true},
      {"a path missing from the new list closes the file", {file("n.txt", 1, 2)}, false, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.select_commit(1);
    f.publish_commit(1, 0, {file("m.txt", 1, 2)});
    f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
    const uint64_t generation = f.read().open()->generation;
    // Still inside the pause begun by the selection, so a request seen now shows that choosing a
    // parent does not wait.
    f.advance(10ms);
    f.update([](Inspection& s, auto& cx) { s.choose_parent(1, cx); });
    ASSERT_EQ(f.commit_requests.size(), 2u) << c.name << ": sent at once, whatever the pause";
    EXPECT_EQ(f.commit_requests[1].parent, 1u);
    EXPECT_TRUE(f.read().open()) << c.name;
    EXPECT_EQ(f.read().commit_changes()->value().parent, 0u) << c.name << ": the old list stays";
    // A partial list for the new parent replaces the old one but must not yet decide about the
    // open file.
    f.publish_commit(1, 1, c.second_list, false);
    EXPECT_TRUE(f.read().open()) << c.name << ": not final yet";
    f.publish_commit(1, 1, c.second_list);
    ASSERT_EQ(f.read().open() != nullptr, c.open) << c.name;
    if (c.open) {
      // The path is m.txt either way; a changed generation is what shows that the file was opened
      // again.
      EXPECT_EQ(f.read().open()->generation != generation, c.reopened) << c.name;
    }
    // The pause has ended and nothing was left held back, so the count stays at two.
    f.advance(100ms);
    EXPECT_EQ(f.commit_requests.size(), 2u) << c.name;
  }
}

TEST(InspectionOpen, OpenFirstFile) {
  Fixture f;
  f.select_commit(1);
  f.update([](Inspection& s, auto& cx) { s.open_first_file(cx); });
  // The failure matches the subject and is accepted, but only a final list clears the wish for a
  // first file.
  f.publish_commit_failure(1, 0);
  EXPECT_FALSE(f.read().open()) << "a failed list opens nothing";
  f.publish_commit(1, 0, {file("first", 1, 2), file("second", 3, 4)});
  ASSERT_TRUE(f.read().open()) << "and keeps the wish for the next final list";
  EXPECT_EQ(f.read().open()->file.path, "first");

  f.update([](Inspection& s, auto& cx) { s.close_file(cx); });
  // The list is final by now, so the file opens within the call instead of on an arrival.
  f.update([](Inspection& s, auto& cx) { s.open_first_file(cx); });
  EXPECT_EQ(f.read().open()->file.path, "first") << "a final list opens at once";

  Fixture empty;
  empty.select_commit(1);
  empty.update([](Inspection& s, auto& cx) { s.open_first_file(cx); });
  // The wish is used up by opening index 0, which is out of range in an empty list.
  empty.publish_commit(1, 0, {});
  EXPECT_FALSE(empty.read().open()) << "an empty list opens nothing";
}

TEST(InspectionHighlight, TheLimitIsTwoMebibytesPerSide) {
  // The limit is 2097152 bytes and counts as allowed. One byte more on either side stops both
  // jobs, even when the other side has 10 bytes.
  struct Case {
    size_t old_size, new_size;
    size_t jobs;
  } cases[] = {
      {2'097'152, 10, 2},
      {10, 2'097'152, 2},
      {2'097'153, 10, 0},
      {10, 2'097'153, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.select_commit(1);
    f.publish_commit(1, 0, {file("big.py", 1, 2)});
    f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
    // Empties the queue, so that the count below covers highlight jobs and not the warm-up for
    // .py.
    f.queue.second.run_until_idle();  // the warm-up
    f.publish_diff(file("big.py", 1, 2), sized_text(c.old_size, c.new_size));
    EXPECT_EQ(f.queue.second.queued(), c.jobs) << c.old_size << " " << c.new_size;
    EXPECT_EQ(f.read().open()->highlighting != nullptr, c.jobs > 0);
  }

  Fixture plain;
  plain.select_commit(1);
  plain.publish_commit(1, 0, {file("notes.unknown", 1, 2), file("x.py", 3, 4)});
  plain.queue.second.run_until_idle();
  plain.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
  plain.publish_diff(file("notes.unknown", 1, 2), text_of("a\n", "b\n"));
  EXPECT_EQ(plain.queue.second.queued(), 0u) << "a file without a language";
  plain.update([](Inspection& s, auto& cx) { s.open_index(1, cx); });
  // The path has a known language, so the absence of jobs is due to the binary answer alone.
  plain.publish_diff(file("x.py", 3, 4), FileDiff::Binary{1, 2});
  EXPECT_EQ(plain.queue.second.queued(), 0u) << "a diff without texts";
}

TEST(InspectionHighlight, BothSidesArriveAndCancelTogether) {
  Fixture f;
  f.select_commit(1);
  f.publish_commit(1, 0, {file("a.py", 1, 2), file("b.py", 3, 4)});
  // Both files are .py, and a language is warmed up once however many files use it.
  EXPECT_EQ(f.run_jobs(), 1u) << "one warm-up job for the list's languages";
  f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
  f.publish_diff(file("a.py", 1, 2), text_of("def f():\n    return 1\n", "def f():\n    return 2\n"));
  // One job per side; running them also wakes the task that takes the new side and then the old
  // one.
  EXPECT_EQ(f.run_jobs(), 2u);
  const OpenFileDiff* open = f.read().open();
  ASSERT_TRUE(open->old_highlights && open->new_highlights);
  EXPECT_TRUE(open->highlighted_after);
  EXPECT_FALSE(open->new_highlights->spans.empty());

  // Opening another file sets the flag shared by the side jobs of the file before.
  f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
  f.update([](Inspection& s, auto& cx) { s.open_index(1, cx); });
  // The jobs for b.py are queued but not run, so they are still pending when the file is closed.
  f.publish_diff(file("b.py", 3, 4), text_of("x = 1\n", "x = 2\n"));
  // A copy shares the flag and outlives the Highlighting that closing destroys.
  zorv_syntax::CancelFlag cancel = f.read().open()->highlighting->cancel();
  f.update([](Inspection& s, auto& cx) { s.close_file(cx); });
  EXPECT_TRUE(cancel.is_set());
  // Runs the cancelled jobs after all, to show that they do not bring the closed file back.
  f.run_jobs();
  EXPECT_FALSE(f.read().open());
}

TEST(InspectionActive, AnInactiveInspectionKeepsNoLargeDiff) {
  for (bool active : {true, false}) {
    Fixture f;
    f.select_commit(1);
    f.publish_commit(1, 0, {file("big.txt", 1, 2)});
    f.update([&](Inspection& s, auto& cx) {
      // Set before a file is open, so there is nothing to drop yet: the inactive case is decided
      // when the diff arrives.
      s.set_active(active, cx);
      s.open_index(0, cx);
    });
    // Together 2621440 bytes, over the limit of 2097152, though each side alone is under it.
    f.publish_diff(file("big.txt", 1, 2), sized_text(1'572'864, 1'048'576));
    EXPECT_EQ(f.read().open() != nullptr, active) << active;
  }
  Fixture f;
  f.select_commit(1);
  f.publish_commit(1, 0, {file("big.txt", 1, 2), file("small.txt", 3, 4)});
  f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
  // Together 2097153 bytes, one over the limit, but kept while the inspection is active.
  f.publish_diff(file("big.txt", 1, 2), sized_text(1'048'576, 1'048'577));
  f.update([](Inspection& s, auto& cx) { s.set_active(false, cx); });
  EXPECT_FALSE(f.read().open()) << "going inactive closes a diff over 2 MiB";
  f.update([](Inspection& s, auto& cx) {
    // Being active again does not restore the dropped diff, so the test opens another file.
    s.set_active(true, cx);
    s.open_index(1, cx);
  });
  // Together exactly 2097152 bytes, which is still allowed.
  f.publish_diff(file("small.txt", 3, 4), sized_text(1'048'576, 1'048'576));
  f.update([](Inspection& s, auto& cx) { s.set_active(false, cx); });
  EXPECT_TRUE(f.read().open()) << "exactly 2 MiB stays";
}

TEST(InspectionEvents, EachOncePerFile) {
  std::vector<std::string> lines;
  // The sink writes into `lines` by reference, so it has to be replaced before that vector goes
  // out of scope; the call after the block does this.
  zorv_base::log::set_for_test(zorv_base::log::Level::Debug, [&](std::string_view l) { lines.emplace_back(l); });
  {
    Fixture f;
    f.select_commit(1);
    f.publish_commit(1, 0, {file("a.py", 1, 2)});
    f.update([](Inspection& s, auto& cx) { s.open_index(0, cx); });
    // Comes before the diff and must not count. If it did, rows_built_after would be 0 and not the
    // 40 ms expected below.
    f.app().update(f.inspection, [&](Inspection& s, auto&) { s.note_rows_built(f.app()); });
    f.advance(40ms);
    f.publish_diff(file("a.py", 1, 2), text_of("a = 1\n", "a = 2\n"));
    // The repeated answer is ignored, so it must not log a second arrival.
    f.publish_diff(file("a.py", 1, 2), text_of("a = 1\n", "a = 2\n"));
    f.run_jobs();
    // The first of the three calls records the time and logs; the other two find it set.
    for (int i = 0; i < 3; ++i) f.app().update(f.inspection, [&](Inspection& s, auto&) { s.note_rows_built(f.app()); });
    EXPECT_EQ(f.read().open()->diff_arrived_after, frame::Duration(40ms));
    EXPECT_EQ(f.read().open()->rows_built_after, frame::Duration(40ms));
  }
  zorv_base::log::set_for_test(zorv_base::log::Level::Warn, nullptr);
  for (std::string_view message : {"diff arrived", "diff highlighted", "diff rows built"}) {
    auto n = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      // The target and the path are checked along with the message, so lines logged by other parts
      // of the program are not counted.
      return l.find(message) != l.npos && l.find("zorv_app::selected_commit") != l.npos && l.find("\"a.py\"") != l.npos;
    });
    EXPECT_EQ(n, 1) << message;
  }
}

}  // namespace
}  // namespace zorv_app::selected_commit
