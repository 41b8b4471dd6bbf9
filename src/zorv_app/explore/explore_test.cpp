/*
 * Tests the view with its loaders replaced by fakes: the fixture records what the view requests,
 * and the test publishes answers when it chooses. A typical test opens something, reads the
 * recorded requests, publishes a matching or foreign answer and then checks the view's state, its
 * own diff and the graph's selection. The fixture's helpers run the app until it is parked after
 * each step, so events and observers have settled before the next check. Commits and the loaded
 * history come from one git repository shared by the tests, while each fixture has its own app,
 * view and result cells.
 */
#include "zorv_app/explore/explore.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frame/headless/headless.h"
#include "testing/git_repo.h"
#include "zorv_app/graph/history_testing.h"

namespace zorv_app::explore {
namespace {

using zorv_base::ResultCell;
using zorv_git::ContentError;
using zorv_git::diff::ChangeKind;
using zorv_git::diff::FileSide;
using zorv_git::diff::SideKind;
using zorv_git::history::BlameHunk;
using zorv_git::history::BlameRecord;
using zorv_git::history::PathCommit;
using zorv_git::history::PathHistoryRecord;
using zorv_git::loader::RefKind;

// Gives a recognizable id by repeating one byte, so equal arguments give equal ids and different
// ones differ. Used for blob ids, and for commits that the loaded history must not contain.
Oid oid(uint8_t n) {
  Oid id;
  id.bytes.fill(n);
  return id;
}

// Three commits made with git: the loaded history holds their ids; oid(n) is in none.
struct Repo {
  zorv_testing::GitRepo repo;
  std::vector<Oid> commits;
  // Loaded after the commits are made, so it holds all three. `commits` runs from oldest to
  // newest: commits[2] is the tip that most tests open at, and commits[0] the last one a walk back
  // reaches.
  std::shared_ptr<const History> history;
  Repo() {
    for (int i = 0; i < 3; ++i)
      commits.push_back(*Oid::from_hex(repo.commit_file("a.txt", std::to_string(i) + "\n", "c" + std::to_string(i))));
    history = graph::testing::load(repo, {}, 4);
  }
};
// Built at the first call and kept for the whole run, so git runs for one set of commits. Tests
// share it and must not change it, which the const result enforces.
const Repo& repo() {
  static const Repo r;
  return r;
}

// The blob number becomes the new side's id, and that number plus 100 the old side's: blob 3 gives
// oid(3) and oid(103). A test can so tell from an open file's new id which change was opened. Keep
// the numbers small and distinct, since the sum is cut to one byte.
ChangedFile change(std::string path, uint8_t blob, ChangeKind kind = ChangeKind::Modified) {
  ChangedFile f;
  f.path = std::move(path);
  f.old = {SideKind::File, oid(static_cast<uint8_t>(blob + 100))};
  f.new_ = {SideKind::File, oid(blob)};
  f.kind = kind;
  return f;
}

// One entry of a file's history. The path belongs to the entry, not to the history, so a renamed
// file is written as entries with different paths.
std::shared_ptr<const PathCommit> revision(const Oid& id, std::string path, uint8_t blob) {
  auto r = std::make_shared<PathCommit>();
  r->summary.id = id;
  r->summary.summary = "s";
  r->change = change(std::move(path), blob);
  return r;
}

// The name serves as both the branch and the label, so the label can be checked against the name a
// test passed. No such branch has to exist in the repository, because the fake loader resolves
// nothing.
CompareSide ref_side(std::string name) {
  return {CompareTarget{CompareTarget::Ref{name, RefKind::LocalBranch}}, name};
}

// An explore view over fake loaders: requests are recorded, answers published by the test,
// the highlight job waits in a queue the test runs.
struct Fixture {
  // Declared first, so it is destroyed last: the entities and the subscription declared below are
  // released while the app still exists.
  frame::headless::TestApp t;
  // The sending half goes to the loaders and the receiving half stays here. A queued job waits
  // until the test calls run_until_idle on the second, which lets a test change the view between
  // the start of a job and its answer.
  std::pair<zorv_git::RepoWorkers, zorv_git::TaskReceiver> queue = zorv_git::RepoWorkers::channel();
  std::pair<ResultCell<PathHistoryState>, zorv_base::ResultReader<PathHistoryState>> histories =
      ResultCell<PathHistoryState>::create(PathHistoryState{});
  std::pair<ResultCell<BlameState>, zorv_base::ResultReader<BlameState>> blames =
      ResultCell<BlameState>::create(BlameState{});
  std::pair<ResultCell<CompareState>, zorv_base::ResultReader<CompareState>> compares =
      ResultCell<CompareState>::create(CompareState{});
  // The answer cells behind one inspection. There are two sets, one for the view's own inspection
  // and one for the main inspector, so the two share no answers.
  struct InspectionCells {
    std::pair<ResultCell<selected_commit::CommitDiffState>, zorv_base::ResultReader<selected_commit::CommitDiffState>>
        commits = ResultCell<selected_commit::CommitDiffState>::create(selected_commit::CommitDiffState{});
    std::pair<ResultCell<selected_commit::BlobDiffState>, zorv_base::ResultReader<selected_commit::BlobDiffState>>
        blobs = ResultCell<selected_commit::BlobDiffState>::create(selected_commit::BlobDiffState{});
    std::vector<selected_commit::BlobDiffRequest> blob_requests;
  };
  InspectionCells own, main;
  // Empty requests are recorded as well as real ones. A clear thus adds an entry without a value,
  // and a test that counts loads has to look at has_value rather than at the size alone.
  std::vector<std::optional<FileRequest>> history_requests, blame_requests;
  std::vector<std::optional<CompareRequest>> compare_requests;
  // Read through `this` each time a loader asks for the history, so flipping it takes effect on a
  // view that already exists.
  bool has_history = true;
  frame::Entity<graph::Selection> selection;
  frame::Entity<selected_commit::Inspection> main_inspection;
  frame::Entity<Explore> explore;
  int mode_events = 0;
  frame::Subscription counter;

  // The lambdas hold `this` and a reference to `cells`, so the fixture has to stay where it was
  // constructed. Commit diff requests are swallowed.
  selected_commit::Loaders inspection_loaders(InspectionCells& cells) {
    selected_commit::Loaders loaders(queue.first);
    loaders.submit_commit_diff = [](selected_commit::CommitDiffRequest) {};
    loaders.submit_blob_diff = [&cells](selected_commit::BlobDiffRequest r) {
      cells.blob_requests.push_back(std::move(r));
    };
    loaders.commit_diff = cells.commits.second;
    loaders.blob_diff = cells.blobs.second;
    loaders.history = [this](frame::App&) { return has_history ? repo().history : nullptr; };
    return loaders;
  }

  // The order matters: the selection is made first because both inspections and the view work on
  // it, and the main inspection before the view that receives it. The mode counter subscribes
  // after the view is created, so mode_events counts from the first operation of the test.
  Fixture() {
    selection = app().new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
    main_inspection = selected_commit::Inspection::create(app(), inspection_loaders(main), selection);
    Loaders loaders(queue.first);
    loaders.submit_history = [this](std::optional<FileRequest> r) { history_requests.push_back(std::move(r)); };
    loaders.submit_blame = [this](std::optional<FileRequest> r) { blame_requests.push_back(std::move(r)); };
    loaders.submit_compare = [this](std::optional<CompareRequest> r) { compare_requests.push_back(std::move(r)); };
    loaders.history_results = histories.second;
    loaders.blame_results = blames.second;
    loaders.compare_results = compares.second;
    loaders.history = [this](frame::App&) { return has_history ? repo().history : nullptr; };
    explore = Explore::create(
        app(), ExploreParts{std::move(loaders), inspection_loaders(own), selection, main_inspection, std::nullopt});
    counter = app().subscribe<ModeChanged>(explore, [this](const auto&, const ModeChanged&, frame::App&) { ++mode_events; });
    t.run_until_parked();
  }

  frame::App& app() { return t.app(); }
  const Explore& read() { return explore.read(app()); }
  // Runs `f` inside an update of the view, then drains the app. Without the drain a test would
  // read the state before the mode event or the inspection observers had run.
  template <class F>
  void update(F f) {
    explore.update(app(), [&](Explore& self, Explore::Cx& cx) { f(self, cx); });
    t.run_until_parked();
  }
  // Points into the inspection's present state and is null when no file is open. Call it again
  // after each update or publish instead of keeping the pointer.
  const selected_commit::OpenFileDiff* own_open() { return read().inspection().read(app()).open(); }

  void open_history(const Oid& start, const std::string& path, std::optional<Oid> wanted = std::nullopt) {
    update([&](Explore& e, Explore::Cx& cx) { e.open_history(start, path, wanted, cx); });
  }
  void open_blame(const Oid& commit, const std::string& path, std::optional<double> scroll = std::nullopt) {
    update([&](Explore& e, Explore::Cx& cx) { e.open_blame(commit, path, scroll, cx); });
  }
  void open_compare(std::string left = "main", std::string right = "topic") {
    update([&](Explore& e, Explore::Cx& cx) { e.open_compare(ref_side(left), ref_side(right), cx); });
  }

  // `path` and `start` form the key by which the view matches an answer to its open history;
  // passing others imitates an answer to an earlier request. `complete` false stands for a walk
  // still under way, to be followed by a longer result for the same key.
  void publish_history(const Oid& start, std::string path, std::vector<std::shared_ptr<const PathCommit>> entries,
                       bool complete) {
    zorv_git::history::PathHistory h;
    h.entries = std::move(entries);
    h.complete = complete;
    histories.first.publish(PathHistoryState{PathHistoryRecord{std::move(path), start, std::move(h)}});
    t.run_until_parked();
  }
  // With `done` 0 the answer has the text but no hunk, as when the file is read before any line is
  // attributed. Otherwise a single hunk stands for the finished lines. `commit` and `path` are the
  // key the view compares.
  void publish_blame(const Oid& commit, std::string path, std::string text, uint32_t done, bool complete) {
    BlameResult b;
    b.text = std::make_shared<const zorv_git::diff::text::FileText>(std::move(text));
    if (done > 0) b.hunks = {BlameHunk{std::nullopt, 0, 0, 0, done}};
    b.commits = {CommitSummary{"s", "Ann", 0, repo().commits[0]}};
    b.lines_done = done;
    b.complete = complete;
    blames.first.publish(BlameState{BlameRecord{std::move(path), commit, std::move(b)}});
    t.run_until_parked();
  }
  // The answer is keyed by both targets, their order and `direct`, so a change in any of these
  // makes it the answer to another comparison.
  void publish_compare(const std::string& left, const std::string& right, bool direct, std::vector<ChangedFile> files) {
    Comparison c;
    c.files = std::move(files);
    compares.first.publish(CompareState{zorv_git::compare::CompareResult{
        ref_side(left).target, ref_side(right).target, direct, std::move(c)}});
    t.run_until_parked();
  }
};

// What each open does from each state.
TEST(ExploreLifecycle, EachOpenFromEachState) {
  // The X and Y places differ in both commit and path: X is c2 with x.txt, Y is c1 with y.txt.
  // Opening X from Y therefore can't pass as a reuse.
  const Oid c2 = repo().commits[2], c1 = repo().commits[1];
  enum class Start { Closed, HistoryX, HistoryY, BlameX, BlameY, Compare };
  enum class Open { HistoryX, BlameX, Compare };
  // The first three flags tell which parts the view holds after the open, the last three which
  // loaders got a real request because of it. From BlameX, opening HistoryX expects history and
  // blame held but a history request alone, since the blame of the same file at the same commit is
  // kept.
  struct Case {
    Start start;
    Open open;
    std::optional<ExploreMode> mode;
    bool history, blame, compare;
    bool history_sent, blame_sent, compare_sent;  // a new request after the open
  };
  using M = ExploreMode;
  const Case cases[] = {
      {Start::Closed, Open::HistoryX, M::History, true, false, false, true, false, false},
      {Start::HistoryX, Open::HistoryX, M::History, true, false, false, false, false, false},  // reused
      {Start::HistoryY, Open::HistoryX, M::History, true, false, false, true, false, false},
      {Start::BlameX, Open::HistoryX, M::History, true, true, false, true, false, false},  // the blame stays
      {Start::BlameY, Open::HistoryX, M::History, true, false, false, true, false, false},
      {Start::Compare, Open::HistoryX, M::History, true, false, false, true, false, false},
      {Start::Closed, Open::BlameX, M::Blame, false, true, false, false, true, false},
      {Start::HistoryX, Open::BlameX, M::Blame, true, true, false, false, true, false},  // the history stays
      {Start::HistoryY, Open::BlameX, M::Blame, false, true, false, false, true, false},
      {Start::BlameX, Open::BlameX, M::Blame, false, true, false, false, false, false},  // reused
      {Start::BlameY, Open::BlameX, M::Blame, false, true, false, false, true, false},
      {Start::Compare, Open::BlameX, M::Blame, false, true, false, false, true, false},
      {Start::Closed, Open::Compare, M::Compare, false, false, true, false, false, true},
      {Start::HistoryX, Open::Compare, M::Compare, false, false, true, false, false, true},
      {Start::BlameX, Open::Compare, M::Compare, false, false, true, false, false, true},
      {Start::Compare, Open::Compare, M::Compare, false, false, true, false, false, true},  // cleared and sent again
  };
  // A fresh fixture for each case, so neither the view's state nor the recorded requests carry
  // over.
  for (const auto& c : cases) {
    Fixture f;
    switch (c.start) {
      case Start::Closed: break;
      case Start::HistoryX: f.open_history(c2, "x.txt"); break;
      case Start::HistoryY: f.open_history(c1, "y.txt"); break;
      case Start::BlameX: f.open_blame(c2, "x.txt"); break;
      case Start::BlameY: f.open_blame(c1, "y.txt"); break;
      case Start::Compare: f.open_compare(); break;
    }
    // Looks at the requests added since `before` and ignores empty ones. Opening a comparison on a
    // fresh view adds two entries, the empty one of the clear and then the real one, and this has
    // to report it as sent.
    auto sent = [](const auto& requests, size_t before) {
      return std::any_of(requests.begin() + static_cast<ptrdiff_t>(before), requests.end(),
                         [](const auto& r) { return r.has_value(); });
    };
    // Taken after the start state is set up, so the requests that built that state don't count as
    // the result of the open.
    const size_t h = f.history_requests.size(), b = f.blame_requests.size(), k = f.compare_requests.size();
    switch (c.open) {
      case Open::HistoryX: f.open_history(c2, "x.txt"); break;
      case Open::BlameX: f.open_blame(c2, "x.txt"); break;
      case Open::Compare: f.open_compare(); break;
    }
    const auto label = ::testing::Message() << "from " << static_cast<int>(c.start) << " open " << static_cast<int>(c.open);
    EXPECT_EQ(f.read().mode(), c.mode) << label;
    EXPECT_EQ(f.read().history().has_value(), c.history) << label;
    EXPECT_EQ(f.read().blame().has_value(), c.blame) << label;
    EXPECT_EQ(f.read().compare().has_value(), c.compare) << label;
    EXPECT_EQ(sent(f.history_requests, h), c.history_sent) << label;
    EXPECT_EQ(sent(f.blame_requests, b), c.blame_sent) << label;
    EXPECT_EQ(sent(f.compare_requests, k), c.compare_sent) << label;
    if (c.history_sent) {
      // Reading the last entry relies on the order in the view: an empty request from a clear goes
      // out before the new one. The other way round, this would dereference an empty optional.
      EXPECT_EQ(f.history_requests.back()->path, "x.txt");
      EXPECT_EQ(f.history_requests.back()->revision, c2);
    }
  }
}

TEST(ExploreLifecycle, ReuseKeepsTheSelectionAndSwitchingBackNeedsNoReload) {
  Fixture f;
  const auto& c = repo().commits;
  f.open_history(c[2], "a.txt");
  // The second revision has another path, as after a rename. It lets the test tell the place of
  // the selected revision, c[1] with old.txt, from the place the history was opened at, c[2] with
  // a.txt.
  f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1), revision(c[1], "old.txt", 2)}, true);
  ASSERT_EQ(f.read().history()->selected, 0u) << "the first revision is selected on arrival";
  f.update([](Explore& e, Explore::Cx& cx) { e.select_revision(1, cx); });
  const size_t sent = f.history_requests.size();

  // The selected revision's commit and its path at that revision: the same history.
  f.open_history(c[1], "old.txt");
  EXPECT_EQ(f.history_requests.size(), sent);
  EXPECT_EQ(f.read().history()->selected, 1u);

  // A blame at the selected revision keeps the history; History shows it again unloaded.
  f.update([](Explore& e, Explore::Cx& cx) { e.choose_mode(2, cx); });
  EXPECT_EQ(f.read().mode(), ExploreMode::Blame);
  ASSERT_TRUE(f.read().blame());
  // The blame takes commit and path from the selected revision, not from the start of the history.
  // Using c[2] with old.txt, or c[1] with a.txt, would ask for a file under a name it doesn't have
  // at that commit.
  EXPECT_EQ(f.read().blame()->commit, c[1]);
  EXPECT_EQ(f.read().blame()->path, "old.txt");
  EXPECT_TRUE(f.read().history());
  f.update([](Explore& e, Explore::Cx& cx) { e.choose_mode(1, cx); });
  EXPECT_EQ(f.read().mode(), ExploreMode::History);
  EXPECT_EQ(f.history_requests.size(), sent);
  EXPECT_EQ(f.read().history()->selected, 1u);
}

TEST(ExploreLifecycle, LateAnswersOfAnotherRequestAreDropped) {
  const auto& c = repo().commits;
  {
    // Each wrong answer differs from the open request in one part, so leaving either the path or
    // the start out of the comparison would make this fail.
    Fixture f;
    f.open_history(c[2], "a.txt");
    f.publish_history(c[2], "b.txt", {revision(c[2], "b.txt", 1)}, true);  // another path
    f.publish_history(c[1], "a.txt", {revision(c[1], "a.txt", 1)}, true);  // another start
    EXPECT_FALSE(f.read().history()->result);
    f.histories.first.publish(PathHistoryState{});  // the empty answer
    f.t.run_until_parked();
    EXPECT_FALSE(f.read().history()->result);
  }
  {
    Fixture f;
    f.open_blame(c[2], "a.txt");
    f.publish_blame(c[2], "b.txt", "x\n", 1, true);
    f.publish_blame(c[1], "a.txt", "x\n", 1, true);
    EXPECT_FALSE(f.read().blame()->result);
    // The matching answer is taken, which shows that the two before were dropped for their key and
    // not because answers fail to arrive.
    f.publish_blame(c[2], "a.txt", "x\n", 1, true);
    EXPECT_TRUE(f.read().blame()->result);
  }
  {
    Fixture f;
    f.open_compare("main", "topic");
    f.publish_compare("topic", "main", false, {change("f", 1)});  // the pair the other way round
    f.publish_compare("main", "other", false, {change("f", 1)});
    f.publish_compare("main", "topic", true, {change("f", 1)});  // the other mode
    EXPECT_FALSE(f.read().compare()->result);
    EXPECT_FALSE(f.own_open());
    f.publish_compare("main", "topic", false, {change("f", 1)});
    EXPECT_TRUE(f.read().compare()->result);
  }
}

TEST(ExploreLifecycle, CloseEmitsOnceAndClearsEverything) {
  Fixture f;
  const auto& c = repo().commits;
  f.open_history(c[2], "a.txt");
  f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1)}, true);
  // No revision was selected by hand: the arrival selected the first one, and that opened its
  // change in the view's own diff. The close below therefore has a file to close.
  ASSERT_TRUE(f.own_open());
  EXPECT_EQ(f.mode_events, 1);
  f.update([](Explore& e, Explore::Cx& cx) { e.close(cx); });
  EXPECT_EQ(f.mode_events, 2);
  EXPECT_EQ(f.read().mode(), std::nullopt);
  EXPECT_FALSE(f.read().history());
  EXPECT_FALSE(f.own_open());
  // Each loader got the empty request, compare first.
  EXPECT_FALSE(f.history_requests.back());
  // No blame and no comparison was opened here, yet their loaders are told to stop too. Closing
  // doesn't depend on which mode was active.
  EXPECT_FALSE(f.blame_requests.back());
  EXPECT_FALSE(f.compare_requests.back());
  f.update([](Explore& e, Explore::Cx& cx) { e.close(cx); });
  EXPECT_EQ(f.mode_events, 2) << "closing a closed view emits nothing";
}

TEST(ExploreLifecycle, HidingKeepsTheLoadsUntilTheMainInspectorLeavesTheFile) {
  Fixture f;
  const auto& c = repo().commits;
  f.main_inspection.update(f.app(),
                           [](selected_commit::Inspection& i, auto& cx) { i.open_file(change("a.txt", 9), cx); });
  // The blame is for the same path that the main inspector has open. That is what ties a hidden
  // blame to the inspector: it is kept while the file stays open there and let go once the file
  // closes.
  f.open_blame(c[2], "a.txt");
  f.update([](Explore& e, Explore::Cx& cx) { e.hide(true, cx); });
  EXPECT_EQ(f.read().mode(), std::nullopt);
  EXPECT_TRUE(f.read().blame()) << "hidden, not closed";
  f.main_inspection.update(f.app(), [](selected_commit::Inspection& i, auto& cx) { i.close_file(cx); });
  f.t.run_until_parked();
  EXPECT_FALSE(f.read().blame()) << "the main inspector left the file";
}

TEST(ExploreLifecycle, WithoutALoadedHistoryOnlyAComparisonOpensAndItLoadsWhenSentAgain) {
  Fixture f;
  f.has_history = false;
  f.open_history(repo().commits[2], "a.txt");
  f.open_blame(repo().commits[2], "a.txt");
  EXPECT_EQ(f.read().mode(), std::nullopt);
  EXPECT_EQ(f.mode_events, 0);
  // Empty requests are allowed here, as a refused open may still clear the loaders. What must not
  // go out is a request with a value.
  EXPECT_TRUE(std::none_of(f.history_requests.begin(), f.history_requests.end(), [](auto& r) { return r.has_value(); }));

  f.open_compare();
  EXPECT_EQ(f.read().mode(), ExploreMode::Compare);
  auto sent = [&] {
    return std::count_if(f.compare_requests.begin(), f.compare_requests.end(), [](auto& r) { return r.has_value(); });
  };
  // The mode changes although nothing could be sent: the comparison stands open without a result
  // until something asks for it again.
  EXPECT_EQ(sent(), 0);
  f.has_history = true;
  f.t.run_until_parked();
  EXPECT_EQ(sent(), 0) << "a history arriving later sends nothing by itself";
  // Switching from option 0 to option 1 is a change, so the comparison is sent again, and this
  // time a history is there. The count goes from 0 to 1.
  f.update([](Explore& e, Explore::Cx& cx) { e.set_compare_directly(1, cx); });
  EXPECT_EQ(sent(), 1);
  EXPECT_TRUE(f.compare_requests.back()->direct);
}

TEST(ExploreHistory, TheFirstSelectionWaitsForTheWantedCommitOrFallsBackWhenFinished) {
  const auto& c = repo().commits;
  {
    Fixture f;
    // The wanted commit is the oldest, so it comes last in the walk and is missing from the first
    // partial result.
    f.open_history(c[2], "a.txt", c[0]);
    f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1)}, false);
    EXPECT_EQ(f.read().history()->selected, std::nullopt) << "not in this partial result";
    EXPECT_FALSE(f.own_open());
    f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1), revision(c[1], "a.txt", 2), revision(c[0], "a.txt", 3)},
                      false);
    EXPECT_EQ(f.read().history()->selected, 2u);
    ASSERT_TRUE(f.own_open());
    // Revision 2 was built with blob 3, so this id proves that the file opened belongs to the
    // selected revision and not to revision 0, whose new side is oid(1).
    EXPECT_EQ(f.own_open()->file.new_.id, oid(3));
    // The graph's selection followed.
    const auto* sel = std::get_if<graph::SelectedCommit>(&f.selection.read(f.app()).value());
    ASSERT_TRUE(sel);
    EXPECT_EQ(sel->id, c[0]);
    // Later results select nothing more.
    f.update([](Explore& e, Explore::Cx& cx) { e.select_revision(0, cx); });
    // The wanted commit is in this result as well, at index 2. Selecting on arrival happens once
    // per opened history; otherwise each further result would pull the user's choice of 0 back to
    // 2.
    f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1), revision(c[1], "a.txt", 2), revision(c[0], "a.txt", 3)},
                      true);
    EXPECT_EQ(f.read().history()->selected, 0u);
  }
  {
    Fixture f;
    // An id that none of the published entries has, so the wait can end only with the finished
    // result.
    f.open_history(c[2], "a.txt", oid(77));
    f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1), revision(c[1], "a.txt", 2)}, false);
    EXPECT_EQ(f.read().history()->selected, std::nullopt);
    f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1), revision(c[1], "a.txt", 2)}, true);
    EXPECT_EQ(f.read().history()->selected, 0u) << "never found: revision 0 once finished";
  }
}

// A place shown again by the navigation history gets its list offset once the history is
// finished: a partial one may hold too few revisions for it, and the list would clamp it to 0.
TEST(ExploreHistory, ARestoredOffsetWaitsForTheWholeHistory) {
  const auto& c = repo().commits;
  Fixture f;
  auto restore = [&](double offset) {
    f.update([&](Explore& e, Explore::Cx& cx) { e.restore_history(c[2], "a.txt", std::nullopt, offset, cx); });
  };
  // Reads what the list was last asked to do. A request of another kind counts as no offset, so
  // one made for some other purpose isn't mistaken for the restored position.
  auto requested = [&]() -> std::optional<double> {
    const auto& request = f.read().history()->list.state().request;
    if (!request || request->kind != frame::UniformListState::Request::Kind::ToOffset) return std::nullopt;
    return request->offset;
  };
  // No revision is wanted here, so the partial result is enough to select revision 0. That
  // separates the two conditions: the selection stands, and the offset still waits for the
  // finished history.
  restore(300);
  f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1)}, false);
  EXPECT_EQ(f.read().history()->selected, 0u);
  EXPECT_EQ(f.read().history()->pending_scroll, 300.0) << "held while the history is partial";
  EXPECT_EQ(requested(), std::nullopt);
  std::vector<std::shared_ptr<const PathCommit>> all = {revision(c[2], "a.txt", 1), revision(c[1], "a.txt", 2),
                                                         revision(c[0], "a.txt", 3)};
  f.publish_history(c[2], "a.txt", all, true);
  EXPECT_FALSE(f.read().history()->pending_scroll);
  EXPECT_EQ(requested(), 300.0);

  // The same history, finished, restored again: at once.
  const size_t requests = f.history_requests.size();
  // The finished history of the same place is reused, so both conditions hold already and no later
  // arrival would apply the offset. It has to reach the list within the call itself.
  restore(120);
  EXPECT_FALSE(f.read().history()->pending_scroll);
  EXPECT_EQ(requested(), 120.0);
  EXPECT_EQ(f.history_requests.size(), requests) << "no reload";
}

TEST(ExploreHistory, NextAndPreviousMoveTheSelectionOnlyInHistoryMode) {
  Fixture f;
  const auto& c = repo().commits;
  f.open_history(c[2], "a.txt");
  // The last entry's commit is in no loaded history. Stepping onto it moves the selection to index
  // 2, while the graph stays on c[1] from the step before.
  f.publish_history(c[2], "a.txt", {revision(c[2], "a.txt", 1), revision(c[1], "a.txt", 2), revision(oid(5), "a.txt", 3)},
                    true);
  auto next = [&](bool forward) {
    f.update([&](Explore& e, Explore::Cx& cx) { forward ? e.select_next_revision(cx) : e.select_previous_revision(cx); });
    return f.read().history()->selected;
  };
  EXPECT_EQ(next(true), 1u);
  EXPECT_EQ(next(true), 2u);
  // A revision whose commit the loaded history lacks leaves the graph where it was.
  const auto* sel = std::get_if<graph::SelectedCommit>(&f.selection.read(f.app()).value());
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->id, c[1]);
  // A step forward from the last revision stays at index 2 and doesn't wrap round to 0.
  EXPECT_EQ(next(true), 2u);
  EXPECT_EQ(next(false), 1u);
  // A blame at the history's own start keeps the history, so its selection can still be read. It
  // stays at 1 although the step back would have led to 0.
  f.open_blame(c[2], "a.txt");
  EXPECT_EQ(next(false), 1u) << "blame mode ignores the keys";
}

TEST(ExploreCompare, TheModeSwitchResendsOnlyOnChangeAndTheFirstFileOpensOnce) {
  Fixture f;
  f.open_compare();
  ASSERT_EQ(f.compare_requests.size(), 2u) << "the empty request of the clear, then the comparison";
  EXPECT_FALSE(f.compare_requests.back()->direct);

  // The first file opens by itself because the view has none open. The longer result published
  // further down finds "two" open and must leave it.
  f.publish_compare("main", "topic", false, {change("one", 1), change("two", 2)});
  ASSERT_TRUE(f.own_open());
  EXPECT_EQ(f.own_open()->file.path, "one");
  f.update([](Explore& e, Explore::Cx& cx) { e.open_compared_file(1, cx); });
  f.publish_compare("main", "topic", false, {change("one", 1), change("two", 2), change("three", 3)});
  EXPECT_EQ(f.own_open()->file.path, "two") << "a file the user opened stays open";

  f.update([](Explore& e, Explore::Cx& cx) { e.set_compare_directly(0, cx); });
  EXPECT_EQ(f.compare_requests.size(), 2u) << "the option already chosen";
  EXPECT_TRUE(f.own_open());

  f.update([](Explore& e, Explore::Cx& cx) { e.set_compare_directly(1, cx); });
  // One more request and no empty one before it, unlike at the opening: the switch replaces the
  // request without clearing the view.
  EXPECT_EQ(f.compare_requests.size(), 3u);
  EXPECT_TRUE(f.compare_requests.back()->direct);
  EXPECT_FALSE(f.own_open()) << "the open file closes";
  EXPECT_TRUE(f.read().compare()->result) << "the former result stays until the new one";

  // This answer would have matched before the switch. It differs from the open comparison in
  // `direct` alone, and taking it would show files of the wrong kind of comparison under the new
  // option.
  f.publish_compare("main", "topic", false, {change("late", 4)});
  EXPECT_FALSE(f.own_open()) << "a late answer of the former mode is dropped";
  f.publish_compare("main", "topic", true, {change("direct", 5)});
  ASSERT_TRUE(f.own_open());
  EXPECT_EQ(f.own_open()->file.path, "direct");

  // The main inspector's file was reset when the comparison opened.
  EXPECT_FALSE(f.main_inspection.read(f.app()).open());
  auto sides = f.read().compared_revisions();
  ASSERT_TRUE(sides);
  EXPECT_EQ(sides->first.label, "main");
  EXPECT_EQ(sides->second.label, "topic");
}

// The view's own diff closing while it has the keyboard gives the keyboard back to the view;
// anywhere else the keyboard stays where it is.
TEST(ExploreCompare, TheKeyboardComesBackToTheViewWhenItsDiffCloses) {
  Fixture f;
  // The window draws an empty element and not the view. The test needs it as the holder of the
  // keyboard focus.
  frame::headless::TestWindow window = f.t.open_view({900, 600}, [](frame::Window&, frame::App&) { return frame::div(); });
  frame::Window& w = window.window();
  // The view is told which window to act on, since the diff can close in an update that has no
  // window at hand, as the option switch below does.
  f.update([&](Explore& e, Explore::Cx&) { e.set_window(w.id()); });
  const frame::FocusHandle elsewhere = f.app().focus_handle();
  // Both passes use the same view. The close at the end of each lets the next start from a new
  // comparison with option 0, so switching to 1 is again a change that closes the diff.
  for (bool in_diff : {true, false}) {
    SCOPED_TRACE(in_diff ? "in the diff" : "elsewhere");
    f.open_compare();
    f.publish_compare("main", "topic", false, {change("one", 1)});
    ASSERT_TRUE(f.own_open());
    (in_diff ? f.read().diff().read(f.app()).focus_handle() : elsewhere).focus(w);
    f.update([](Explore& e, Explore::Cx& cx) { e.set_compare_directly(1, cx); });
    ASSERT_FALSE(f.own_open());
    EXPECT_EQ(f.read().focus_handle().is_focused(w), in_diff);
    EXPECT_EQ(elsewhere.is_focused(w), !in_diff);
    f.update([](Explore& e, Explore::Cx& cx) { e.close(cx); });
  }
}

TEST(ExploreBlame, PartialResultsScrollOnceAndHighlightOncePerBlame) {
  Fixture f;
  const auto& c = repo().commits;
  f.open_blame(c[2], "a.rs", 120.0);
  // A failure applies no scroll and starts no highlighting.
  f.blames.first.publish(BlameState{BlameRecord{"a.rs", c[2], std::unexpected(ContentError(ContentError::Directory{"a.rs"}))}});
  f.t.run_until_parked();
  // The failed answer matches the open blame, so it isn't dropped as foreign. The offset is still
  // kept for a later answer that has text to scroll.
  EXPECT_TRUE(f.read().blame()->pending_scroll);
  EXPECT_FALSE(f.read().blame()->highlight_requested);

  f.publish_blame(c[2], "a.rs", "fn main() {}\nlet x = 1;\n", 0, false);  // the text alone
  // The text alone is enough: the rows exist before any line is attributed, so the offset is used
  // up and highlighting requested here. The two fuller answers that follow must repeat neither.
  EXPECT_FALSE(f.read().blame()->pending_scroll);
  EXPECT_TRUE(f.read().blame()->highlight_requested);
  f.publish_blame(c[2], "a.rs", "fn main() {}\nlet x = 1;\n", 1, false);
  f.publish_blame(c[2], "a.rs", "fn main() {}\nlet x = 1;\n", 2, true);
  // The job waited in the queue through all three answers, so the count of 1 covers them together.
  // The drain after it brings the highlights back to the view.
  EXPECT_EQ(f.queue.second.run_until_idle(), 1u) << "one highlight job for the blame";
  f.t.run_until_parked();
  EXPECT_TRUE(f.read().blame()->highlights);

  // A name without a language never starts the job.
  f.open_blame(c[2], "notes.unknownext");
  f.publish_blame(c[2], "notes.unknownext", "x\n", 1, true);
  EXPECT_FALSE(f.read().blame()->highlight_requested);
  EXPECT_EQ(f.queue.second.run_until_idle(), 0u);
}

TEST(ExploreBlame, HighlightsOfABlameOpenedSinceAreDropped) {
  Fixture f;
  const auto& c = repo().commits;
  f.open_blame(c[2], "a.rs");
  f.publish_blame(c[2], "a.rs", "fn main() {}\n", 1, true);
  // Same path, other commit, opened while the first blame's job is still queued. Since the path
  // can't tell the two apart, the commit has to; otherwise spans computed for the old text would
  // colour the new one.
  f.open_blame(c[1], "a.rs");
  f.queue.second.run_until_idle();
  f.t.run_until_parked();
  EXPECT_FALSE(f.read().blame()->highlights);
}

TEST(ExploreBlame, SideScrollingIsBoundedByTheWidestLine) {
  Fixture f;
  const auto& c = repo().commits;
  f.open_blame(c[2], "a.txt");
  f.update([](Explore& e, Explore::Cx& cx) { e.scroll_blame_text(-50, 8, cx); });
  // Without a result there are no lines to take a width from. The scroll is ignored and no width
  // is stored, as a width of 0 kept from here would block scrolling once the text arrives.
  EXPECT_EQ(f.read().blame()->text_offset, 0) << "nothing to measure yet";
  EXPECT_FALSE(f.read().blame()->max_columns);
  f.publish_blame(c[2], "a.txt", std::string(300, 'x') + "\nshort\n", 2, true);
  // The list has not been laid out: a zero viewport shows nothing, so the widest line's
  // end is 8 * 300 + 16 px away.
  f.update([](Explore& e, Explore::Cx& cx) { e.scroll_blame_text(-50, 8, cx); });
  // The width is measured by the first scroll that finds a text: 300 columns from the long line,
  // not 5 from "short". A delta of -50 then moves the text 50 px, well below the limit.
  EXPECT_EQ(f.read().blame()->max_columns, 300u);
  EXPECT_EQ(f.read().blame()->text_offset, 50);
  f.update([](Explore& e, Explore::Cx& cx) { e.scroll_blame_text(0, 8, cx); });
  EXPECT_EQ(f.read().blame()->text_offset, 50);
  f.update([](Explore& e, Explore::Cx& cx) { e.scroll_blame_text(500, 8, cx); });
  // A positive delta moves back towards the start of the line: 50 - 500 would be -450, and the
  // offset stops at 0.
  EXPECT_EQ(f.read().blame()->text_offset, 0);
}

}  // namespace
}  // namespace zorv_app::explore
