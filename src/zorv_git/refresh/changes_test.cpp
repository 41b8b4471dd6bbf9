/*
 * Checks the path rules with tables of cases, most of them near misses that differ from a match in
 * one part. The pure functions and the watchers run on made-up paths, and the pending set is
 * driven just past its limits. PathFilter needs a real repository on disk, because its answers
 * come from the index and the ignore rules that libgit2 reads.
 */
#include "zorv_git/refresh/changes.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/repo.h"

namespace zorv_git::refresh {
namespace {

constexpr uint8_t R = ChangeFlags::REFS;
constexpr uint8_t I = ChangeFlags::INDEX;
constexpr uint8_t W = ChangeFlags::WORKTREE;

TEST(GitFileFlags, TellWhatAChangeInTheGitFolderMeans) {
  struct Case {
    const char* path;
    bool own;
    uint8_t flags;
  };
  // Several entries differ only in depth: "refs/heads/main" counts but "refs" does not, and "HEAD"
  // counts but "HEAD/x" does not. "index" appears with both values of `own`, since only the work
  // tree's own index sets a flag.
  const Case cases[] = {
      {"HEAD", true, R},
      {"refs/heads/main", true, R},
      {"refs", true, 0},  // the folder itself
      {"refs/heads/main.lock", true, 0},
      {"HEAD.lock", true, 0},
      {"index.lock", true, 0},
      {"refs/.lock", true, R},  // no name before ".lock": not a lock file
      {"packed-refs", false, R},
      {"reftable/tables.list", true, R},
      {"config", false, R},
      {"MERGE_HEAD", true, R},
      {"CHERRY_PICK_HEAD", true, R},
      {"BISECT_LOG", true, R},
      {"worktrees/feature/HEAD", false, R},
      {"worktrees/feature/locked", false, R},
      {"worktrees/feature/index", false, 0},
      {"index", true, I},
      {"index", false, 0},  // the main work tree's index, seen from a linked one
      {"info/exclude", true, W},
      {"info/attributes", true, 0},
      {"objects/ab/cdef", true, 0},
      {"logs/HEAD", true, 0},
      {"FETCH_HEAD", true, 0},
      {"ORIG_HEAD", true, 0},
      {"hooks/pre-commit", true, 0},
      {"HEAD/x", true, 0},
  };
  for (const Case& c : cases) {
    // The message includes `own` because the path alone does not identify a case.
    EXPECT_EQ(git_file_flags(c.path, c.own), c.flags) << c.path << " own=" << c.own;
  }
}

TEST(ClassifyPath, SortsPathsIntoGitFolderWorkTreeOrOutside) {
  using K = PathClass::Kind;
  // Both git folders are the same here, so the own-folder test answers first and "/w/.git/index"
  // gives INDEX.
  const WatchedFolders main{"/w", "/w/.git", "/w/.git"};
  // The own git folder lies inside the common one, which makes the order of tests in classify_path
  // visible. The work tree is "/l", so "/m/file" next to the common folder is outside.
  const WatchedFolders linked{"/l", "/m/.git/worktrees/l", "/m/.git"};
  // Without a work tree, a path is either in the git folder or outside.
  const WatchedFolders bare{std::nullopt, "/b", "/b"};
  struct Case {
    const WatchedFolders* folders;
    const char* path;
    PathClass expected;
  };
  // "/w/vendor/pkg/.git/HEAD" is a git-folder path with no flags, because it belongs to another
  // repository, and "/wx/file" shares only leading characters with "/w".
  const Case cases[] = {
      {&main, "/w/.git/refs/heads/main", {K::GitFolder, R, ""}},
      {&main, "/w/.git/index", {K::GitFolder, I, ""}},
      {&main, "/w/src/a.c", {K::WorkTree, 0, "src/a.c"}},
      {&main, "/w", {K::WorkTree, 0, ""}},
      {&main, "/w/.gitignore", {K::WorkTree, 0, ".gitignore"}},
      {&main, "/w/vendor/pkg/.git/HEAD", {K::GitFolder, 0, ""}},
      {&main, "/wx/file", {K::Outside, 0, ""}},
      {&linked, "/m/.git/worktrees/l/index", {K::GitFolder, I, ""}},
      {&linked, "/m/.git/worktrees/l/HEAD", {K::GitFolder, R, ""}},
      {&linked, "/m/.git/index", {K::GitFolder, 0, ""}},
      {&linked, "/m/.git/refs/heads/x", {K::GitFolder, R, ""}},
      {&linked, "/m/file", {K::Outside, 0, ""}},
      {&bare, "/b/refs/tags/v1", {K::GitFolder, R, ""}},
      {&bare, "/elsewhere", {K::Outside, 0, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_path(c.path, *c.folders), c.expected) << c.path;
  }
}

TEST(PendingChanges, CollapsesToFoldersAndThenToEverything) {
  PendingChanges in_folders;
  // The `<=` makes 8193 distinct paths, one over the limit. The last one folds the set into its
  // parents, d0 to d9, which leaves 10 entries.
  for (size_t i = 0; i <= kMaxPendingPaths; ++i) in_folders.add_path(fmt::format("d{}/f{}", i % 10, i));
  EXPECT_FALSE(in_folders.everything);
  EXPECT_EQ(in_folders.paths.size(), 10u);
  EXPECT_TRUE(in_folders.paths.contains("d3"));
  // "d3/f3" was folded away with the rest, so it is stored as a new entry beside "d3": 10 + 1 =
  // 11.
  in_folders.add_path("d3/f3");  // new files join the folders
  EXPECT_EQ(in_folders.paths.size(), 11u);

  PendingChanges top_level;
  // These names have no slash, so they share the single parent "". One folder is far below the
  // folder limit, but it stands for the whole work tree.
  for (size_t i = 0; i <= kMaxPendingPaths; ++i) top_level.add_path(fmt::format("f{}", i));
  EXPECT_TRUE(top_level.everything);
  EXPECT_TRUE(top_level.paths.empty());
  // Once everything is set, later paths are not stored.
  top_level.add_path("g");
  EXPECT_TRUE(top_level.paths.empty());

  PendingChanges many_folders;
  // Each path has a folder of its own, so folding gives 8193 folders, above the limit of 4096.
  for (size_t i = 0; i <= kMaxPendingPaths; ++i) many_folders.add_path(fmt::format("d{}/f", i));
  EXPECT_TRUE(many_folders.everything);
}

TEST(PathWatchers, GoStaleForTheirFileOrAFolderHoldingIt) {
  struct Case {
    const char* name;
    ChangeSet changes;
    bool stale;
  };
  // In the "a longer name" case both paths match the watched one as text but break off inside a
  // component. In the "nothing" case the kind None wins although the list names the file.
  const Case cases[] = {
      {"the file", {ChangeSet::Kind::Paths, {"src/app/main.rs"}}, true},
      {"its folder", {ChangeSet::Kind::Paths, {"other", "src/app"}}, true},
      {"a longer name", {ChangeSet::Kind::Paths, {"src/app/main.rs.orig", "src/ap"}}, false},
      {"everything", {ChangeSet::Kind::Everything, {}}, true},
      {"nothing", {ChangeSet::Kind::None, {"src/app/main.rs"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new watcher, because a stale mark is never cleared.
    PathWatchers watchers;
    auto watcher = watchers.watch("src/app/main.rs");
    watchers.mark_changed(c.changes);
    EXPECT_EQ(watcher->is_stale(), c.stale);
  }
  // A dropped watcher is forgotten, and the live ones still work.
  PathWatchers watchers;
  // The returned shared pointer is a temporary that dies at the end of this statement, so
  // `dropped` has expired unless the registry itself owns watchers.
  std::weak_ptr<PathWatcher> dropped = watchers.watch("a");
  auto kept = watchers.watch("b");
  EXPECT_TRUE(dropped.expired());
  watchers.mark_changed({ChangeSet::Kind::Everything, {}});
  EXPECT_TRUE(kept->is_stale());
}

TEST(PathFilter, KeepsTrackedAndUnignoredPaths) {
  zorv_testing::GitRepo repo;
  // "build/" and "vendor/" match folders only, while "*.log" matches by name whatever the type.
  repo.write(".gitignore", "*.log\nbuild/\nvendor/\n");
  repo.write("src/main.c", "1\n");
  repo.write("vendor/kept.c", "1\n");
  repo.git({"add", ".gitignore", "src/main.c"});
  // Git refuses to add an ignored path without -f. This makes a tracked file inside an ignored
  // folder.
  repo.git({"add", "-f", "vendor/kept.c"});
  repo.commit("base");
  // Written after the commit, so these three stay untracked and only the ignore rules decide about
  // them.
  repo.write("build/out/a.o", "x\n");
  repo.write("debug.log", "x\n");
  repo.write("notes.txt", "x\n");
  auto local = GitRepo::open(repo.path())->local();
  ASSERT_TRUE(local.has_value());
  PathFilter filter(local->get());
  struct Case {
    const char* path;
    bool matters;
  };
  // The two "gone" paths were never created, so lstat fails and they are judged both as a file and
  // as a folder.
  const Case cases[] = {
      {"src/main.c", true},       // tracked
      {"src", true},              // holds tracked files
      {"vendor/kept.c", true},    // tracked inside an ignored folder
      {"vendor/other.c", false},  // inside an ignored folder
      {"build/out/a.o", false},
      {"build", false},  // an ignored folder
      {"debug.log", false},
      {"gone.log", false},  // gone, ignored as a file
      {"notes.txt", true},  // untracked, not ignored
      {"gone.txt", true},   // gone, not ignored
      {"src/new.c", true},
  };
  for (const Case& c : cases) EXPECT_EQ(filter.matters(c.path), c.matters) << c.path;
  // A deleted ignored folder is still judged as one.
  std::filesystem::remove_all(repo.path() / "build");
  PathFilter after(local->get());
  // As a file, "build" is not matched by the rule "build/"; as a folder it is, and one match is
  // enough to drop a path that is gone.
  EXPECT_FALSE(after.matters("build"));

  // Without a readable index every path matters.
  zorv_testing::write_file(repo.path() / ".git" / "index", "broken");
  // Opened after the index was overwritten, so the new filter meets the broken one.
  auto again = GitRepo::open(repo.path())->local();
  PathFilter blind(again->get());
  // The first filter rejected this same path, so accepting it shows that the ignore rules are no
  // longer asked.
  EXPECT_TRUE(blind.matters("debug.log"));
  PathFilter none(nullptr);
  EXPECT_TRUE(none.matters("debug.log"));
}

}  // namespace
}  // namespace zorv_git::refresh
