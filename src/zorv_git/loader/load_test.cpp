/*
 * Checks history loading against git itself. Tests build a small repository, load it, and compare
 * rows and lane edges with what git's own commands print for the same tips, or with an expected
 * order written out where git is no reference. The helpers turn a loaded history into plain hex
 * ids and row numbers, because its internal keys depend on whether a commit came from the
 * commit-graph. Later tests damage objects or the commit-graph file, or supersede the load midway,
 * and check the error or fallback that follows. Repositories are made afresh inside the tests, so
 * no state passes between them.
 */
#include "zorv_git/loader/load.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "testing/git_repo.h"
#include "zorv_base/log.h"
#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/loader/shapes_testing.h"

namespace zorv_git::loader {
namespace {

using ::testing::HasSubstr;
using testing_shapes::git_log;
using testing_shapes::GitLog;
using testing_shapes::lines;
using testing_shapes::put_be32;
using testing_shapes::read_bytes;
using testing_shapes::write_bytes;
using testing_shapes::write_commit;

// Answers the `superseded` question with no, so that a load runs to its end.
const std::function<bool()> kNever = [] { return false; };
// The revision arguments that make git start from the same tips as a load with the default filter.
// Tests that hide or focus refs pass their own list instead.
const std::vector<std::string> kAllTips = {"--branches", "--remotes", "--tags", "HEAD"};

// Opens the repository anew on each call and leaves `refs_from` at its default of now, so refs
// changed by the test just before the call are seen. A failed load is recorded as a test failure
// and gives an empty History, letting the caller's own checks go on.
History load(const zorv_testing::GitRepo& fixture, const HistoryFilter& filter = {}) {
  auto repo = GitRepo::open(fixture.path());
  EXPECT_TRUE(repo.has_value());
  auto history = load_history(*repo, filter, kNever);
  EXPECT_TRUE(history.has_value()) << history.error().message();
  return history ? std::move(*history) : History{};
}

// Hex ids are compared rather than keys because the same commit has a different key when it is
// read with and without a commit-graph, so keys of two loads cannot be matched.
std::vector<std::string> row_ids(const History& h) {
  std::vector<std::string> out;
  for (CommitKey key : h.rows) out.push_back(h.id_of(key)->hex());
  return out;
}

// The row must exist. When it does not, the test is marked failed and 0xFFFFFFFF comes back, a
// number no test history reaches, so a later `.at()` with it throws instead of finding a wrong
// row.
uint32_t row(const History& h, const std::string& hex) {
  auto r = h.row_of(*Oid::from_hex(hex));
  EXPECT_TRUE(r.has_value()) << hex;
  return r.value_or(0xFFFFFFFF);
}

// The order to match: with `--date-order` git shows no parent before its children and otherwise
// goes by commit time. The closing `--` makes git read the names before it as revisions, even
// where a branch is called the same as a file.
std::vector<std::string> rev_list(const zorv_testing::GitRepo& fixture, std::vector<std::string> revs) {
  std::vector<std::string> args = {"rev-list", "--date-order"};
  args.insert(args.end(), revs.begin(), revs.end());
  args.push_back("--");
  return lines(fixture.out(args));
}

// The parent rows each row's lane edges lead to, in order.
std::vector<std::vector<uint32_t>> edge_parents(const History& h) {
  // One list per row, sized from `row_count`, so a root commit keeps an empty list. Edges are
  // appended in the order the layout holds them, so the lists also show parent order and repeated
  // parents.
  std::vector<std::vector<uint32_t>> out(h.row_count);
  for (const auto& e : h.layout.edges()) out[e.child].push_back(e.parent);
  return out;
}

// Rows in git's date order (the commits' times are distinct), and every row's edges lead to
// the rows of its parents, in parent order, each below it.
void expect_same_as_git(const zorv_testing::GitRepo& fixture, const History& h, std::vector<std::string> tips) {
  // Needs a history without folds: main-line mode drops rows and redirects edges, so its test
  // checks both by hand. Commit times must differ too, since a tie may be settled differently by
  // git and by the load.
  EXPECT_EQ(row_ids(h), rev_list(fixture, tips));
  EXPECT_EQ(h.row_count, h.rows.size());
  GitLog log = git_log(fixture, tips);
  auto edges = edge_parents(h);
  for (uint32_t r = 0; r < h.rows.size(); ++r) {
    std::vector<uint32_t> want;
    // `at` throws when the load has a row git's log does not know. `row` in turn fails the test
    // when a parent of a shown commit has no row of its own.
    for (const std::string& p : log.parents.at(h.id_of(h.rows[r])->hex())) {
      uint32_t pr = row(h, p);
      EXPECT_GT(pr, r);
      want.push_back(pr);
    }
    // Whole lists are compared, so a missing edge, an extra one or two parents in the wrong order
    // all fail.
    EXPECT_EQ(edges[r], want) << "row " << r;
  }
}

// How much of the history the commit-graph covers: nothing, all of it in one file, all of it in a
// chain of layers, or all but the newest commits. In the last case the walk has to pass from
// commits read from the object database to commits read from the graph.
enum class GraphMode { None, Single, Chain, NewerCommits };

class HistoryLoadWithGraph : public ::testing::TestWithParam<GraphMode> {};

// The same repository must load alike in each mode; the modes differ in where commits are read
// from, which the counts below make visible.
TEST_P(HistoryLoadWithGraph, MatchesGitAndLabelsTheRows) {
  zorv_testing::GitRepo fixture;
  auto shapes = testing_shapes::make_shapes(fixture);
  size_t in_graph = 0;
  // Adds exactly two commits, one on `side` and the merge of `side` into `main`, and leaves HEAD
  // on `main`. The `+ 2` in the expected counts stands for these two.
  auto newer = [&] {
    fixture.git({"checkout", "-q", "side"});
    fixture.commit_file("s", "2\n", "s2");
    fixture.git({"checkout", "-q", "main"});
    testing_shapes::merge(fixture, {"side"}, "merge side");
  };
  // Counted before the switch, as `newer` runs inside it at a different point in each mode.
  const size_t total_before = rev_list(fixture, kAllTips).size();
  switch (GetParam()) {
    case GraphMode::None:
      newer();
      break;
    case GraphMode::Single:
      newer();
      fixture.git({"commit-graph", "write", "--reachable"});
      in_graph = total_before + 2;
      break;
    case GraphMode::Chain:
      fixture.git({"commit-graph", "write", "--reachable", "--split"});
      newer();
      // `no-merge` keeps git from folding the first layer into the new one, so the graph stays a
      // chain of two layers and lookups have to cross from one to the other.
      fixture.git({"commit-graph", "write", "--reachable", "--split=no-merge"});
      in_graph = total_before + 2;
      break;
    case GraphMode::NewerCommits:
      fixture.git({"commit-graph", "write", "--reachable"});
      newer();
      // The graph was written before the two newer commits, so it holds the earlier ones and those
      // two stay outside.
      in_graph = total_before;
      break;
  }
  History h = load(fixture);
  expect_same_as_git(fixture, h, kAllTips);
  EXPECT_EQ(h.graph_commits, in_graph);
  // The history has `total_before + 2` rows, so this expects 0 commits outside for Single and
  // Chain, 2 for NewerCommits and all of them for None.
  EXPECT_EQ(h.outside_graph.size(), h.row_count - in_graph);
  EXPECT_EQ(h.commit_graph != nullptr, in_graph > 0);
  for (CommitKey key : h.rows) {
    // The flag in the key and a known commit time must exclude each other: `commit_time` has a
    // value for commits held by the graph and none for those outside it.
    EXPECT_EQ((key & kOutsideGraph) != 0, !h.commit_time(row(h, h.id_of(key)->hex())).has_value());
  }
  EXPECT_EQ(h.current_branch, "main");
  const std::string head = fixture.out({"rev-parse", "HEAD"});
  EXPECT_EQ(h.head_row, row(h, head));
  // The order of labels within a row is part of the expectation: HEAD stands before the branch.
  EXPECT_EQ(h.row_refs.at(row(h, head)), (std::vector<RowRef>{{"HEAD", RefKind::Head}, {"main", RefKind::LocalBranch}}));
  EXPECT_EQ(h.row_refs.at(row(h, shapes.ids["c2"])), (std::vector<RowRef>{{"v1", RefKind::Tag}}));
  EXPECT_EQ(h.row_refs.at(row(h, shapes.ids["c3"])), (std::vector<RowRef>{{"origin/main", RefKind::RemoteBranch}}));
  EXPECT_EQ(h.row_refs.at(row(h, shapes.ids["f2"])), (std::vector<RowRef>{{"light", RefKind::Tag}}));
  // A row without refs has no entry in `row_refs` at all, not an empty list.
  EXPECT_EQ(h.row_refs.count(row(h, shapes.ids["c1"])), 0u);
  EXPECT_EQ(h.fold_at(0), std::nullopt);
  // `load_history` leaves the number at 0; numbering loads is not its work.
  EXPECT_EQ(h.load_number, 0u);
  EXPECT_EQ(h.layout.node(row(h, head)).colour, 0);  // the main line starts at main's tip
}

// GoogleTest puts this after the test's name, so the names must be unique and hold only letters
// and digits. The return after the switch is reached only by a value outside the enum, but a new
// mode needs a case here too.
std::string mode_name(const ::testing::TestParamInfo<GraphMode>& info) {
  switch (info.param) {
    case GraphMode::None:
      return "NoCommitGraph";
    case GraphMode::Single:
      return "SingleFile";
    case GraphMode::Chain:
      return "Chain";
    case GraphMode::NewerCommits:
      return "NewerCommits";
  }
  return "";
}

INSTANTIATE_TEST_SUITE_P(Modes, HistoryLoadWithGraph,
                         ::testing::Values(GraphMode::None, GraphMode::Single, GraphMode::Chain, GraphMode::NewerCommits),
                         mode_name);

// A repository without commits is a successful load, not an error. HEAD still names `main`
// although that branch has no commit yet, so the branch name is known while the head row is not.
TEST(HistoryLoad, AnEmptyRepositoryHasNoRows) {
  zorv_testing::GitRepo fixture;
  History h = load(fixture);
  EXPECT_EQ(h.row_count, 0u);
  EXPECT_TRUE(h.rows.empty());
  EXPECT_TRUE(h.row_refs.empty());
  EXPECT_EQ(h.head_row, std::nullopt);
  EXPECT_EQ(h.current_branch, "main");
  EXPECT_EQ(h.layout.width(), 0);
}

TEST(HistoryLoad, AnUnbornBranchKeepsItsNameAndTheOtherBranches) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("a", "1\n", "c1");
  fixture.commit_file("a", "2\n", "c2");
  fixture.git({"checkout", "-q", "--orphan", "fresh"});
  History h = load(fixture);
  // `HEAD` is left out of the arguments because it names a branch without a commit here, and git
  // would refuse it as a revision.
  expect_same_as_git(fixture, h, {"--branches"});
  EXPECT_EQ(h.current_branch, "fresh");
  EXPECT_EQ(h.head_row, std::nullopt);
}

TEST(HistoryLoad, ADetachedHeadIsATipOfItsOwn) {
  zorv_testing::GitRepo fixture;
  fixture.commit_file("a", "1\n", "c1");
  fixture.commit_file("a", "2\n", "c2");
  fixture.git({"checkout", "-q", "--detach", "HEAD~1"});
  // No branch or tag reaches this commit, so it gets a row only if the load takes HEAD itself as a
  // tip.
  std::string detached = fixture.commit_file("b", "1\n", "on a detached HEAD");
  History h = load(fixture);
  expect_same_as_git(fixture, h, kAllTips);
  EXPECT_EQ(h.current_branch, std::nullopt);
  EXPECT_EQ(h.head_row, row(h, detached));
  EXPECT_EQ(h.row_refs.at(row(h, detached)), (std::vector<RowRef>{{"HEAD", RefKind::Head}}));
}

TEST(HistoryLoad, HiddenRefsAreNeitherWalkedNorLabelled) {
  zorv_testing::GitRepo fixture;
  auto shapes = testing_shapes::make_shapes(fixture);
  // A second branch at main's commit, so that commit and its ancestors keep their rows once
  // `refs/heads/main` is hidden.
  fixture.git({"branch", "also", "main"});
  HistoryFilter filter;
  filter.hidden = {"refs/heads/side", "refs/heads/main"};
  filter.hide_tags = true;
  filter.hide_remote_branches = true;
  History h = load(fixture, filter);
  expect_same_as_git(fixture, h, {"also", "feature", "a", "b", "c"});
  // `s1` was reachable through `side` alone, so hiding that ref takes the commit out of the
  // history and not just its label.
  EXPECT_EQ(h.row_of(*Oid::from_hex(shapes.ids["s1"])), std::nullopt);
  // HEAD's branch is hidden: no label, but its commit is shown through "also".
  const uint32_t head = row(h, shapes.ids["k1"]);
  EXPECT_EQ(h.head_row, head);
  EXPECT_EQ(h.row_refs.at(head), (std::vector<RowRef>{{"also", RefKind::LocalBranch}}));
  // The commits are still walked as ancestors of `also`; what the filter removes here is the tag
  // on `c2` and the remote branch on `c3`.
  EXPECT_EQ(h.row_refs.count(row(h, shapes.ids["c2"])), 0u);
  EXPECT_EQ(h.row_refs.count(row(h, shapes.ids["c3"])), 0u);
  EXPECT_EQ(h.filter, filter);
}

TEST(HistoryLoad, FocusOnOneRefOrOnTheCurrentBranch) {
  zorv_testing::GitRepo fixture;
  auto shapes = testing_shapes::make_shapes(fixture);
  // With the remote set to `.`, git looks for the upstream in this same repository, so main's
  // upstream becomes the local branch `side` and no second repository is needed.
  fixture.git({"config", "branch.main.remote", "."});
  fixture.git({"config", "branch.main.merge", "refs/heads/side"});

  HistoryFilter on_feature;
  on_feature.focus = HistoryFocus::one_ref("refs/heads/feature");
  History h = load(fixture, on_feature);
  expect_same_as_git(fixture, h, {"feature"});
  // Other refs label the rows they point at.
  EXPECT_EQ(h.row_refs.at(row(h, shapes.ids["c2"])), (std::vector<RowRef>{{"v1", RefKind::Tag}}));
  // HEAD's commit is not reachable from `feature`, so it has no row. That is a normal result of a
  // focus, not an error.
  EXPECT_EQ(h.head_row, std::nullopt);

  // A focus on a ref that does not exist is ignored and all tips are loaded, rather than leaving
  // an empty history.
  HistoryFilter on_missing;
  on_missing.focus = HistoryFocus::one_ref("refs/heads/nowhere");
  expect_same_as_git(fixture, load(fixture, on_missing), kAllTips);

  // The current branch, HEAD and the upstream (here side, through the local remote ".").
  HistoryFilter current;
  current.focus = HistoryFocus::current_branch();
  // The upstream here is a local branch, so hiding remote branches must not take `side` out of the
  // tips.
  current.hide_remote_branches = true;
  expect_same_as_git(fixture, load(fixture, current), {"HEAD", "main", "side"});
}

TEST(HistoryLoad, EqualTimesGoToTheCommitDiscoveredLater) {
  zorv_testing::GitRepo fixture;
  std::string root = fixture.commit_file("r", "r\n", "root");
  // Makes one commit on a new branch off the root, with the date fixed through the environment.
  // Both calls use the same value, 50, so `a` and `b` tie on time and only the tie rule can order
  // them.
  auto commit_at = [&](const std::string& branch) {
    fixture.git({"checkout", "-q", "-b", branch, root});
    fixture.write(branch, branch);
    fixture.git({"add", "-A"});
    auto r = zorv_testing::run({"git", "commit", "-q", "-m", branch},
                               {fixture.path(), "", zorv_testing::commit_date_env(50)});
    EXPECT_TRUE(r.ok()) << r.err;
    return fixture.out({"rev-parse", "HEAD"});
  };
  std::string a = commit_at("a");
  std::string b = commit_at("b");
  fixture.git({"checkout", "-q", "main"});
  History h = load(fixture);
  // The tips are taken in name order (a, b, main, HEAD), so b's commit is discovered after a's.
  EXPECT_EQ(row_ids(h), (std::vector<std::string>{b, a, root}));
}

TEST(HistoryLoad, ParentsAsTheCommitListsThem) {
  zorv_testing::GitRepo fixture;
  std::string root = fixture.commit_file("a", "1\n", "root");
  std::string tree = fixture.out({"rev-parse", "HEAD^{tree}"});
  // Ends in a newline and serves for both the author and the committer line. All the commits
  // written here share this time, so their order must come from the parent links alone.
  const std::string who = "A U Thor <a@example.com> 1700000100 +0000\n";
  std::string twice = write_commit(fixture, "tree " + tree + "\nparent " + root + "\nparent " + root +
                                                "\nauthor " + who + "committer " + who + "\ntwice\n");
  // A malformed parent line ends the parents without failing the commit.
  std::string cut = write_commit(fixture, "tree " + tree + "\nparent " + twice + "\nparent nonsense\nparent " + root +
                                              "\nauthor " + who + "committer " + who + "\ncut\n");
  // Rows come out as top 0, cut 1, twice 2, root 3, which are the numbers the edge checks below
  // use.
  std::string top = write_commit(fixture, "tree " + tree + "\nparent " + cut + "\nauthor " + who + "committer " +
                                              who + "\ntop\n");
  fixture.git({"update-ref", "refs/heads/odd", top});
  History h = load(fixture);
  ASSERT_EQ(row_ids(h), (std::vector<std::string>{top, cut, twice, root}));
  auto edges = edge_parents(h);
  EXPECT_EQ(edges[0], (std::vector<uint32_t>{1}));
  // `cut` keeps just its first parent, row 2. The valid `parent` line for the root comes after the
  // malformed one and is not read.
  EXPECT_EQ(edges[1], (std::vector<uint32_t>{2}));
  // The same parent listed twice gives two edges to row 3; duplicates are kept, not merged.
  EXPECT_EQ(edges[2], (std::vector<uint32_t>{3, 3}));
}

TEST(HistoryLoad, CommitsThatCannotBeReadFailTheLoad) {
  zorv_testing::GitRepo fixture;
  std::string root = fixture.commit_file("a", "1\n", "root");
  std::string tree = fixture.out({"rev-parse", "HEAD^{tree}"});
  const std::string who = "A U Thor <a@example.com> 1700000100 +0000\n";
  // A well-formed id for which the repository has no object, so reading the text of the child
  // works and reading the parent fails.
  const std::string missing(40, 'e');
  struct Case {
    const char* name;
    std::string text;
    std::string bad_id;  // empty: the commit itself
  };
  const std::vector<Case> cases = {
      {"missing parent", "tree " + tree + "\nparent " + missing + "\nauthor " + who + "committer " + who + "\nx\n", missing},
      {"no committer time", "tree " + tree + "\nparent " + root + "\nauthor " + who + "committer A <a@b>\n\nx\n", ""},
  };
  for (const Case& c : cases) {
    std::string id = write_commit(fixture, c.text);
    // The same ref is moved on for each case, so the broken commit of the case before is no longer
    // reachable and cannot be the one reported.
    fixture.git({"update-ref", "refs/heads/broken", id});
    auto repo = GitRepo::open(fixture.path());
    auto h = load_history(*repo, {}, kNever);
    ASSERT_FALSE(h.has_value()) << c.name;
    EXPECT_EQ(h.error().kind(), GitError::Kind::Commit) << c.name;
    // The message must name the commit that could not be read: the absent parent in the first
    // case, not the child that lists it, and the commit itself when its own text is at fault.
    EXPECT_EQ(h.error().message(), "could not read commit " + (c.bad_id.empty() ? id : c.bad_id)) << c.name;
  }
}

TEST(HistoryLoad, ACommitGraphThatCannotBeUsedIsWalkedWithoutAndWarnedAbout) {
  struct Case {
    const char* name;
    // Changes the bytes of a commit-graph that git has just written, so everything but the damaged
    // spot is as git makes it.
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"an unknown version", [](auto& b) { b[4] = 9; }, "version 9 is not known"},
      // Trusted, two swapped ids would give one commit two rows.
      {"two ids swapped",
       [](auto& b) {
         // Parsed before the change, to find where the id table lies. The chunk points into `b`,
         // so the distance between the two pointers is the table's offset in the file.
         const auto file = commit_graph::GraphFile::parse(b);
         const size_t oids = static_cast<size_t>(file->chunk(commit_graph::chunk_id("OIDL"))->data() - b.data());
         // Ids are 20 bytes each, so this swaps the first with the second: bytes 0 to 19 of the
         // table with bytes 20 to 39.
         std::swap_ranges(b.begin() + oids, b.begin() + oids + 20, b.begin() + oids + 20);
       },
       "the object ids are not in strictly increasing order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zorv_testing::GitRepo fixture;
    testing_shapes::make_shapes(fixture);
    fixture.git({"commit-graph", "write", "--reachable"});
    const auto file = fixture.path() / ".git/objects/info/commit-graph";
    auto bytes = read_bytes(file);
    c.damage(bytes);
    write_bytes(file, bytes);
    std::string logged;
    // The sink holds a reference to `logged`, which lives for one round of the loop, so it has to
    // be reset straight after the load and before the string goes away.
    zorv_base::log::set_for_test(zorv_base::log::Level::Warn, [&](std::string_view line) { logged += line; });
    History h = load(fixture);
    zorv_base::log::set_for_test(zorv_base::log::Level::Warn, {});
    // git itself trusts the damaged file, so the reference is the load without it.
    std::filesystem::remove(file);
    History without = load(fixture);
    expect_same_as_git(fixture, without, kAllTips);
    EXPECT_EQ(row_ids(h), row_ids(without));
    EXPECT_EQ(h.commit_graph, nullptr);
    EXPECT_EQ(h.graph_commits, 0u);
    EXPECT_THAT(logged, HasSubstr("commit-graph not used"));
    EXPECT_THAT(logged, HasSubstr(c.reason));
  }
}

TEST(HistoryLoad, RefsWhoseObjectsCannotBeReadAreAnErrorNotAnEmptyHistory) {
  using testing_shapes::Damage;
  // In these repositories no tip can be read at all. Returning zero rows would look the same as an
  // empty repository, hence the demand for an error.
  for (Damage d : {Damage::MissingObjects, Damage::TruncatedPack, Damage::BranchAtMissing}) {
    SCOPED_TRACE(testing_shapes::damage_name(d));
    zorv_testing::GitRepo fixture;
    fixture.commit_file("a", "1\n", "base");
    fixture.commit_file("a", "2\n", "second");
    testing_shapes::damage(fixture, d);
    auto repo = GitRepo::open(fixture.path());
    ASSERT_TRUE(repo.has_value());
    auto h = load_history(*repo, {}, kNever);
    ASSERT_FALSE(h.has_value()) << "loaded " << h->row_count << " rows";
    // The commit that cannot be read, not the refs, which were read well.
    ASSERT_EQ(h.error().kind(), GitError::Kind::Commit) << h.error().message();
    // The branch was pointed at an id made of forty `d`s in one case; in the others the ref is
    // intact and its own commit is the unreadable one.
    const std::string head = d == Damage::BranchAtMissing ? std::string(40, 'd') : fixture.out({"rev-parse", "HEAD"});
    EXPECT_EQ(h.error().message(), "could not read commit " + head);
    ASSERT_NE(h.error().source(), nullptr) << "the library's error is the cause";
    EXPECT_FALSE(h.error().source()->message().empty());
  }
  // A ref that cannot be read among good ones leaves its rows out, and the history says so.
  zorv_testing::GitRepo fixture;
  fixture.commit_file("a", "1\n", "base");
  // Written straight into the ref's file because `git update-ref` refuses an id that has no
  // object.
  zorv_testing::write_file(fixture.path() / ".git/refs/heads/dangling", std::string(40, 'd') + "\n");
  History h = load(fixture);
  // One readable tip is enough for the load to succeed, in contrast to the cases above. The
  // unreadable ref is reported beside the rows with its id and the cause.
  EXPECT_EQ(h.row_count, 1u);
  ASSERT_EQ(h.unreadable_refs.size(), 1u);
  EXPECT_EQ(h.unreadable_refs[0].full_name, "refs/heads/dangling");
  EXPECT_EQ(h.unreadable_refs[0].id.hex(), std::string(40, 'd'));
  EXPECT_NE(h.unreadable_refs[0].cause, nullptr);
}

// The repository the damaged-history fixture makes, with one kind of damage; the id it
// printed (what it damaged), when any.
std::string damaged(const std::filesystem::path& path, const std::string& damage, int commits) {
  // Needs `python3` and the environment variable ZORV_SOURCE_DIR naming the source tree. The
  // output loses its trailing newlines so it can be compared directly with a hex id.
  auto made =
      zorv_testing::run({"python3", std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/damaged-history",
                         path.string(), damage, "--commits", std::to_string(commits)});
  EXPECT_TRUE(made.ok()) << made.err;
  std::string id = made.out;
  while (!id.empty() && id.back() == '\n') id.pop_back();
  return id;
}

// HEAD's branch at a commit that has gone from the store, outside the commit-graph: the rows
// only it leads to cannot be had, and the history names the refs that lost them; the refs
// listing (and so every reload) keeps telling while the commit stays missing.
TEST(HistoryLoad, ABranchWhoseCommitIsGoneIsNamedNotDroppedSilently) {
  zorv_testing::TempDir dir;
  const auto path = dir / "repo";
  const std::string lost = damaged(path, "head-missing", 60);
  auto repo = GitRepo::open(path);
  ASSERT_TRUE(repo.has_value());
  // The second round reuses the same open repository, so it also covers what that object keeps
  // between loads.
  for (int load = 0; load < 2; ++load) {
    auto h = load_history(*repo, {}, kNever);
    ASSERT_TRUE(h.has_value()) << h.error().message();
    const auto topic = zorv_testing::run({"git", "-C", path.string(), "rev-list", "--count", "topic"});
    // `topic` is the branch still readable, so its commits are exactly the rows left. The newline
    // is added because git's output is compared untrimmed.
    EXPECT_EQ(std::to_string(h->row_count) + "\n", topic.out);
    std::vector<std::string> names;
    for (const UnreadableRef& r : h->unreadable_refs) {
      names.push_back(r.full_name);
      EXPECT_EQ(r.id.hex(), lost);
    }
    // Both refs lost the same commit, and both are listed, the branch before HEAD.
    EXPECT_EQ(names, (std::vector<std::string>{"refs/heads/main", "HEAD"}));
  }
}

// A commit-graph that names what it does not hold, or whose parents go round in a circle, is
// damaged: the history is read from the commits as if there were none, and says so; the next
// load does not walk the damaged graph again.
TEST(HistoryLoad, ACommitGraphThatNamesWhatItDoesNotHoldIsPassedOverForTheCommits) {
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const commit_graph::GraphFile&, size_t base)> damage;
  };
  const std::vector<Case> cases = {
      {"a parent position past the end",
       [](auto& b, const commit_graph::GraphFile& f, size_t base) {
         // `f` points into the buffer `b`, so pointer differences give file offsets, and the
         // damage has to overwrite bytes without resizing the buffer. `base` is taken off for a
         // file that does not start at the offset's origin; the call below passes 0.
         const size_t cdat = static_cast<size_t>(f.chunk(commit_graph::chunk_id("CDAT"))->data() - b.data()) - base;
         for (uint32_t i = 0; i < f.commit_count(); ++i) {
           // A CDAT record is 36 bytes: a 20-byte tree id, then the first parent's position. For
           // commit 2 that position is at 2 * 36 + 20 = 92 from the start of the chunk.
           size_t at = cdat + i * 36 + 20;
           uint32_t first = commit_graph::read_be32(b.data() + at);
           if (first != commit_graph::kParentNone) {
             put_be32(b, at, 0x6FFFFFFF);
             return;
           }
         }
       }},
      {"a commit that is its own parent",
       [](auto& b, const commit_graph::GraphFile& f, size_t base) {
         const size_t cdat = static_cast<size_t>(f.chunk(commit_graph::chunk_id("CDAT"))->data() - b.data()) - base;
         for (uint32_t i = 0; i < f.commit_count(); ++i) {
           size_t at = cdat + i * 36 + 20;
           if (commit_graph::read_be32(b.data() + at) != commit_graph::kParentNone) {
             // Positions in a single file are its record numbers, so writing `i` into record `i`
             // makes the smallest possible circle.
             put_be32(b, at, i);
             return;
           }
         }
       }},
      {"a parent that is the commit's child",
       [](auto& b, const commit_graph::GraphFile& f, size_t base) {
         const size_t cdat = static_cast<size_t>(f.chunk(commit_graph::chunk_id("CDAT"))->data() - b.data()) - base;
         for (uint32_t i = 0; i < f.commit_count(); ++i) {
           // Looks for a commit whose parent has a parent too, then makes the commit that parent's
           // first parent. With commit 5 and parent 3, record 3 is set to 5 and the walk would go
           // 5, 3, 5 and so on.
           const uint32_t parent = commit_graph::read_be32(b.data() + cdat + i * 36 + 20);
           if (parent == commit_graph::kParentNone) continue;
           if (commit_graph::read_be32(b.data() + cdat + parent * 36 + 20) == commit_graph::kParentNone) continue;
           put_be32(b, cdat + parent * 36 + 20, i);
           return;
         }
       }},
      {"an extra-edge list without an end",
       [](auto& b, const commit_graph::GraphFile& f, size_t base) {
         // Git writes this chunk only when a commit has more than two parents, so the case depends
         // on the shapes holding such a merge.
         auto edges = *f.chunk(commit_graph::chunk_id("EDGE"));
         const size_t last = static_cast<size_t>(edges.data() - b.data()) - base + edges.size() - 4;
         // The top bit of a big-endian entry marks the last one of a list. Clearing it turns
         // 0x80000005 into 0x00000005: the parent stays the same, but the list no longer ends.
         b[last] &= 0x7F;
       }},
  };
  for (const Case& c : cases) {
    zorv_testing::GitRepo fixture;
    testing_shapes::make_shapes(fixture);
    fixture.git({"commit-graph", "write", "--reachable"});
    const auto file = fixture.path() / ".git/objects/info/commit-graph";
    auto bytes = read_bytes(file);
    auto parsed = commit_graph::GraphFile::parse(bytes);
    ASSERT_TRUE(parsed.has_value());
    c.damage(bytes, *parsed, 0);
    // The damage so far is in memory only, so the file still holds what git wrote. This copy is
    // put back at the end of the round.
    const auto good = read_bytes(file);
    std::filesystem::remove(file);
    auto repo = GitRepo::open(fixture.path());
    // The reference comes from the same repository with no graph file present, so it is read from
    // the commits alone.
    auto without = load_history(*repo, {}, kNever);
    ASSERT_TRUE(without.has_value());
    write_bytes(file, bytes);
    auto h = load_history(*repo, {}, kNever);
    ASSERT_TRUE(h.has_value()) << c.name << ": " << h.error().message();
    EXPECT_EQ(h->commit_graph, nullptr) << c.name;
    ASSERT_NE(h->damaged_graph, nullptr) << c.name;
    EXPECT_EQ(row_ids(*h), row_ids(*without)) << c.name;
    EXPECT_EQ(edge_parents(*h), edge_parents(*without)) << c.name;
    auto again = load_history(*repo, {}, kNever, SharedRefs::Clock::now(), h->damaged_graph);
    ASSERT_TRUE(again.has_value()) << c.name;
    // Compares pointers: the second load must hand on the very graph it was given, which is how
    // the next load can keep passing it over.
    EXPECT_EQ(again->damaged_graph, h->damaged_graph) << c.name;
    EXPECT_EQ(row_ids(*again), row_ids(*without)) << c.name;
    // A whole commit-graph written in its place is read again.
    write_bytes(file, good);
    // The old damaged graph is still passed in, yet the replaced file must be used: the mark
    // belongs to that one graph and does not switch commit-graphs off for the repository.
    auto mended = load_history(*repo, {}, kNever, SharedRefs::Clock::now(), h->damaged_graph);
    ASSERT_TRUE(mended.has_value()) << c.name;
    EXPECT_NE(mended->commit_graph, nullptr) << c.name;
    EXPECT_EQ(mended->damaged_graph, nullptr) << c.name;
    EXPECT_EQ(row_ids(*mended), row_ids(*without)) << c.name;
  }
}

TEST(HistoryLoad, TimesTooFarApartForOffsetsAreOrderedWhole) {
  // The walk keeps times as 32-bit offsets from below the first one it reads, until one lies
  // further away: the tip is read first, 5e9 seconds after its root.
  for (bool with_graph : {false, true}) {
    SCOPED_TRACE(with_graph ? "with a commit-graph" : "without");
    zorv_testing::GitRepo fixture;
    std::string stream;
    // Adds one commit to a fast-import stream, with its mark and time. `from` is the mark of its
    // parent, and 0 makes it a root.
    auto commit = [&](const std::string& ref, int mark, int64_t time, int from) {
      stream += "commit " + ref + "\nmark :" + std::to_string(mark) + "\ncommitter A <a@example.com> " +
                std::to_string(time) + " +0000\ndata 1\nc\n";
      if (from > 0) stream += "from :" + std::to_string(from) + "\n";
      stream += "\n";
    };
    commit("refs/heads/main", 1, 100, 0);
    commit("refs/heads/main", 2, 150, 1);
    commit("refs/heads/main", 3, 5000000000, 2);
    // The tip is 4,999,999,910 seconds after the root at 100, more than the 4,294,967,296 values
    // 32 bits can hold. By time the marks must come out as 4, 6, 3, 2, 5, 1, so both branches mix
    // on either side of the gap.
    commit("refs/heads/main", 4, 5000000010, 3);
    commit("refs/heads/old", 5, 120, 0);
    commit("refs/heads/old", 6, 5000000005, 5);
    fixture.git({"fast-import", "--quiet"}, stream);
    if (with_graph) fixture.git({"commit-graph", "write", "--reachable"});
    History h = load(fixture);
    ASSERT_EQ(h.row_count, 6u);
    expect_same_as_git(fixture, h, kAllTips);
  }
}

TEST(HistoryLoad, ALongHistoryIsOrderedAndLaidOutAsGitSeesIt) {
  // Long enough that the tables given back while the rows are laid out span many pages: a main
  // line of 70,000 commits, every 40th a merge of a commit made a few commits back.
  zorv_testing::GitRepo fixture;
  constexpr int kMain = 70000;
  std::string stream;
  // As in the test before, with `merge` as the mark of a second parent; 0 leaves it out.
  auto commit = [&](const std::string& ref, int mark, int64_t time, int from, int merge) {
    stream += "commit " + ref + "\nmark :" + std::to_string(mark) + "\ncommitter A <a@example.com> " +
              std::to_string(time) + " +0000\ndata 1\nc\n";
    if (from > 0) stream += "from :" + std::to_string(from) + "\n";
    if (merge > 0) stream += "merge :" + std::to_string(merge) + "\n";
    stream += "\n";
  };
  for (int i = 1; i <= kMain; ++i) {
    const int64_t time = 1600000000 + int64_t(10) * i;
    int side = 0;
    if (i > 3 && i % 40 == 0) {
      // Marks of side commits start above `kMain`, so they cannot clash with the main line. For i
      // = 40 the side commit is mark 70040 on top of 37, and commit 40 has the parents 39 and
      // 70040.
      side = kMain + i;
      // Main commits are 10 seconds apart, so 5 seconds less puts the side commit between i - 1
      // and i. All times stay distinct, as the comparison with git needs.
      commit("refs/heads/side", side, time - 5, i - 3, 0);
    }
    commit("refs/heads/main", i, time, i - 1, side);
  }
  fixture.git({"fast-import", "--quiet"}, stream);
  fixture.git({"commit-graph", "write", "--reachable"});
  History h = load(fixture);
  ASSERT_GT(h.row_count, uint64_t(kMain));
  expect_same_as_git(fixture, h, kAllTips);
}

TEST(HistoryLoad, AGraphTooWideToLayOutFailsWithTheLayoutsReason) {
  // One merge of 65,537 root commits needs a lane for each parent in its own row.
  zorv_testing::GitRepo fixture;
  constexpr int kRoots = 65537;
  std::string stream;
  for (int i = 1; i <= kRoots; ++i) {
    const std::string message = "root " + std::to_string(i) + "\n";
    // `reset` clears the ref before each commit; without it fast-import would take the ref's
    // current commit as the parent, giving one long line instead of separate roots. The ref lies
    // outside branches and tags, so the roots are reached through the merge alone.
    stream += "reset refs/roots/r\ncommit refs/roots/r\nmark :" + std::to_string(i) +
              "\ncommitter A <a@example.com> " + std::to_string(1700000000 + i) + " +0000\ndata " +
              std::to_string(message.size()) + "\n" + message + "\n";
  }
  // The first parent is mark 1 and the loop adds marks 2 to 65537. The merge has the newest time,
  // so it stands in row 0.
  stream += "commit refs/heads/wide\ncommitter A <a@example.com> 1800000000 +0000\ndata 5\nwide\nfrom :1\n";
  for (int i = 2; i <= kRoots; ++i) stream += "merge :" + std::to_string(i) + "\n";
  stream += "\n";
  fixture.git({"fast-import", "--quiet"}, stream);
  auto repo = GitRepo::open(fixture.path());
  ASSERT_TRUE(repo.has_value());
  auto h = load_history(*repo, {}, kNever);
  ASSERT_FALSE(h.has_value());
  ASSERT_EQ(h.error().kind(), GitError::Kind::Layout) << h.error().message();
  EXPECT_EQ(h.error().message(), "could not lay out the commit graph");
  const auto* layout = h.error().as<GitError::Layout>();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->error, zorv_graph::LayoutError::too_wide(0));
}

TEST(HistoryLoad, AShallowCloneEndsAtItsCut) {
  zorv_testing::GitRepo source;
  testing_shapes::make_shapes(source);
  zorv_testing::TempDir dir;
  auto cloned = zorv_testing::run(
      {"git", "clone", "-q", "--depth", "2", "--no-single-branch", "file://" + source.path().string(), "clone"},
      {dir.path(), "", {}});
  ASSERT_TRUE(cloned.ok()) << cloned.err;
  auto repo = GitRepo::open(dir / "clone");
  auto h = load_history(*repo, {}, kNever);
  ASSERT_TRUE(h.has_value()) << h.error().message();
  // The clone is a plain directory and not a fixture, so git is run directly with the same
  // arguments `rev_list` would use.
  auto want = lines(zorv_testing::run({"git", "rev-list", "--date-order", "--branches", "--remotes", "--tags", "HEAD"},
                                      {dir / "clone", "", {}})
                        .out);
  EXPECT_EQ(row_ids(*h), want);
}

TEST(HistoryLoad, TheMainLineStartsWhereTheMainBranchMeetsTheWalk) {
  zorv_testing::GitRepo fixture;
  std::string c1 = fixture.commit_file("a", "1\n", "c1");
  std::string c2 = fixture.commit_file("a", "2\n", "c2");
  fixture.git({"checkout", "-q", "-b", "topic"});
  std::string t1 = fixture.commit_file("t", "1\n", "t1");
  fixture.git({"checkout", "-q", "main"});
  fixture.commit_file("a", "3\n", "c3");
  fixture.git({"checkout", "-q", "topic"});
  HistoryFilter filter;
  // Hides the main branch, whose tip `c3` is then not walked. The main line has to begin at `c2`,
  // the nearest commit below `c3` that has a row.
  filter.hidden = {"refs/heads/main"};
  History h = load(fixture, filter);
  ASSERT_EQ(row_ids(h), (std::vector<std::string>{t1, c2, c1}));
  EXPECT_NE(h.layout.node(0).colour, 0);
  EXPECT_EQ(h.layout.node(1).colour, 0);
  EXPECT_EQ(h.layout.node(2).colour, 0);
}

TEST(HistoryLoad, MainLineModeFoldsMergedBranchesIntoTheirMerges) {
  zorv_testing::GitRepo fixture;
  auto ids = testing_shapes::make_shapes(fixture).ids;
  // A commit reachable only through a tag, on top of a folded commit.
  fixture.git({"checkout", "-q", "--detach", ids["f2"]});
  // Its parent `f2` will be folded, so this commit shows what becomes of an edge that leads into a
  // fold.
  ids["x"] = fixture.commit_file("x", "x\n", "x");
  fixture.git({"tag", "on-fold"});
  fixture.git({"checkout", "-q", "main"});

  HistoryFilter filter;
  filter.main_line_only = true;
  // With these branches hidden, their commits are reached through the merges and can be folded.
  // `side` remains a tip, which is why `s1` stays among the visible rows.
  filter.hidden = {"refs/heads/feature", "refs/heads/a", "refs/heads/b", "refs/heads/c"};
  filter.expanded = {*Oid::from_hex(std::string(40, '7'))};  // not walked: ignored
  History h = load(fixture, filter);
  std::vector<std::string> visible;
  // Goes through git's full order and keeps the commits expected to stay visible, so the list has
  // the right order without relying on the times the shapes use.
  for (const std::string& id : rev_list(fixture, kAllTips)) {
    for (const char* name : {"k1", "m2", "m1", "c3", "c2", "c1", "s1", "x"})
      if (ids[name] == id) visible.push_back(id);
  }
  ASSERT_EQ(row_ids(h), visible);
  ASSERT_TRUE(h.folds.has_value());
  const uint32_t m1 = row(h, ids["m1"]), m2 = row(h, ids["m2"]);
  // An entry holds the merge's row, the number of commits folded into it and whether it is open: 0
  // here, 1 once it is expanded further down.
  EXPECT_EQ(h.folds->entries, (std::vector<main_line::FoldEntry>{{m2, 3, 0}, {m1, 3, 0}}));
  EXPECT_EQ(h.fold_at(m1), (main_line::FoldEntry{m1, 3, 0}));
  EXPECT_EQ(h.fold_at(row(h, ids["c3"])), std::nullopt);
  // The order of the folded commits is left open, but a multiset still catches one that is listed
  // twice.
  std::multiset<std::pair<std::string, uint32_t>> folded;
  for (const auto& f : h.folds->folded) folded.insert({h.id_of(f.key)->hex(), f.row});
  EXPECT_EQ(folded, (std::multiset<std::pair<std::string, uint32_t>>{
                        {ids["oa"], m2}, {ids["ob"], m2}, {ids["oc"], m2},
                        {ids["f1"], m1}, {ids["f2"], m1}, {ids["f3"], m1}}));
  EXPECT_EQ(h.row_of(*Oid::from_hex(ids["f2"])), std::nullopt);
  // Merges keep only their first parent; a folded first parent gives way to the first
  // visible commit of its line.
  auto edges = edge_parents(h);
  EXPECT_EQ(edges[m2], (std::vector<uint32_t>{m1}));
  EXPECT_EQ(edges[m1], (std::vector<uint32_t>{row(h, ids["c3"])}));
  // From `x` the edge passes over the folded `f2` and ends at `c2`, the first commit down that
  // line that has a row.
  EXPECT_EQ(edges[row(h, ids["x"])], (std::vector<uint32_t>{row(h, ids["c2"])}));
  EXPECT_EQ(h.row_refs.at(row(h, ids["x"])), (std::vector<RowRef>{{"on-fold", RefKind::Tag}}));

  // Opening m1 shows its commits again below it.
  filter.expanded.insert(*Oid::from_hex(ids["m1"]));
  History open = load(fixture, filter);
  EXPECT_EQ(open.fold_at(row(open, ids["m1"])), (main_line::FoldEntry{row(open, ids["m1"]), 3, 1}));
  auto open_edges = edge_parents(open);
  // An open merge gets its second edge back, after the one to its first parent, and `x` leads to
  // its real parent `f2` again. `m2` is still closed, so just the three commits of `m1` return.
  EXPECT_EQ(open_edges[row(open, ids["m1"])], (std::vector<uint32_t>{row(open, ids["c3"]), row(open, ids["f3"])}));
  EXPECT_EQ(open_edges[row(open, ids["x"])], (std::vector<uint32_t>{row(open, ids["f2"])}));
  EXPECT_EQ(open.row_count, h.row_count + 3);
}

// A synthetic history of `commits` commits with a commit-graph, made by the fixture script.
std::filesystem::path synthetic(const zorv_testing::TempDir& dir, int commits) {
  // As with the damaged fixture, `python3` and ZORV_SOURCE_DIR are needed.
  const char* source = std::getenv("ZORV_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  auto made = zorv_testing::run({"python3", std::string(source) + "/tests/fixtures/synthetic-history",
                                 (dir / "repo").string(), std::to_string(commits), "--commit-graph", "single"});
  EXPECT_TRUE(made.ok()) << made.err;
  return dir / "repo";
}

TEST(HistoryLoad, StopsAtEveryCheckOnceSuperseded) {
  zorv_testing::TempDir dir;
  auto path = synthetic(dir, 9000);
  auto repo = GitRepo::open(path);
  ASSERT_TRUE(repo.has_value());
  for (bool main_line : {false, true}) {
    HistoryFilter filter;
    filter.main_line_only = main_line;
    // The first load counts how often it asks. With 9000 commits the walk and the ordering each
    // pass 4096 steps twice, so at least four checks are expected.
    int checks = 0;
    auto counted = load_history(*repo, filter, [&] {
      ++checks;
      return false;
    });
    ASSERT_TRUE(counted.has_value());
    // The walk and the row order each ask at least every 4096 steps.
    EXPECT_GE(checks, 2 * 2);
    for (int k = 1; k <= checks; ++k) {
      int asked = 0;
      // Says yes from the k-th question on. Going through all values of k makes the load stop once
      // at each place that asks, which relies on repeated loads asking equally often.
      auto h = load_history(*repo, filter, [&] { return ++asked >= k; });
      ASSERT_FALSE(h.has_value()) << "superseded at check " << k;
      EXPECT_EQ(h.error().kind(), GitError::Kind::Cancelled);
      // Equality shows that the first yes ended the load: no later stage went on and asked again.
      EXPECT_EQ(asked, k);
    }
  }
}

}  // namespace
}  // namespace zorv_git::loader
