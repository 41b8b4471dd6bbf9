/*
 * Builds small git repositories, walks the history of one path with collect_path_history and
 * compares the listed commits with what git log prints for the same path. collect() loads the
 * history, resolves a revision and records each state the walk publishes, and last() takes the
 * final one. Results are read from that final state, while the earlier states show the pace of
 * publishing and the effect of being superseded. A repository has to be finished, commit-graph
 * included, before its history is loaded. The last test asks PathHistoryJob instead and waits on
 * its reader.
 */
#include "zorv_git/history/path_history.h"

#include <gtest/gtest.h>

#include <atomic>

#include "testing/git_repo.h"
#include "zorv_git/diff/diff_testing.h"
#include "zorv_git/loader/load.h"
#include "zorv_git/loader/shapes_testing.h"

namespace zorv_git::history {
namespace {

using refresh::JobOutcome;
using refresh::SupersedeToken;
using diff::ChangeKind;

std::string lines(int n, const std::string& tag) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + (i == 0 ? tag : "") + "\n";
  return s;
}

using Collected = testing::Recorded<PathHistoryState>;

// Takes for granted that the walk published something and that its final outcome is a list, not an
// error. The reference points into the recorded states, so `c` has to outlive it.
const PathHistory& last(const Collected& c) { return *c.published.back()->value().outcome; }

// `rev` may be whatever rev-parse resolves to a commit, such as ":/delete b". By default the walk
// is never superseded and runs to its end.
Collected collect(const std::filesystem::path& path, const std::string& file, const std::string& rev = "HEAD",
                  testing::Supersede supersede = testing::Supersede::Never) {
  auto history = testing::load_history(path);
  auto repo = history->repo.local();
  auto revision = zorv_testing::run({"git", "-C", path.string(), "rev-parse", rev});
  // The first 40 characters are the hex id, without the line feed git prints after it.
  FileRequest request{file, history, *Oid::from_hex(revision.out.substr(0, 40))};
  return testing::record<PathHistoryState>(
      [&](auto& cell, const auto& token) { return collect_path_history(repo->get(), request, cell, token); }, supersede);
}

std::vector<std::string> ids(const PathHistory& h) {
  std::vector<std::string> out;
  for (const auto& e : h.entries) out.push_back(e->summary.id.hex());
  return out;
}

// The extra arguments follow the format, so each test picks git's own way of walking, such as
// --follow or --full-history, to compare with.
std::vector<std::string> git_ids(const zorv_testing::GitRepo& repo, std::vector<std::string> args) {
  std::vector<std::string> argv = {"log", "--format=%H"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out = repo.out(argv);
  std::vector<std::string> result;
  // Each id takes 41 characters, 40 of hex and a line feed. Testing for 40 still accepts the last
  // id when its line feed was stripped.
  for (size_t at = 0; at + 40 <= out.size(); at += 41) result.push_back(out.substr(at, 40));
  return result;
}

// a.txt is renamed to b.txt with a small edit, changed on a side branch that is merged back
// (the merge equals the side for b.txt), deleted and added again; c.txt is changed on both
// sides of a second merge.
struct RenameFixture {
  zorv_testing::GitRepo repo;
  std::string merge_c;
  RenameFixture() {
    repo.write("a.txt", lines(10, ""));
    repo.write("other.txt", "o\n");
    repo.write("c.txt", lines(12, ""));
    repo.commit("add");
    repo.commit_file("other.txt", "o2\n", "other");
    repo.commit_file("a.txt", lines(10, " changed"), "change a");
    repo.git({"mv", "a.txt", "b.txt"});
    // The old file has 78 bytes, all kept, and the new one 83: about 94 % alike, well over the
    // half a rename needs.
    repo.commit_file("b.txt", lines(10, " changed") + "more\n", "rename to b");
    repo.commit_file("b.txt", lines(10, " again") + "more\n", "change b");
    repo.git({"checkout", "-q", "-b", "side"});
    repo.commit_file("b.txt", lines(10, " side") + "more\n", "change b on side");
    repo.git({"checkout", "-q", "main"});
    // Main moves on without touching b.txt, so the merge takes that file from the side branch
    // unchanged and must not be listed for it.
    repo.commit_file("other.txt", "o3\n", "other again");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
    repo.git({"rm", "-q", "b.txt"});
    repo.commit("delete b");
    // This commit deletes no file, so nothing can be a rename's source: b.txt has to be listed as
    // added, and the walk still has to go on to the older file at the path.
    repo.commit_file("b.txt", "new content\n", "add b again");
    repo.git({"checkout", "-q", "-b", "side2"});
    std::string c = lines(12, "");
    repo.commit_file("c.txt", "first\n" + c, "c on side2");
    repo.git({"checkout", "-q", "main"});
    // The two sides add a line at opposite ends of c.txt. They merge without a conflict, and the
    // result differs from both parents.
    repo.commit_file("c.txt", c + "last\n", "c on main");
    repo.git({"merge", "-q", "--no-ff", "-m", "merge side2", "side2"});
    merge_c = repo.out({"rev-parse", "HEAD"});
  }
};

TEST(PathHistory, FollowsRenamesAndMatchesGit) {
  // Both rounds expect the same list. Changed-path filters may only spare work, never change what
  // is found.
  for (bool graph : {false, true}) {
    SCOPED_TRACE(graph ? "Bloom filters" : "no commit-graph");
    RenameFixture f;
    if (graph) f.repo.git({"commit-graph", "write", "--reachable", "--changed-paths"});
    Collected b = collect(f.repo.path(), "b.txt");
    ASSERT_EQ(b.outcome, JobOutcome::Done);
    const PathHistory& h = last(b);
    EXPECT_TRUE(h.complete);
    EXPECT_EQ(h.bloom, graph);
    // Commits are skipped only where filters can rule the path out; without a commit-graph each
    // one has to be compared.
    EXPECT_EQ(h.skipped > 0, graph);
    // The fixture makes 13 commits, merges included. The count is the same in both rounds, so
    // skipped commits are visited too.
    EXPECT_EQ(h.visited, 13u);
    EXPECT_EQ(ids(h), git_ids(f.repo, {"--follow", "--", "b.txt"}));

    std::vector<std::tuple<ChangeKind, std::string, std::optional<std::string>>> kinds;
    // Each entry has the path as it was in that commit, so entries older than the rename name
    // a.txt.
    for (const auto& e : h.entries) kinds.emplace_back(e->change.kind, e->change.path, e->change.old_path);
    using T = decltype(kinds)::value_type;
    EXPECT_EQ(kinds, (std::vector<T>{{ChangeKind::Added, "b.txt", {}},
                                     {ChangeKind::Deleted, "b.txt", {}},
                                     {ChangeKind::Modified, "b.txt", {}},
                                     {ChangeKind::Modified, "b.txt", {}},
                                     {ChangeKind::Renamed, "b.txt", "a.txt"},
                                     {ChangeKind::Modified, "a.txt", {}},
                                     {ChangeKind::Added, "a.txt", {}}}));
    // The commit is resolved on its own first, since after ":/" git takes the whole rest as
    // message text and ":a.txt" would become part of the search.
    std::string change_a = f.repo.out({"rev-parse", ":/change a"});
    // Entry 4 is the rename. Its old side must be the blob a.txt had just before, not some earlier
    // one.
    EXPECT_EQ(h.entries[4]->change.old.id, *Oid::from_hex(f.repo.out({"rev-parse", change_a + ":a.txt"})));
    // The walk leaves line counts unset.
    EXPECT_FALSE(h.entries[0]->change.counts.has_value());
    EXPECT_EQ(h.entries[1]->change.new_.kind, diff::SideKind::Absent);

    // A merge that differs from both parents is listed, against its first parent.
    Collected c = collect(f.repo.path(), "c.txt");
    // No --follow is needed, as c.txt is never renamed. Neither parent has the merge's content, so
    // the changes of both sides are listed below the merge.
    EXPECT_EQ(ids(last(c)), git_ids(f.repo, {"--", "c.txt"}));
    EXPECT_EQ(ids(last(c)).front(), f.merge_c);

    // At a revision after the deletion the path is absent; the deletion leads the list.
    Collected deleted = collect(f.repo.path(), "b.txt", ":/delete b");
    EXPECT_EQ(last(deleted).entries.front()->change.kind, ChangeKind::Deleted);
    // The seven entries from HEAD without the later re-adding.
    EXPECT_EQ(last(deleted).entries.size(), 6u);

    // No commit of the fixture has this path, so the walk ends complete with nothing listed, which
    // is not an error.
    Collected folder = collect(f.repo.path(), "src");
    EXPECT_TRUE(last(folder).entries.empty());
    EXPECT_TRUE(last(folder).complete);
  }
}

// One file deleted and two added in its place, both alike enough, the other more alike: each
// follows the deleted file, as git follows one path.
TEST(PathHistory, FollowsTheSourceOfItsOwnPathWhereAnotherNewFileIsMoreAlike) {
  zorv_testing::GitRepo repo;
  auto text = [](int changed) {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "row " + std::to_string(i) + (i < changed ? " edited" : "") + "\n";
    return s;
  };
  // Source text with its end line is 134 bytes. near.txt keeps 128 of its own 141 bytes from it,
  // about 91 %, and far.txt 110 of 162, about 68 %. Both pass the half, so a search that gave
  // src.txt only to its best match would lose far.txt.
  repo.commit_file("src.txt", text(0), "add src");
  repo.commit_file("src.txt", text(0) + "end\n", "change src");
  repo.git({"rm", "-q", "src.txt"});
  repo.write("near.txt", text(1) + "end\n");
  repo.write("far.txt", text(4) + "end\n");
  repo.commit("split src");
  for (const char* file : {"near.txt", "far.txt"}) {
    const Collected got = collect(repo.path(), file);
    const PathHistory& h = last(got);
    EXPECT_EQ(ids(h), git_ids(repo, {"--follow", "--", file})) << file;
    // The rename, then the change and the adding of src.txt.
    ASSERT_EQ(h.entries.size(), 3u) << file;
    EXPECT_EQ(h.entries[0]->change.kind, ChangeKind::Renamed) << file;
    EXPECT_EQ(h.entries[0]->change.old_path, "src.txt") << file;
    EXPECT_EQ(h.entries[1]->change.path, "src.txt") << file;
  }
}

TEST(PathHistory, WalksCommitsInsideAndOutsideTheCommitGraph) {
  zorv_testing::GitRepo f;
  for (int i = 0; i < 6; ++i) f.commit_file(i % 2 ? "a" : "b", std::to_string(i) + "\n", "c" + std::to_string(i));
  f.git({"commit-graph", "write", "--reachable", "--changed-paths"});
  // The side branch starts at c3. Its commit, the next one on main and the merge are made after
  // the graph was written and so are not in it.
  f.git({"checkout", "-q", "-b", "side", "HEAD~2"});
  f.commit_file("a", "side\n", "side");
  f.git({"checkout", "-q", "main"});
  f.commit_file("a", "main\n", "after the graph");
  // Both branches changed the same line; "ours" settles the conflict with main's text, so the
  // merge equals its first parent for this path.
  f.git({"merge", "-q", "-m", "merge", "side", "-X", "ours"});
  Collected c = collect(f.path(), "a");
  EXPECT_TRUE(last(c).bloom);
  // Six commits in the graph and three outside it.
  EXPECT_EQ(last(c).visited, 9u);
  // git's full history lists the merge too, as it differs from its second parent; a merge that
  // equals one of its parents for the path is left out, its side commits are not.
  std::vector<std::string> want = git_ids(f, {"--full-history", "--", "a"});
  // Makes sure the entry dropped next is the merge and not a commit the walk should list.
  ASSERT_EQ(want.front(), f.out({"rev-parse", "HEAD"}));
  want.erase(want.begin());
  EXPECT_EQ(ids(last(c)), want);
}

TEST(PathHistory, ARevisionWhoseCommitCannotBeReadCannotStartTheWalk) {
  zorv_testing::GitRepo f;
  for (int i = 0; i < 3; ++i) f.commit_file("a", std::to_string(i) + "\n", "c" + std::to_string(i));
  // The commit-graph still names every commit once their objects are gone.
  f.git({"commit-graph", "write", "--reachable", "--changed-paths"});
  auto history = testing::load_history(f.path());
  ASSERT_NE(history, nullptr);
  const Oid head = *Oid::from_hex(f.out({"rev-parse", "HEAD"}));
  // The damage comes after the history is loaded and HEAD resolved, since both are prepared from
  // the intact repository.
  testing_shapes::damage(f, testing_shapes::Damage::MissingObjects);
  auto repo = history->repo.local();
  FileRequest request{"a", history, head};
  Collected c = testing::record<PathHistoryState>(
      [&](auto& cell, const auto& token) { return collect_path_history(repo->get(), request, cell, token); },
      testing::Supersede::Never);
  ASSERT_FALSE(c.published.empty());
  // The outcome is read directly, as last() would dereference a list that is not there. The
  // failure arrives as a published state.
  const auto& outcome = c.published.back()->value().outcome;
  ASSERT_FALSE(outcome.has_value()) << "listed " << outcome->entries.size() << " entries";
  EXPECT_EQ(outcome.error().kind(), ContentError::Kind::Walk);
  EXPECT_NE(outcome.error().source(), nullptr);
}

TEST(PathHistory, PublishesFirstEntryAtOnceThenEvery25msAndStopsWhenSuperseded) {
  zorv_testing::TempDir dir;
  std::filesystem::path repo = testing::long_history(dir, 3000);
  Collected all = collect(repo, "f");
  ASSERT_EQ(all.outcome, JobOutcome::Done);
  // At least the early state with one entry and the final complete one.
  ASSERT_GE(all.published.size(), 2u);
  EXPECT_EQ(all.published.front()->value().outcome->entries.size(), 1u);
  EXPECT_FALSE(all.published.front()->value().outcome->complete);
  EXPECT_EQ(last(all).entries.size(), 3000u);
  EXPECT_TRUE(last(all).complete);
  // The final gap is left out, because the finished list is published without waiting. With five
  // times, the gaps ending at 1, 2 and 3 are checked.
  for (size_t i = 1; i + 1 < all.times.size(); ++i)
    EXPECT_GE(all.times[i] - all.times[i - 1], std::chrono::milliseconds(25));

  Collected cut = collect(repo, "f", "HEAD", testing::Supersede::AtFirstPublication);
  EXPECT_EQ(cut.outcome, JobOutcome::Superseded);
  // Once superseded, the walk must not publish again, not even what it had found so far.
  EXPECT_EQ(cut.published.size(), 1u);
}

// A folder of files moved at once: 1,200 files as they were, more than the similarity search's
// candidates, and 800 with a line of each changed by the move. Every file is followed through
// the move as git follows it.
TEST(PathHistory, FollowsEveryFileOfAMassMoveAsGit) {
  zorv_testing::TempDir dir;
  const std::string script = std::string(std::getenv("ZORV_SOURCE_DIR")) + "/tests/fixtures/mass-moves";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> files;
  } cases[] = {
      {"exact", {}, {"new/f1.txt", "new/f999.txt", "new/f1200.txt"}},
      {"edited", {"--files", "800", "--lines", "60", "--touch", "--commit-graph"}, {"new/f1.txt", "new/f799.txt"}},
  };
  for (const Case& c : cases) {
    const std::filesystem::path repo = dir / c.name;
    // The script takes the repository's path first, then the options of the case.
    std::vector<std::string> argv = {"python3", script, repo.string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto made = zorv_testing::run(argv);
    ASSERT_TRUE(made.ok()) << made.err;
    for (const std::string& file : c.files) {
      Collected got = collect(repo, file);
      auto git = zorv_testing::run({"git", "-C", repo.string(), "log", "--format=%H", "--follow", "--", file});
      ASSERT_TRUE(git.ok()) << git.err;
      std::vector<std::string> want;
      for (size_t at = 0; at + 40 <= git.out.size(); at += 41) want.push_back(git.out.substr(at, 40));
      // One commit would mean that following ended at the move. This keeps the comparison below
      // from passing on two lists that both stop there.
      EXPECT_GE(want.size(), 2u) << c.name << " " << file;
      EXPECT_EQ(ids(last(got)), want) << c.name << " " << file;
    }
  }
}

TEST(PathHistoryJob, EmptyRequestClearsAndAnswersOnThePool) {
  RenameFixture f;
  PathHistoryJob job = PathHistoryJob::create(RepoWorkers::start(2));
  auto history = testing::load_history(f.repo.path());
  job.request(FileRequest{"other.txt", history, *history->id_of(history->rows[0])});
  // The job publishes partial lists on the way, so the wait goes on until one is complete. An
  // empty state is tested for first, as it has no outcome to read.
  auto state = testing::wait_until(job.reader(), [](const PathHistoryState& s) { return s && s->outcome->complete; });
  ASSERT_NE(state, nullptr);
  EXPECT_EQ((*state)->path, "other.txt");
  // Written by the first commit and changed twice on main. The merge keeps main's version and adds
  // no entry.
  EXPECT_EQ((*state)->outcome->entries.size(), 3u);
  job.request(std::nullopt);
  auto poll = job.reader().wait_newer(std::chrono::seconds(30));
  ASSERT_TRUE(poll.is_value());
  // Clearing is itself published, as a state without a value, so a reader waiting for news is
  // woken.
  EXPECT_FALSE(poll.value->has_value());
}

}  // namespace
}  // namespace zorv_git::history
