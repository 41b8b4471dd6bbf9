#include "zorv_git/diff/renames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testing/git_repo.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"
#include "zorv_git/repo.h"

namespace zorv_git::diff::renames {
namespace {

// Lines of a made-up source file: `n` lines numbered from `first`, each naming `tag`.
std::string lines(const std::string& tag, int n, int first = 0) {
  std::string s;
  for (int i = first; i < first + n; ++i) s += "int " + tag + "_" + std::to_string(i) + " = " + std::to_string(i * 7) + ";\n";
  return s;
}

// `text` with every `every`-th line replaced.
std::string edited(std::string text, int every, const std::string& with) {
  std::string out;
  int i = 0;
  for (size_t at = 0; at < text.size(); ++i) {
    size_t nl = text.find('\n', at);
    out += i % every == 0 ? with + std::to_string(i) + "\n" : text.substr(at, nl + 1 - at);
    at = nl + 1;
  }
  return out;
}

git2::Diff tree_diff(git_repository* repo, const zorv_testing::GitRepo& f, const char* from, const char* to) {
  auto tree = [&](const char* rev) {
    git_oid oid = git_id(*Oid::from_hex(f.out({"rev-parse", std::string(rev) + "^{tree}"})));
    git_tree* raw = nullptr;
    EXPECT_EQ(git_tree_lookup(&raw, repo, &oid), 0);
    return git2::Tree(raw);
  };
  git2::Tree a = tree(from), b = tree(to);
  git_diff* raw = nullptr;
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  EXPECT_EQ(git_diff_tree_to_tree(&raw, repo, a.get(), b.get(), &options), 0);
  return git2::Diff(raw);
}

// Target path to source path, as the library's own rename search pairs them.
std::map<std::string, std::string> library_renames(git_repository* repo, const zorv_testing::GitRepo& f) {
  git2::Diff diff = tree_diff(repo, f, "HEAD~", "HEAD");
  git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
  find.flags = GIT_DIFF_FIND_RENAMES;
  find.rename_threshold = kRenameThreshold;
  find.rename_limit = kCandidateLimit;
  EXPECT_EQ(git_diff_find_similar(diff.get(), &find), 0);
  std::map<std::string, std::string> out;
  for (size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (d->status == GIT_DELTA_RENAMED) out[d->new_file.path] = d->old_file.path;
  }
  return out;
}

// Exact copies of one blob, close and far edits, two targets after one source, two sources
// after one target, equal likeness, sizes far apart, a file turned into a link and a mode
// change: the pairs are the library's.
TEST(Renames, PairAsTheLibraryDoes) {
  zorv_testing::GitRepo f;
  const std::string dup = lines("dup", 12), big = lines("big", 400);
  f.write("dup/a.txt", dup);
  f.write("dup/b.txt", dup);
  f.write("close/one.c", lines("one", 40));
  f.write("contest/source.c", lines("contest", 30));
  f.write("pull/near.c", lines("near", 30));
  f.write("pull/second.c", lines("near", 24) + lines("second", 6));
  f.write("tie/source.c", lines("tie", 30));
  f.write("size/small.c", lines("big", 10));
  f.write("gone/unrelated.c", lines("gone", 20));
  f.write("link/target.txt", lines("link", 10));
  f.write("mode/run.sh", lines("run", 10));
  f.commit("before");

  f.git({"rm", "-rq", "dup", "close", "contest", "pull", "tie", "size", "gone", "link", "mode"});
  for (const char* p : {"copies/x.txt", "copies/y.txt", "copies/z.txt"}) f.write(p, dup);
  f.write("moved/one.c", edited(lines("one", 40), 10, "changed"));
  f.write("contest/a_far.c", edited(lines("contest", 30), 3, "far"));
  f.write("contest/b_near.c", edited(lines("contest", 30), 15, "near"));
  f.write("pull/a.c", edited(lines("near", 30), 12, "edit"));
  f.write("tie/x.c", edited(lines("tie", 30), 5, "x"));
  f.write("tie/y.c", edited(lines("tie", 30), 5, "y"));
  f.write("size/large.c", big);
  f.write("new/unrelated.c", lines("fresh", 20));
  f.write("link/file.txt", lines("link", 10));
  std::filesystem::create_symlink("file.txt", f.path() / "link/target.txt");
  f.write("mode/run2.sh", lines("run", 10));
  std::filesystem::permissions(f.path() / "mode/run2.sh", std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  f.commit("after");

  auto repo = GitRepo::open_local(f.path());
  ASSERT_TRUE(repo.has_value());
  const std::map<std::string, std::string> expected = library_renames(repo->get(), f);
  // The cases are there: copies beyond the sources stay new, and the nearer target wins.
  EXPECT_EQ(expected.count("copies/z.txt"), 0u);
  EXPECT_EQ(expected.at("contest/b_near.c"), "contest/source.c");
  EXPECT_EQ(expected.count("new/unrelated.c"), 0u);

  git2::Diff diff = tree_diff(repo->get(), f, "HEAD~", "HEAD");
  const Candidates files = candidates_of(diff.get());
  Matcher whole(repo->get(), files);
  auto all = whole.all();
  ASSERT_TRUE(all.has_value());
  std::map<std::string, std::string> ours;
  for (const Rename& r : *all) ours[files.targets[r.target].path] = files.sources[r.source].path;
  EXPECT_EQ(ours, expected);

}

// More moves than the similarity search's candidates: the files whose blob stayed all pair,
// and a slightly edited file still finds its source among the first candidates.
TEST(Renames, ExactMovesHaveNoLimit) {
  zorv_testing::GitRepo f;
  const int n = static_cast<int>(kCandidateLimit) + 200;
  for (int i = 1; i <= n; ++i) f.write("old/f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\nend\n");
  f.write("old/a_edited.c", lines("edited", 30));
  f.commit("files");
  f.git({"mv", "old", "new"});
  f.write("new/a_edited.c", edited(lines("edited", 30), 10, "changed"));
  f.commit("move");

  auto repo = GitRepo::open_local(f.path());
  ASSERT_TRUE(repo.has_value());
  git2::Diff diff = tree_diff(repo->get(), f, "HEAD~", "HEAD");
  const Candidates files = candidates_of(diff.get());
  ASSERT_EQ(files.targets.size(), static_cast<size_t>(n) + 1);
  auto all = Matcher(repo->get(), files).all();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), static_cast<size_t>(n) + 1);
  for (const Rename& r : *all) {
    std::string from = files.sources[r.source].path, to = files.targets[r.target].path;
    EXPECT_EQ(from.substr(4), to.substr(4));
  }

  // The commit's changes list every move as a rename.
  auto tree = [&](const char* rev) {
    git_oid oid = git_id(*Oid::from_hex(f.out({"rev-parse", std::string(rev) + "^{tree}"})));
    git_tree* raw = nullptr;
    EXPECT_EQ(git_tree_lookup(&raw, repo->get(), &oid), 0);
    return git2::Tree(raw);
  };
  git2::Tree before = tree("HEAD~"), after = tree("HEAD");
  auto changes = tree_changes(repo->get(), before.get(), after.get());
  ASSERT_TRUE(changes.has_value());
  ASSERT_EQ(changes->size(), static_cast<size_t>(n) + 1);
  for (const ChangedFile& c : *changes) EXPECT_EQ(c.kind, ChangeKind::Renamed) << c.path;
}

}  // namespace
}  // namespace zorv_git::diff::renames
