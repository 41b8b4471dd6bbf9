/*
 * Checks the refs job and its snapshots against repositories made with git commands, using git's
 * own output as the expected value where it has one. Tests that go through the job share one path:
 * a request marks flags, the queue is run until idle, and the latest published state is read back.
 * Counting the published versions shows whether a run published anything, since an equal snapshot
 * must not be published again. Other tests call the refresh and the commit count directly, with
 * hand-made tokens, to reach the superseded paths that a quiet queue does not produce.
 */
#include "zorv_git/refs_view/refs_job.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>

#include "testing/git_repo.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/refresh/change_flags.h"

namespace zorv_git::refs_view {
namespace {

using refresh::ChangeFlags;

// The result is dereferenced unchecked, so the text must be a well-formed object name with nothing
// after it.
Oid oid(const std::string& hex) { return *Oid::from_hex(hex); }

// A final newline adds no empty last element, and empty text gives an empty vector.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A refs job on a queue the test drives.
struct Refs {
  // Must stay declared before the job: members are initialised in this order, and the job is
  // created from the queue's first half.
  std::pair<RepoWorkers, TaskReceiver> queue = RepoWorkers::channel();
  RefsJob job;
  explicit Refs(const std::filesystem::path& path) : job(RefsJob::create(path, queue.first)) {}
  // The request only leaves work on the queue; running the queue until idle does the refresh
  // before this returns. The default flags ask for everything. The returned reference belongs to
  // the state current at that moment, so a test that compares across reads copies the snapshot
  // pointer first.
  const RefsState& read(uint8_t flags = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE) {
    job.request(flags);
    queue.second.run_until_idle();
    return *job.latest();
  }
  // The wait of zero seconds lets the reader catch up with what has been published without
  // blocking; the number it has then seen grows by one with each publish.
  uint64_t versions() {
    job.reader().wait_newer(std::chrono::seconds(0));
    return job.reader().last_seen();
  }
};

// Branches with and without upstreams, remote-tracking branches of configured and forgotten
// remotes, and tags of every kind; the tracking refs are written directly.
struct Branchy {
  zorv_testing::GitRepo repo;
  Branchy() {
    // Everything hangs off c1: main, level, gone-upstream and plain stay there, while feature goes
    // two commits further.
    const std::string c1 = repo.commit_file("a", "1\n", "c1");
    repo.git({"branch", "feature"});
    repo.git({"branch", "level"});
    repo.git({"branch", "gone-upstream"});
    repo.git({"branch", "plain"});
    repo.git({"checkout", "-q", "feature"});
    repo.commit_file("a", "f1\n", "f1");
    repo.commit_file("a", "f2\n", "f2");
    // Starting again at c1 makes o1 a sibling of f1, so feature and the later origin/feature
    // diverge instead of one containing the other.
    repo.git({"checkout", "-q", "-b", "tmp", c1});
    const std::string o1 = repo.commit_file("b", "o1\n", "o1");
    repo.git({"checkout", "-q", "main"});
    // The commit outlives its branch as an object, and its id is given to a tracking ref below.
    // With tmp gone, five local branches remain.
    repo.git({"branch", "-D", "tmp"});

    repo.git({"config", "remote.origin.url", "https://example.com/r.git"});
    repo.git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
    // A read of origin's URL has to give the mirror's host in place of the configured one.
    repo.git({"config", "url.https://mirror.example/.insteadOf", "https://example.com/"});
    // Two remotes where one name is a prefix of the other: a tracking ref under a/b/ could be
    // taken for either.
    repo.git({"config", "remote.a.url", "/srv/a"});
    repo.git({"config", "remote.a/b.url", "/srv/a-b"});
    // All three get an upstream in the configuration, but no tracking ref is made for
    // gone-upstream, which leaves it with an upstream name that leads nowhere.
    for (const char* branch : {"feature", "level", "gone-upstream"}) {
      repo.git({"config", std::string("branch.") + branch + ".remote", "origin"});
      repo.git({"config", std::string("branch.") + branch + ".merge", std::string("refs/heads/") + branch});
    }
    repo.git({"update-ref", "refs/remotes/origin/feature", o1});
    repo.git({"update-ref", "refs/remotes/origin/level", c1});
    // A symbolic ref among the tracking refs; the remotes test expects no branch named HEAD under
    // origin.
    repo.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/level"});
    repo.git({"update-ref", "refs/remotes/a/b/c", c1});
    repo.git({"update-ref", "refs/remotes/a/d", c1});
    // No remote named old is configured, so this ref stands for a remote that was forgotten.
    repo.git({"update-ref", "refs/remotes/old/x", c1});
    // Without a slash after the prefix there is no remote part to file this ref under, and it is
    // expected to be left out.
    repo.git({"update-ref", "refs/remotes/nosl", c1});

    repo.git({"tag", "light"});
    repo.git({"tag", "-a", "-m", "annotated", "annotated", c1});
    // A tag that leads to a tree and not to a commit; the tags of the snapshot are expected to
    // leave it out.
    repo.git({"tag", "tree", repo.out({"rev-parse", "HEAD^{tree}"})});
  }
};

TEST(RefsSnapshot, BranchesTagsAndCountsMatchGit) {
  Branchy f;
  Refs refs(f.repo.path());
  const RefsState& state = refs.read();
  ASSERT_EQ(state.error, nullptr) << state.error->message();
  const RefsSnapshot& snap = *state.snapshot;
  EXPECT_EQ(snap.head, HeadState::branch("main"));

  std::vector<std::string> branches;
  for (const BranchEntry& b : snap.branches) {
    branches.push_back(fmt::format("{} {}", b.name, b.tip.hex()));
    EXPECT_EQ(b.is_head, b.name == "main") << b.name;
  }
  // Comparing whole lists checks the order as well: git sorts by full ref name, and the snapshot
  // has to come out the same.
  EXPECT_EQ(branches, lines(f.repo.out({"for-each-ref", "--format=%(refname:lstrip=2) %(objectname)", "refs/heads"})));

  std::vector<std::string> tags;
  for (const TagEntry& t : snap.tags) tags.push_back(fmt::format("{} {}", t.name, t.target.hex()));
  // An annotated tag is expected at the commit it leads to, not at its tag object, and the tag on
  // a tree does not appear.
  EXPECT_EQ(tags, (std::vector<std::string>{"annotated " + f.repo.out({"rev-parse", "annotated^{commit}"}),
                                            "light " + f.repo.out({"rev-parse", "light"})}));

  // The pointers lead into the snapshot's own vector, which stays unchanged for the rest of the
  // test.
  std::map<std::string, const BranchEntry*> by_name;
  for (const BranchEntry& b : snap.branches) by_name[b.name] = &b;
  struct Case {
    const char* branch;
    std::optional<std::string> upstream;
    bool counted;
  };
  // Covers three outcomes: an upstream that resolves and is counted, an upstream that is
  // configured but has no ref, and no upstream at all. The middle one keeps its name while its
  // counts stay empty.
  for (const Case& c : {Case{"feature", "origin/feature", true}, Case{"level", "origin/level", true},
                        Case{"gone-upstream", "origin/gone-upstream", false}, Case{"plain", std::nullopt, false},
                        Case{"main", std::nullopt, false}}) {
    SCOPED_TRACE(c.branch);
    const BranchEntry& b = *by_name.at(c.branch);
    EXPECT_EQ(b.upstream, c.upstream);
    ASSERT_EQ(b.ahead_behind.has_value(), c.counted);
    if (!c.counted) continue;
    const std::string range = std::string(c.branch) + "..." + *c.upstream;
    // With three dots and left-right, git prints the commits reachable only from the left side, a
    // tab, then those only from the right. The branch stands on the left, so the first number is
    // its ahead count.
    EXPECT_EQ(fmt::format("{}\t{}", b.ahead_behind->ahead, b.ahead_behind->behind),
              f.repo.out({"rev-list", "--left-right", "--count", range}));
  }
  // Feature has f1 and f2 that its upstream lacks, and the upstream has o1, which gives 2 and 1.
  // Level and its upstream are both at c1.
  EXPECT_EQ(by_name.at("feature")->ahead_behind, (AheadBehind{2, 1}));
  EXPECT_EQ(by_name.at("level")->ahead_behind, (AheadBehind{0, 0}));
}

TEST(RefsSnapshot, RemoteBranchesGoUnderTheLongestConfiguredRemote) {
  Branchy f;
  Refs refs(f.repo.path());
  const RefsSnapshot& snap = *refs.read().snapshot;
  std::vector<std::string> remotes;
  for (const RemoteEntry& r : snap.remotes) {
    // Each line is the remote's name, its URL or a dash, then its branches without the remote's
    // prefix.
    std::string line = r.name + " " + r.url.value_or("-");
    for (const RemoteBranchEntry& b : r.branches) line += " " + b.name;
    remotes.push_back(line);
  }
  // The ref a/b/c goes to a/b as c, because that is the longer of the two matching remotes, and
  // a/d goes to a. The forgotten remote is listed without a URL, and nosl is nowhere.
  EXPECT_EQ(remotes, (std::vector<std::string>{
                         "a /srv/a d",
                         "a/b /srv/a-b c",
                         "old - x",
                         "origin https://mirror.example/r.git feature level",
                     }));
  // Level still points at c1, which is also where a/b/c was put; the second remote in name order
  // is a/b.
  const std::string c1 = f.repo.out({"rev-parse", "level"});
  EXPECT_EQ(snap.remotes[1].branches[0].tip, oid(c1));
}

TEST(RefsSnapshot, StashesAreNewestFirstAndFoundByTheirCommit) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "0\n", "base");
  // Stashing puts the file back to its committed content, so each round has a fresh change to
  // stash.
  for (int i = 1; i <= 3; ++i) {
    repo.write("a", std::to_string(i) + "\n");
    repo.git({"stash", "push", "-q", "-m", "stash " + std::to_string(i)});
  }
  Refs refs(repo.path());
  const RefsSnapshot& snap = *refs.read().snapshot;
  ASSERT_EQ(snap.stashes.size(), 3u);
  // The reflog subjects come newest first, so the line at position i belongs to stash i.
  const auto messages = lines(repo.out({"stash", "list", "--format=%gs"}));
  for (uint64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const StashEntry& s = snap.stashes[i];
    EXPECT_EQ(s.index, i);
    EXPECT_EQ(s.message, messages[i]);
    // The doubled braces are literal ones: for i = 1 the name is stash@{1}. Its first parent,
    // asked for next, is the commit the stash was made on.
    EXPECT_EQ(s.id, oid(repo.out({"rev-parse", fmt::format("stash@{{{}}}", i)})));
    EXPECT_EQ(s.base, oid(repo.out({"rev-parse", fmt::format("stash@{{{}}}^1", i)})));
  }
  // The first stash made has the highest index, and git puts the branch name in front of the given
  // message.
  EXPECT_EQ(snap.stashes[2].message, "On main: stash 1");

  // The lookup goes by commit id and returns the current index. A commit that is no stash and a
  // path without a repository both give no index instead of an error.
  EXPECT_EQ(find_stash(repo.path(), snap.stashes[1].id), 1u);
  EXPECT_EQ(find_stash(repo.path(), oid(repo.out({"rev-parse", "HEAD"}))), std::nullopt);
  EXPECT_EQ(find_stash(repo.path() / "missing", snap.stashes[1].id), std::nullopt);
}

// A repository without stashes is read without a reflog being made for them.
TEST(RefsSnapshot, NoStashesLeaveNoStashLog) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "0\n", "base");
  Refs refs(repo.path());
  EXPECT_TRUE(refs.read().snapshot->stashes.empty());
  EXPECT_FALSE(std::filesystem::exists(repo.path() / ".git/logs/refs/stash"));
}

// A main work tree with two linked worktrees, one of them locked.
struct Worktrees {
  zorv_testing::GitRepo repo;
  // The linked worktrees live in a directory of their own; inside the main work tree they would
  // show up as untracked files and spoil its dirty marker. It is declared before the two paths
  // because they are built from it.
  zorv_testing::TempDir outside;
  std::filesystem::path one, two;
  Worktrees() : one(outside.path() / "one"), two(outside.path() / "two") {
    repo.commit_file("a", "1\n", "base");
    repo.git({"worktree", "add", "-q", "-b", "one", one.string()});
    repo.git({"worktree", "add", "-q", "--detach", two.string()});
    repo.git({"worktree", "lock", two.string()});
  }
};

TEST(RefsSnapshot, ListsTheMainWorktreeFirstThenTheLinkedOnes) {
  Worktrees f;
  f.repo.write("a", "dirty\n");
  // Read from a linked worktree, so that being the main one and being the current one fall on
  // different entries.
  Refs refs(f.one);
  const RefsSnapshot& snap = *refs.read().snapshot;
  ASSERT_EQ(snap.worktrees.size(), 3u);
  // The snapshot holds canonical paths, and a temporary directory may be reached through a
  // symbolic link.
  auto canonical = [](const std::filesystem::path& p) { return std::filesystem::canonical(p); };
  std::map<std::string, const WorktreeEntry*> by_path;
  for (const WorktreeEntry& w : snap.worktrees) by_path[w.path.string()] = &w;
  EXPECT_EQ(snap.worktrees[0].path, canonical(f.repo.path()));
  EXPECT_TRUE(snap.worktrees[0].is_main);

  const WorktreeEntry& main = *by_path.at(canonical(f.repo.path()).string());
  const WorktreeEntry& one = *by_path.at(canonical(f.one).string());
  const WorktreeEntry& two = *by_path.at(canonical(f.two).string());
  EXPECT_EQ(main.head, HeadState::branch("main"));
  EXPECT_EQ(one.head, HeadState::branch("one"));
  // The detached worktree was made at main's commit, which has not moved since.
  EXPECT_EQ(two.head, HeadState::detached(oid(f.repo.out({"rev-parse", "HEAD"}))));
  EXPECT_FALSE(main.is_current);
  EXPECT_TRUE(one.is_current);
  EXPECT_FALSE(two.is_current);
  EXPECT_FALSE(one.is_main);
  EXPECT_TRUE(two.locked);
  EXPECT_FALSE(one.locked);
  // The uncommitted change is in the main work tree only; the state of a worktree that is not the
  // current one is still worked out on a full read.
  EXPECT_EQ(main.dirty, DirtyState::Changed);
  EXPECT_EQ(one.dirty, DirtyState::Clean);
  EXPECT_EQ(two.dirty, DirtyState::Clean);
  // The snapshot seen from the main work tree lists the same worktrees.
  Refs from_main(f.repo.path());
  const RefsSnapshot& again = *from_main.read().snapshot;
  ASSERT_EQ(again.worktrees.size(), 3u);
  EXPECT_TRUE(again.worktrees[0].is_current);
}

TEST(RefsSnapshot, StatusOnlyRequestsRecomputeOnlyTheDirtyMarkersTheyConcern) {
  Worktrees f;
  Refs refs(f.repo.path());
  refs.read();
  const uint64_t first = refs.versions();
  // Looks in the latest snapshot at the time of the call, and gives Unknown for a path that is not
  // listed.
  auto dirty_of = [&](const std::filesystem::path& path) {
    for (const WorktreeEntry& w : refs.job.latest()->snapshot->worktrees) {
      if (same_path(w.path, std::filesystem::canonical(path))) return w.dirty;
    }
    return DirtyState::Unknown;
  };

  // An unchanged repository publishes nothing new.
  refs.read();
  EXPECT_EQ(refs.versions(), first);

  // Both work trees change before either request, so what differs between the two reads below
  // comes from the flags alone.
  zorv_testing::write_file(f.one / "new", "x\n");
  f.repo.write("a", "2\n");
  // A WORKTREE request concerns the current work tree, here the main one. The linked one keeps its
  // old marker until an INDEX request, which covers them all.
  refs.read(ChangeFlags::WORKTREE);
  EXPECT_EQ(dirty_of(f.repo.path()), DirtyState::Changed);
  EXPECT_EQ(dirty_of(f.one), DirtyState::Clean);  // not recomputed
  refs.read(ChangeFlags::INDEX);
  EXPECT_EQ(dirty_of(f.one), DirtyState::Changed);
  // One publish for the main marker turning to Changed, one for the linked one; the earlier read
  // that found nothing new added none.
  EXPECT_EQ(refs.versions(), first + 2);
}

// A FIFO in the index's place: the dirty marker is unknown, and the snapshot still comes.
TEST(RefsSnapshot, AFifoInPlaceOfTheIndexLeavesTheDirtyMarkerUnknown) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  const auto index = repo.path() / ".git" / "index";
  std::filesystem::remove(index);
  // Nobody writes to this FIFO, so opening it for reading would block and the test would hang
  // instead of failing.
  ASSERT_EQ(::mkfifo(index.c_str(), 0600), 0);
  Refs refs(repo.path());
  const RefsSnapshot& snap = *refs.read().snapshot;
  ASSERT_EQ(snap.worktrees.size(), 1u);
  EXPECT_EQ(snap.worktrees[0].dirty, DirtyState::Unknown);
}

// Two requests before the job runs: one run with both flags, one publish.
TEST(RefsSnapshot, RequestsBeforeARunBecomeOneRunWithTheirFlagsTogether) {
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "c1");
  Refs refs(repo.path());
  refs.read();
  // Taken after the first read, so that the difference below counts the merged run alone.
  const uint64_t first = refs.versions();
  repo.git({"branch", "new"});
  repo.write("a", "2\n");
  refs.job.request(ChangeFlags::REFS);
  refs.job.request(ChangeFlags::WORKTREE);
  refs.queue.second.run_until_idle();
  EXPECT_EQ(refs.versions(), first + 1);
  const RefsSnapshot& snap = *refs.job.latest()->snapshot;
  std::vector<std::string> names;
  for (const BranchEntry& b : snap.branches) names.push_back(b.name);
  EXPECT_EQ(names, (std::vector<std::string>{"main", "new"})) << "the refs were read again";
  ASSERT_EQ(snap.worktrees.size(), 1u);
  EXPECT_EQ(snap.worktrees[0].dirty, DirtyState::Changed) << "and the work tree's marker";
}

TEST(RefsSnapshot, ErrorsArePublishedBesideTheLastSnapshot) {
  Branchy f;
  Refs refs(f.repo.path());
  // Copies the shared pointer, which keeps the snapshot alive and lets the loop check that the
  // very same object is still offered beside the error.
  auto good = refs.read().snapshot;
  // Without its .git directory the path no longer opens as a repository, which fails the run
  // before any ref is read.
  std::filesystem::rename(f.repo.path() / ".git", f.repo.path() / "away");
  for (int i = 0; i < 2; ++i) {
    const RefsState& state = refs.read(ChangeFlags::REFS);
    ASSERT_NE(state.error, nullptr);
    EXPECT_EQ(state.error->kind(), GitError::Kind::Open);
    EXPECT_EQ(state.snapshot, good);
  }
  // The count is 1 for the initial state, 2 after the good read, then 3 and 4 for the two errors,
  // though the second error is like the first.
  EXPECT_EQ(refs.versions(), 4u);  // each error is published
  std::filesystem::rename(f.repo.path() / "away", f.repo.path() / ".git");
  const RefsState& back = refs.read(ChangeFlags::REFS);
  EXPECT_EQ(back.error, nullptr);
  // Compared by value this time: the repository was read again, so the snapshot is a new object
  // with equal content.
  EXPECT_EQ(*back.snapshot, *good);
  EXPECT_EQ(refs.versions(), 5u);  // equal to the snapshot, but it ends the error
}

TEST(RefsSnapshot, ASupersededBuildKeepsItsFlagsForTheNextRun) {
  Branchy f;
  // The job state is put together by hand, without a queue, so that the test decides which token
  // each refresh gets.
  auto [cell, reader] =
      refresh::ResultCell<RefsState>::create(RefsState{std::make_shared<const RefsSnapshot>(), nullptr});
  RefsJobState job;
  job.path = f.repo.path();
  // Has to come before the cell is moved into the job. A build reads the current snapshot even on
  // its first run, so this must not be null.
  job.current = cell.latest();
  job.pending = std::make_shared<PendingFlags>();
  job.cell = std::move(cell);
  job.pending->flags = ChangeFlags::REFS | ChangeFlags::WORKTREE;
  // A token is superseded when its number differs from this counter: with the counter at 2, token
  // 1 is out of date and token 2 is not.
  auto generations = std::make_shared<std::atomic<uint64_t>>(2);
  EXPECT_EQ(RefsSnapshot::refresh(job, refresh::SupersedeToken(generations, 1)), refresh::JobOutcome::Superseded);
  EXPECT_EQ(job.pending->flags, ChangeFlags::REFS | ChangeFlags::WORKTREE);
  // A cancelled build leaves no result behind, so the next run still counts as the first and reads
  // everything.
  EXPECT_FALSE(job.has_result);
  EXPECT_EQ(RefsSnapshot::refresh(job, refresh::SupersedeToken(generations, 2)), refresh::JobOutcome::Done);
  EXPECT_EQ(job.pending->flags, 0);
  EXPECT_TRUE(job.has_result);
  // The five are feature, gone-upstream, level, main and plain.
  EXPECT_EQ(reader.latest()->snapshot->branches.size(), 5u);
}

TEST(RefsSnapshot, ListsSubmodulesOfGitmodulesAndNoMainWorktreeWhenBare) {
  zorv_testing::GitRepo module;
  module.commit_file("m", "1\n", "module");
  zorv_testing::GitRepo repo;
  repo.commit_file("a", "1\n", "base");
  Refs plain(repo.path());
  EXPECT_TRUE(plain.read().snapshot->submodules.empty());
  repo.git({"submodule", "add", "-q", module.path().string(), "lib/m"});
  repo.commit("module");
  // The same job reads again, with REFS among the default flags; a request for status alone would
  // have kept the earlier, empty list.
  const RefsSnapshot& snap = *plain.read().snapshot;
  ASSERT_EQ(snap.submodules.size(), 1u);
  // When no name is given, git names a submodule after its path, so the first two fields are
  // equal.
  EXPECT_EQ(snap.submodules[0], (SubmoduleEntry{"lib/m", "lib/m", module.path().string()}));

  // A bare repository without commits is no error: it has no work tree to list, and its head is a
  // branch that is not born yet.
  zorv_testing::GitRepo bare({"--bare"});
  Refs refs(bare.path());
  const RefsState& state = refs.read();
  EXPECT_EQ(state.error, nullptr);
  EXPECT_TRUE(state.snapshot->worktrees.empty());
  EXPECT_EQ(state.snapshot->head, HeadState::unborn("main"));
}

// The history loads and the refs snapshot of one repository share its listing of the refs,
// whichever lists first: each shows every ref once, and refs deleted in numbers, packed and
// loose, are gone from both at the next listing of either.
TEST(RefsSnapshot, SharesItsListingWithTheHistoryLoads) {
  zorv_testing::GitRepo repo;
  const std::string c1 = repo.commit_file("a", "1\n", "c1");
  const std::string c2 = repo.commit_file("a", "2\n", "c2");
  std::string create;
  // Odd numbers point at c1 and even ones at c2, so the labels are spread over two rows of the
  // history. The padding to three digits keeps name order and number order alike.
  for (int k = 0; k < 300; ++k) create += fmt::format("create refs/heads/many/{:03} {}\n", k, k % 2 ? c1 : c2);
  repo.git({"update-ref", "--stdin"}, create);
  repo.git({"pack-refs", "--all"});
  create.clear();
  // Made after the packing, so these hundred stay loose files.
  for (int k = 0; k < 100; ++k) create += fmt::format("create refs/heads/loose/{:03} {}\n", k, c1);
  repo.git({"update-ref", "--stdin"}, create);

  Refs refs(repo.path());
  auto opened = GitRepo::open(repo.path());
  ASSERT_TRUE(opened.has_value());
  const std::function<bool()> never = [] { return false; };
  // Multisets, because a ref listed twice, say once packed and once loose, must make the
  // comparison fail; a plain set would hide it.
  auto git_branches = [&] {
    auto names = lines(repo.out({"for-each-ref", "--format=%(refname:lstrip=2)", "refs/heads"}));
    return std::multiset<std::string>(names.begin(), names.end());
  };
  auto snapshot_branches = [&] {
    std::multiset<std::string> out;
    for (const BranchEntry& b : refs.read(ChangeFlags::REFS).snapshot->branches) out.insert(b.name);
    return out;
  };
  // Collects the local branch labels from all rows of a history load, the other user of the shared
  // listing.
  auto labelled_branches = [&] {
    auto history = loader::load_history(*opened, loader::HistoryFilter{}, never);
    EXPECT_TRUE(history.has_value());
    std::multiset<std::string> out;
    for (const auto& [row, labels] : history->row_refs) {
      for (const loader::RowRef& label : labels)
        if (label.kind == loader::RefKind::LocalBranch) out.insert(label.name);
    }
    return out;
  };
  // Held by the repository's jobs while it is open; two handles of it find one listing.
  auto held = loader::SharedRefs::of(opened->local()->get());
  EXPECT_EQ(loader::SharedRefs::of(GitRepo::open(repo.path())->local()->get()), held);
  zorv_testing::GitRepo other;
  other.commit_file("a", "1\n", "c1");
  EXPECT_NE(loader::SharedRefs::of(GitRepo::open(other.path())->local()->get()), held);

  EXPECT_EQ(snapshot_branches(), git_branches());
  EXPECT_EQ(labelled_branches(), git_branches());
  std::vector<std::string> deleting = {"branch", "-D"};
  // Removes 150 of the packed branches, the even numbers, and 34 of the loose ones, 0 to 99 in
  // steps of three. With main, 1 + 150 + 66 are left.
  for (int k = 0; k < 300; k += 2) deleting.push_back(fmt::format("many/{:03}", k));
  for (int k = 0; k < 100; k += 3) deleting.push_back(fmt::format("loose/{:03}", k));
  repo.git(deleting);
  ASSERT_EQ(git_branches().size(), 1u + 150 + 66);
  // The history lists first after this deletion and the snapshot first after the next, so each
  // side has to notice a change by itself.
  EXPECT_EQ(labelled_branches(), git_branches());
  EXPECT_EQ(snapshot_branches(), git_branches());
  // Both survived the first round, 1 being odd and no multiple of three; one is loose, the other
  // packed.
  repo.git({"branch", "-D", "loose/001", "many/001"});
  EXPECT_EQ(snapshot_branches(), git_branches());
  EXPECT_EQ(labelled_branches(), git_branches());
}

// A refresh over refs that did not move keeps what it knew of them, and still shows every
// change beside them: each refresh gives what a new job's first read gives.
TEST(RefsSnapshot, ARefreshOverTheSameRefsGivesWhatAFreshReadGives) {
  Branchy f;
  Refs refs(f.repo.path());
  ASSERT_EQ(refs.read().error, nullptr);
  const uint64_t first = refs.versions();
  // One change to the repository, with whether the read after it should publish.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool publishes;
  };
  // The steps build on each other. The first upstream for plain changes the configuration alone
  // and moves no ref. Level is at main's commit, so checking it out changes HEAD but no branch
  // tip. Moving plain to feature then gives new tips to count, and the steps without a change must
  // publish nothing.
  const std::vector<Step> steps = {
      {"nothing", [] {}, false},
      {"an upstream configured",
       [&] {
         f.repo.git({"config", "branch.plain.remote", "origin"});
         f.repo.git({"config", "branch.plain.merge", "refs/heads/feature"});
       },
       true},
      {"HEAD on another branch at the same commit", [&] { f.repo.git({"checkout", "-q", "level"}); }, true},
      {"a remote's URL", [&] { f.repo.git({"config", "remote.a.url", "/srv/elsewhere"}); }, true},
      {"a branch moved", [&] { f.repo.git({"update-ref", "refs/heads/plain", "feature"}); }, true},
      {"nothing again", [] {}, false},
  };
  uint64_t published = first;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Asks for REFS alone, which carries over the current work tree's dirty marker. No step leaves
    // the tree dirty, so the marker still equals the one a new job works out.
    const RefsState& state = refs.read(ChangeFlags::REFS);
    ASSERT_EQ(state.error, nullptr);
    EXPECT_EQ(refs.versions() != published, step.publishes);
    published = refs.versions();
    // A new job has no earlier result to reuse, so its first read shows what the reused parts
    // ought to be.
    Refs fresh(f.repo.path());
    const RefsState& want = fresh.read();
    ASSERT_EQ(want.error, nullptr);
    EXPECT_EQ(*state.snapshot, *want.snapshot);
  }
}

TEST(CountOnlyIn, StopsWhenSuperseded) {
  zorv_testing::GitRepo repo;
  // One line of 1100 commits, made in a single import because separate commit commands would be
  // slow. The length matters: the count looks at its token when it reaches 1024, and a shorter
  // history would finish first.
  std::string script = "reset refs/heads/main\n";
  for (int i = 1; i <= 1100; ++i) {
    script += fmt::format("commit refs/heads/main\nmark :{}\ncommitter T <t@e> {} +0000\ndata 0\n", i, 1700000000 + i);
    // The first commit gets no parent and becomes the root; each later one follows the commit
    // before it.
    if (i > 1) script += fmt::format("from :{}\n", i - 1);
  }
  repo.git({"fast-import", "--quiet"}, script);
  auto local = GitRepo::open(repo.path())->local();
  ASSERT_TRUE(local.has_value());
  const Oid tip = oid(repo.out({"rev-parse", "main"}));
  const Oid root = oid(repo.out({"rev-list", "--max-parents=0", "main"}));
  auto generations = std::make_shared<std::atomic<uint64_t>>(0);
  auto counted = count_only_in(local->get(), tip, root, refresh::SupersedeToken(generations, 0));
  ASSERT_TRUE(counted.has_value());
  // All commits but the root, which is excluded: 1100 - 1.
  EXPECT_EQ(*counted, 1099u);
  // The counter is 0, so token 1 is already superseded; the walk notices at its 1024th commit.
  auto stopped = count_only_in(local->get(), tip, root, refresh::SupersedeToken(generations, 1));
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind(), GitError::Kind::Cancelled);
  // A commit that cannot be excluded makes the count unknown: an empty value inside a successful
  // result, not an error.
  EXPECT_EQ(*count_only_in(local->get(), tip, Oid{}, refresh::SupersedeToken(generations, 0)), std::nullopt);
}

}  // namespace
}  // namespace zorv_git::refs_view
