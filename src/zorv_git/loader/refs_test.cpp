/*
 * Runs the reference listing, the shared listing, HEAD's names, the main branch choice, the
 * fingerprint and the label order against repositories built with real git commands. A test shapes
 * its repository first, opens it through the library, and compares the answer with literal values
 * or with a second route to the same answer, such as a full listing or git's own output. Names and
 * commits are chosen so that a wrong order, a stale read or a wrong candidate gives a visibly
 * different result. Where a test changes refs between two readings, the order of its steps is part
 * of what it checks.
 */
#include "zorv_git/loader/refs.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "testing/git_repo.h"
#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/loader/shapes_testing.h"
#include "zorv_git/repo.h"

namespace zorv_git::loader {
namespace {

using testing_shapes::lines;

// The handle is moved out of the expected that holds it, since returning a dereferenced local
// would not move by itself. Tests call this after their setup, and again after a configuration
// change, so that the handle starts from the current state.
git2::Repository open(const zorv_testing::GitRepo& fixture) {
  auto repo = GitRepo::open(fixture.path());
  EXPECT_TRUE(repo.has_value());
  auto local = repo->local();
  EXPECT_TRUE(local.has_value());
  return std::move(*local);
}

// The hex must parse, as the result is dereferenced untested; the tests pass ids that git printed.
Oid id(const std::string& hex) { return *Oid::from_hex(hex); }

TEST(ListRefs, ListsBranchesRemotesAndTagsInNameOrderThenHead) {
  // The graph is merely written to disk here and not handed to list_refs, so the second round
  // shows that its presence leaves the listing as it was.
  for (bool with_graph : {false, true}) {
    SCOPED_TRACE(with_graph ? "with a commit-graph" : "without a commit-graph");
    zorv_testing::GitRepo fixture;
    std::string c1 = fixture.commit_file("a", "1\n", "c1");
    fixture.git({"branch", "zeta"});
    fixture.git({"tag", "-a", "-m", "annotated", "v1"});
    fixture.git({"pack-refs", "--all"});  // some refs packed, later ones loose
    // main was packed at c1 and moves to c2 here, so its loose file has to win over the packed
    // entry.
    std::string c2 = fixture.commit_file("a", "2\n", "c2");
    fixture.git({"branch", "alpha"});
    fixture.git({"update-ref", "refs/remotes/origin/main", c1});
    // A symbolic remote HEAD is left out, while the plain ref refs/remotes/HEAD made next must
    // stay: the name alone does not decide.
    fixture.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    fixture.git({"update-ref", "refs/remotes/HEAD", c2});  // a remote named HEAD
    // A tag on a tree leads to no commit and so must not be listed.
    std::string tree = fixture.out({"rev-parse", "HEAD^{tree}"});
    fixture.git({"tag", "tree-tag", tree});
    // Notes and the stash live under refs/ but outside heads, remotes and tags, so neither may
    // show up. The file is made dirty first because a stash needs a change to save.
    fixture.git({"notes", "add", "-m", "a note"});
    fixture.write("a", "dirty\n");
    fixture.git({"stash", "-q"});
    // Written as a file because git refuses to point a branch at an object it does not have. Other
    // refs are readable, so the listing succeeds without this one.
    zorv_testing::write_file(fixture.path() / ".git/refs/heads/dangling", std::string(40, '1') + "\n");
    if (with_graph) fixture.git({"commit-graph", "write", "--reachable"});

    git2::Repository repo = open(fixture);
    auto listing = list_refs(repo.get());
    ASSERT_TRUE(listing.has_value()) << listing.error().message();
    // Full names decide the order: refs/heads, then refs/remotes with "HEAD" before "origin" as
    // 'H' is the smaller byte, then refs/tags. The annotated v1 shows c1, the commit it peels to,
    // and not the tag object's id.
    std::vector<ListedRef> want = {
        {"alpha", RefKind::LocalBranch, "refs/heads/alpha", id(c2)},
        {"main", RefKind::LocalBranch, "refs/heads/main", id(c2)},
        {"zeta", RefKind::LocalBranch, "refs/heads/zeta", id(c1)},
        {"HEAD", RefKind::RemoteBranch, "refs/remotes/HEAD", id(c2)},
        {"origin/main", RefKind::RemoteBranch, "refs/remotes/origin/main", id(c1)},
        {"v1", RefKind::Tag, "refs/tags/v1", id(c1)},
        {"HEAD", RefKind::Head, "HEAD", id(c2)},
    };
    EXPECT_EQ(*listing, want);
  }
}

// A listing kept in RefFiles and brought up to date lists what a full listing lists, through
// loose and packed refs coming, moving and going, a symbolic ref whose target moves, and a
// file rewritten in place. Without a racy window the files' stat data alone tells what changed.
// With a commit-graph, the refs whose commits it holds are read from their files.
TEST(ListRefs, KeptFilesListWhatAFullListingLists) {
  for (auto [racy, with_graph] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(racy ? "racy window" : "no racy window");
    SCOPED_TRACE(with_graph ? "with a commit-graph" : "without a commit-graph");
    zorv_testing::GitRepo fixture;
    const std::string c1 = fixture.commit_file("a", "1\n", "c1");
    fixture.git({"branch", "zeta"});
    fixture.git({"tag", "-a", "-m", "annotated", "v1"});
    fixture.git({"pack-refs", "--all"});
    const std::string c2 = fixture.commit_file("a", "2\n", "c2");
    fixture.git({"branch", "alpha"});
    fixture.git({"update-ref", "refs/remotes/origin/main", c1});
    fixture.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
    zorv_testing::write_file(fixture.path() / ".git/refs/heads/dangling", std::string(40, '1') + "\n");
    // The commits made below are not in it.
    if (with_graph) fixture.git({"commit-graph", "write", "--reachable"});

    // Each step builds on the refs the earlier ones left. zeta, for example, is packed at c1, gets
    // a loose file at c2, and is then deleted, which must remove it from both places instead of
    // letting the packed c1 show again. The empty first step covers the listing that fills
    // RefFiles from nothing. The zeta.lock file holds a valid id yet is no ref, so it must not
    // appear as a branch.
    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { fixture.git({"branch", "feature/x"}); },
        [&] { fixture.git({"update-ref", "refs/heads/zeta", c2}); },  // a loose ref over a packed one
        [&] { fixture.git({"branch", "-D", "alpha"}); },
        [&] { fixture.git({"update-ref", "-d", "refs/heads/zeta"}); },  // packed-refs rewritten
        [&] { fixture.git({"symbolic-ref", "refs/heads/alias", "refs/heads/main"}); },
        [&] { fixture.commit_file("a", "3\n", "c3"); },  // alias follows main
        [&] { fixture.git({"tag", "v2", c1}); },
        [&] { fixture.git({"pack-refs", "--all"}); },
        [&] { fixture.git({"update-ref", "refs/remotes/origin/main", c2}); },
        [&] { fixture.git({"branch", "-D", "feature/x"}); },
        [&] { zorv_testing::write_file(fixture.path() / ".git/refs/heads/zeta.lock", c1 + "\n"); },
        [&] { fixture.git({"branch", "beta", c1}); },
        [&] {
          // Both contents are 40 hex digits and a newline, so the size stays 41 bytes. With a zero
          // window this step does nothing, since stat data need not show such a rewrite.
          if (racy)  // the same size, the same file: only the racy window tells it changed
            zorv_testing::write_file(fixture.path() / ".git/refs/heads/beta", c2 + "\n");
        },
    };
    // One handle serves the whole sequence, so it has to notice refs changed by separate git
    // processes.
    git2::Repository repo = open(fixture);
    // Owns the graph for the whole loop; list_refs is given a raw pointer into it.
    std::shared_ptr<const commit_graph::CommitGraph> graph;
    if (with_graph) {
      auto opened = commit_graph::CommitGraph::open(objects_info_dir(repo.get()));
      ASSERT_TRUE(opened.has_value());
      graph = *opened;
    }
    RefFiles files;
    // A zero window makes the next listing trust the stat data even of files changed a moment ago.
    if (!racy) files.racy_window = std::chrono::nanoseconds(0);
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      steps[i]();
      std::vector<UnreadableRef> kept_lost, full_lost;
      auto kept = list_refs(repo.get(), graph.get(), files, &kept_lost);
      // The reference listing gets neither the graph nor the kept files, so a mistake in either
      // shows as a difference.
      auto full = list_refs(repo.get(), nullptr, &full_lost);
      ASSERT_TRUE(kept.has_value() && full.has_value());
      EXPECT_EQ(*kept, *full);
      // The dangling ref is told every time, also when its file did not change.
      for (const auto* lost : {&kept_lost, &full_lost}) {
        ASSERT_EQ(lost->size(), 1u);
        EXPECT_EQ(lost->front().full_name, "refs/heads/dangling");
      }
      if (!racy) {
        // Without this check, a listing that gave up its kept state and read everything anew would
        // still pass the comparison.
        EXPECT_TRUE(files.valid);  // the next listing reads only what changed
      }
    }
  }
}

// Read from the files, loose names in folders and beside them list in the order of their full
// names ("a-b/c" before "a.b" before "a/x" before "a0"), between packed ones, and names the
// library must judge (not plain ASCII, an "@" inside) as the library lists them.
TEST(ListRefs, FilesReadWholeListInTheOrderOfFullNames) {
  zorv_testing::GitRepo fixture;
  const std::string c1 = fixture.commit_file("a", "1\n", "c1");
  const std::string c2 = fixture.commit_file("a", "2\n", "c2");
  std::string packed;
  // a/m is packed at c1 here and gets a loose file at c2 below, so it must be listed once, at c2.
  for (const char* name : {"a/m", "a.a", "b", "a-b/b"}) packed += fmt::format("create refs/heads/{} {}\n", name, c1);
  fixture.git({"update-ref", "--stdin"}, packed);
  fixture.git({"pack-refs", "--all"});
  std::string loose;
  // The bytes '-', '.', '/' and '0' follow one another in ASCII, so a folder has to sort as "a/"
  // and not as "a": by the bare name, a/x would come before a-b/c and a.b.
  for (const char* name : {"a0", "a/x", "a/y/z", "a.b", "a-b/c", "a/x.y", "\xc3\xa9t\xc3\xa9", "x@y", "a/m"})
    loose += fmt::format("update refs/heads/{} {}\n", name, c2);  // a/m over its packed one
  loose += fmt::format("update refs/tags/a/b {}\nupdate refs/remotes/o/a.b {}\n", c1, c2);
  fixture.git({"update-ref", "--stdin"}, loose);
  // The graph covers both commits, so refs can be taken as commits without reading their objects.
  fixture.git({"commit-graph", "write", "--reachable"});

  git2::Repository repo = open(fixture);
  auto graph = commit_graph::CommitGraph::open(objects_info_dir(repo.get()));
  ASSERT_TRUE(graph.has_value());
  RefFiles files;
  auto from_files = list_refs(repo.get(), graph->get(), files);
  auto by_library = list_refs(repo.get(), nullptr);
  ASSERT_TRUE(from_files.has_value() && by_library.has_value());
  EXPECT_EQ(*from_files, *by_library);
  std::vector<std::string> names;
  for (const ListedRef& r : *from_files) names.push_back(r.full_name);
  // for-each-ref sorts by full name by default, which gives an order independent of the library.
  // It does not print HEAD, so HEAD is added at the end.
  std::vector<std::string> want = lines(fixture.out({"for-each-ref", "--format=%(refname)"}));
  want.push_back("HEAD");
  EXPECT_EQ(names, want);
}

// A listing begun at the time a caller names, or later, serves it as it is; one begun before
// does not, and the refs are listed again. A listing of the same refs keeps its version.
TEST(SharedRefs, AListingBegunLateEnoughServesTheNextCaller) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("a", "1\n", "c1");
  git2::Repository repo = open(fixture);
  auto shared = SharedRefs::of(repo.get());
  // Taken before the first read, so that the listing made there begins no earlier than this and
  // can serve a second call with the same time.
  const auto from = SharedRefs::Clock::now();
  auto first = shared->read(repo.get(), nullptr, from);
  ASSERT_TRUE(first.has_value());
  // Added after the first listing: the second read must still return the older one, without this
  // branch.
  fixture.git({"branch", "late"});
  auto again = shared->read(repo.get(), nullptr, from);
  ASSERT_TRUE(again.has_value());
  // Compares the shared pointers, so equal contents in two separate listings would not be enough.
  EXPECT_EQ(*again, *first);  // the same listing, made once
  EXPECT_EQ(shared->listings(), 1u);
  // The default time is evaluated anew at each call, so it lies after the first listing began and
  // forces another.
  auto fresh = shared->read(repo.get(), nullptr);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(shared->listings(), 2u);
  auto names = [](const SharedRefs::Listing& l) {
    std::vector<std::string> out;
    for (const ListedRef& r : l.refs) out.push_back(r.full_name);
    return out;
  };
  EXPECT_EQ(names(**first), (std::vector<std::string>{"refs/heads/main", "HEAD"}));
  EXPECT_EQ(names(**fresh), (std::vector<std::string>{"refs/heads/late", "refs/heads/main", "HEAD"}));
  EXPECT_NE((*fresh)->version, (*first)->version);
  // Made anew as well, which the count of 3 shows, but nothing moved, so the version must stay.
  auto same = shared->read(repo.get(), nullptr);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(shared->listings(), 3u);
  EXPECT_EQ((*same)->version, (*fresh)->version);
}

// HEAD names a branch that has no commit yet, so there is nothing to list. That is a success and
// not an error, because no ref was unreadable.
TEST(ListRefs, AFreshRepositoryListsNothingButKnowsItsBranch) {
  zorv_testing::GitRepo fixture;
  git2::Repository repo = open(fixture);
  auto listing = list_refs(repo.get());
  ASSERT_TRUE(listing.has_value());
  EXPECT_TRUE(listing->empty());
  EXPECT_EQ(main_branch(repo.get(), *listing), std::nullopt);
  HeadNames head = head_names(repo.get());
  EXPECT_EQ(head.branch, "refs/heads/main");
  EXPECT_EQ(head.upstream, std::nullopt);
}

TEST(HeadNames, BranchAndUpstreamOrNoneWhenDetached) {
  zorv_testing::GitRepo fixture;
  std::string c1 = fixture.commit_file("a", "1\n", "c1");
  fixture.git({"config", "remote.origin.url", "/nowhere"});
  // The destination differs from the usual refs/remotes/origin/ so that joining the remote's name
  // and the branch cannot pass: refs/heads/trunk maps to refs/remotes/upstream-of/trunk. Nothing
  // is fetched, so the name must come from the configuration without that ref existing.
  fixture.git({"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/upstream-of/*"});
  fixture.git({"config", "branch.main.remote", "origin"});
  fixture.git({"config", "branch.main.merge", "refs/heads/trunk"});
  {
    git2::Repository repo = open(fixture);
    EXPECT_EQ(head_names(repo.get()), (HeadNames{"refs/heads/main", "refs/remotes/upstream-of/trunk"}));
  }
  fixture.git({"checkout", "-q", "--detach"});
  {
    git2::Repository repo = open(fixture);
    EXPECT_EQ(head_names(repo.get()), HeadNames{});
  }
  // HEAD now names a branch without a commit and without configuration: the branch is still told,
  // the upstream is not.
  fixture.git({"checkout", "-q", "--orphan", "fresh"});
  {
    git2::Repository repo = open(fixture);
    EXPECT_EQ(head_names(repo.get()), (HeadNames{"refs/heads/fresh", std::nullopt}));
  }
}

TEST(MainBranch, TakesTheFirstCandidateThatIsListed) {
  struct Case {
    const char* name;
    // Builds the refs and returns the full name of the ref whose commit is the main tip.
    std::function<std::string(zorv_testing::GitRepo&)> setup;
  };
  // Where several candidates could be taken, the expected ref sits on another commit than its
  // rivals, so that picking the wrong one changes the id.
  const std::vector<Case> cases = {
      {"configured default branch before main",
       [](zorv_testing::GitRepo& r) {
         r.commit_file("a", "1\n", "c1");
         r.git({"checkout", "-q", "-b", "develop"});
         r.commit_file("a", "2\n", "c2");
         // develop is at c2 while main and HEAD end up at c1, so neither of those can stand in for
         // the configured branch.
         r.git({"config", "init.defaultBranch", "develop"});
         r.git({"checkout", "-q", "main"});
         return std::string("refs/heads/develop");
       }},
      {"main before master",
       [](zorv_testing::GitRepo& r) {
         r.commit_file("a", "1\n", "c1");
         r.git({"checkout", "-q", "-b", "master"});
         r.commit_file("a", "2\n", "c2");
         // Overrides a default branch set elsewhere in git's configuration, and checks that a
         // configured name without a ref is passed over.
         r.git({"config", "init.defaultBranch", "unknown"});
         return std::string("refs/heads/main");
       }},
      {"master",
       [](zorv_testing::GitRepo& r) {
         // Switching before the first commit means main never comes into being.
         r.git({"checkout", "-q", "-b", "master"});
         r.commit_file("a", "1\n", "c1");
         r.git({"checkout", "-q", "-b", "work"});
         r.commit_file("a", "2\n", "c2");
         r.git({"config", "init.defaultBranch", "unknown"});
         return std::string("refs/heads/master");
       }},
      {"the branch origin/HEAD names",
       [](zorv_testing::GitRepo& r) {
         r.git({"checkout", "-q", "-b", "work"});
         std::string c1 = r.commit_file("a", "1\n", "c1");
         r.commit_file("a", "2\n", "c2");
         r.git({"update-ref", "refs/remotes/origin/trunk", c1});
         // origin/main is at c2 and would be a plausible choice, but the target of origin/HEAD,
         // trunk at c1, has to come first. origin/HEAD is not in the listing, so main_branch must
         // look it up in the repository.
         r.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
         r.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/trunk"});
         r.git({"config", "init.defaultBranch", "unknown"});
         return std::string("refs/remotes/origin/trunk");
       }},
      {"origin/master",
       [](zorv_testing::GitRepo& r) {
         r.git({"checkout", "-q", "-b", "work"});
         std::string c1 = r.commit_file("a", "1\n", "c1");
         r.commit_file("a", "2\n", "c2");
         r.git({"update-ref", "refs/remotes/origin/master", c1});
         r.git({"config", "init.defaultBranch", "unknown"});
         return std::string("refs/remotes/origin/master");
       }},
      {"HEAD when no candidate branch exists",
       [](zorv_testing::GitRepo& r) {
         r.git({"checkout", "-q", "-b", "trunk"});
         r.commit_file("a", "1\n", "c1");
         r.git({"config", "init.defaultBranch", "unknown"});
         return std::string("HEAD");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorv_testing::GitRepo fixture;
    std::string expected_ref = c.setup(fixture);
    git2::Repository repo = open(fixture);
    auto listing = list_refs(repo.get());
    ASSERT_TRUE(listing.has_value());
    // git resolves the expected ref itself, which also peels nothing away from the comparison:
    // both sides are commit ids.
    EXPECT_EQ(main_branch(repo.get(), *listing), id(fixture.out({"rev-parse", expected_ref})));
  }
}

TEST(RefsFingerprint, ChangesWhenRefsHeadOrUpstreamMoveAndNotForLooseObjects) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("a", "1\n", "c1");
  fixture.git({"branch", "other"});
  // Opens the repository anew for each reading, so that a configuration change made by git in
  // between is seen.
  auto fingerprint_now = [&] {
    git2::Repository repo = open(fixture);
    auto fp = refs_fingerprint(repo.get());
    EXPECT_TRUE(fp.has_value());
    return *fp;
  };
  uint64_t before = fingerprint_now();
  EXPECT_EQ(fingerprint_now(), before);

  // A commit no ref points to changes nothing.
  std::string tree = fixture.out({"rev-parse", "HEAD^{tree}"});
  fixture.git({"commit-tree", "-m", "loose", tree});
  EXPECT_EQ(fingerprint_now(), before);

  // Set before the baseline is taken. Without a merge ref it gives no upstream, so the later step
  // that adds one is what must change the fingerprint.
  fixture.git({"config", "branch.other.remote", "."});
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The first step leaves the commits alone and changes just the branch HEAD names. The last one
  // commits on "other", which is checked out by then, so that branch and HEAD move together.
  const std::vector<Step> steps = {
      {"HEAD on another branch at the same commit", [&] { fixture.git({"checkout", "-q", "other"}); }},
      {"an upstream configured", [&] { fixture.git({"config", "branch.other.merge", "refs/heads/main"}); }},
      {"a new tag", [&] { fixture.git({"tag", "t1"}); }},
      {"a branch moved", [&] { fixture.commit_file("a", "2\n", "c2"); }},
  };
  uint64_t last = fingerprint_now();
  for (const Step& step : steps) {
    step.change();
    uint64_t now = fingerprint_now();
    // Compared with the step just before, so each change has to show by itself.
    EXPECT_NE(now, last) << step.name;
    last = now;
  }
}

TEST(SortRowRefs, ByKindThenByTheBytesOfTheName) {
  // By bytes, 'Z' comes before 'a', a name before its own extension ("a", "a/b"), and the UTF-8
  // name after the ASCII ones, as its first byte is 0xc3.
  const std::vector<RowRef> want = {
      {"HEAD", RefKind::Head},
      {"Zed", RefKind::LocalBranch},
      {"a", RefKind::LocalBranch},
      {"a/b", RefKind::LocalBranch},
      {"main", RefKind::LocalBranch},
      {"\xc3\xa9t\xc3\xa9", RefKind::LocalBranch},
      {"origin/main", RefKind::RemoteBranch},
      {"release", RefKind::Tag},
  };
  std::vector<RowRef> listed(want.begin() + 1, want.end());  // listing order: HEAD comes last
  listed.push_back(want.front());
  std::vector<RowRef> listed_but_one = listed;  // one out of place besides
  // Swaps "a" and "a/b", so that moving HEAD to the front is not enough to get the right order.
  std::swap(listed_but_one[1], listed_but_one[2]);
  const struct {
    const char* what;
    std::vector<RowRef> refs;
  } cases[] = {
      {"shuffled",
       {{"release", RefKind::Tag},
        {"origin/main", RefKind::RemoteBranch},
        {"main", RefKind::LocalBranch},
        {"HEAD", RefKind::Head},
        {"a/b", RefKind::LocalBranch},
        {"a", RefKind::LocalBranch},
        {"Zed", RefKind::LocalBranch},
        {"\xc3\xa9t\xc3\xa9", RefKind::LocalBranch}}},
      {"in listing order", listed},
      {"in listing order but one", listed_but_one},
      {"in order", want},
      {"without HEAD", {want.begin() + 1, want.end()}},
  };
  // Copied because the table is const and the sort works in place.
  for (auto c : cases) {
    sort_row_refs(c.refs);
    // The case without HEAD has 7 labels against 8, which selects the expected list without its
    // first entry.
    const bool head = c.refs.size() == want.size();
    EXPECT_EQ(c.refs, (head ? want : std::vector<RowRef>(want.begin() + 1, want.end()))) << c.what;
  }
}

}  // namespace
}  // namespace zorv_git::loader
