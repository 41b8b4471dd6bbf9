/*
 * Checks TreeReader::find against libgit2's own lookup by name, over ten commits' root trees and
 * with fewer slots than trees, so that both fresh reads and kept bytes are compared.
 */
#include "zorv_git/history/tree_path.h"

#include <gtest/gtest.h>

#include "testing/git_repo.h"
#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"

namespace zorv_git::history {
namespace {

// The reader scans a tree's bytes itself: every name, missing or a prefix of another, finds
// the entry the library finds, in each of more trees than the reader keeps, twice over.
TEST(TreeReader, FindsWhatTheLibraryFinds) {
  zorv_testing::GitRepo repo;
  std::vector<std::string> trees;
  for (int i = 0; i < 10; ++i) {
    const std::string n = std::to_string(i);
    for (const char* name : {"a", "a.c", "a-b", "ab", "dir/x", "sub dir/y", "z"}) repo.write(name, n + "\n");
    repo.write("v" + n, "only here\n");
    if (i == 3) {
      repo.git({"update-index", "--add", "--chmod=+x", "a"});
      repo.git({"rm", "-q", "--cached", "z"});
    }
    repo.commit("c" + n);
    trees.push_back(repo.out({"rev-parse", "HEAD^{tree}"}));
  }
  const std::string blob = repo.out({"rev-parse", "HEAD:a"});

  git2::ensure_init();
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
  git2::Repository handle(raw);
  // Four slots for ten different trees visited in the same order: each tree has been replaced by
  // the time the second round reaches it, so its first name reads it again and the other names use
  // the kept bytes.
  TreeReader reader(handle.get(), 4);
  for (int round = 0; round < 2; ++round) {
    for (const std::string& hex : trees) {
      const Oid tree = *Oid::from_hex(hex.substr(0, 40));
      git_oid oid = diff::git_id(tree);
      git_tree* t = nullptr;
      ASSERT_EQ(git_tree_lookup(&t, handle.get(), &oid), 0);
      git2::Tree owned(t);
      // `dir/x` is a path and not an entry name, so it finds nothing even though `dir` exists.
      for (const char* name : {"a", "a.c", "a-b", "ab", "dir", "sub dir", "z", "v3", "v9", "", "a.", "b", "dir/x", "zz"}) {
        std::optional<TreeEntry> expected;
        // The raw mode is compared because the reader parses the mode as stored.
        if (const git_tree_entry* e = git_tree_entry_byname(t, name))
          expected = TreeEntry{Oid::from_raw(git_tree_entry_id(e)->id), static_cast<uint32_t>(git_tree_entry_filemode_raw(e))};
        EXPECT_EQ(reader.find(tree, name), expected) << hex << " " << name;
      }
    }
  }
  // A blob's id cannot be read as a tree, which must give no entry.
  EXPECT_EQ(reader.find(*Oid::from_hex(blob.substr(0, 40)), "a"), std::nullopt);
}

}  // namespace
}  // namespace zorv_git::history
