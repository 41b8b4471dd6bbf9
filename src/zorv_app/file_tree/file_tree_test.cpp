/*
 * Checks the row model through small path lists whose rows can be counted by hand. The layout
 * cases compare a text picture of the whole tree, while separate tests look at the fields that
 * picture leaves out, such as `end` and `full_path`. The visibility and key tests then address
 * rows by index, so their expectations depend on the sorted order noted beside each tree.
 */
#include "zorv_app/file_tree/file_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorv_app::file_tree {
namespace {

// Each row as "<indent><label> [count or index]", folders marked with ">".
std::vector<std::string> shown(const FileTree& tree) {
  // A file `y.txt` at depth 2 with list position 2 reads as four spaces, then `y.txt 2`.
  std::vector<std::string> out;
  for (const FileTreeRow& r : tree.rows)
    out.push_back(std::string(r.depth * 2, ' ') + (r.is_folder() ? "> " : "") + r.label + " " +
                  std::to_string(r.count_or_index));
  return out;
}

TEST(FileTreeBuild, Layouts) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::vector<std::string> rows;
  } cases[] = {
      {"folders before files, each in component order",
       {"b.txt", "a/x.txt", "a/b/y.txt"},
       {"> a 2", "  > b 1", "    y.txt 2", "  x.txt 1", "b.txt 0"}},
      {"a folder chain is one row", {"src/app/ui/a.rs", "src/app/ui/b.rs"}, {"> src/app/ui 2", "  a.rs 0", "  b.rs 1"}},
      {"a file beside the chain breaks it",
       {"src/app/ui/a.rs", "src/app/ui/b.rs", "src/c.rs"},
       {"> src 3", "  > app/ui 2", "    a.rs 0", "    b.rs 1", "  c.rs 2"}},
      {"a changed path ending with / is a file row", {"vendor/lib/", "vendor/x"}, {"> vendor 2", "  lib/ 0", "  x 1"}},
      {"duplicates are kept in list order", {"d/f", "e", "d/f"}, {"> d 2", "  f 0", "  f 2", "e 1"}},
      {"a/b sorts before a-b: components compare first", {"a-b", "a/b"}, {"> a 1", "  b 1", "a-b 0"}},
      {"a file named like a folder", {"a/x", "a"}, {"> a 1", "  x 0", "a 1"}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(FileTree::build(c.paths)), c.rows) << c.name;
}

TEST(FileTreeBuild, FolderPathsAndEnds) {
  FileTree tree = FileTree::build({"src/app/ui/a.rs", "src/app/ui/b.rs", "src/c.rs", "z"});
  // 0 src, 1 app/ui, 2 a.rs, 3 b.rs, 4 c.rs, 5 z
  ASSERT_EQ(tree.rows.size(), 6u);
  EXPECT_EQ(tree.rows[0].full_path, "src");
  EXPECT_EQ(tree.rows[1].full_path, "src/app/ui");
  // The subtree of `src` is rows 0 to 4, so it ends at 5; the joined app/ui row inside it covers 1
  // to 3 and ends at 4.
  EXPECT_EQ(tree.rows[0].end, 5u);
  EXPECT_EQ(tree.rows[1].end, 4u);
  EXPECT_EQ(tree.rows[5].end, 6u);
  EXPECT_FALSE(tree.rows[2].directory) << "tree rows name no directory";
}

TEST(FileTreeFlat, KeepsTheOrderAndSplitsDirectories) {
  FileTree flat = flat_rows({"z/y/x.rs", "a.txt", "tmp/"});
  ASSERT_EQ(flat.rows.size(), 3u);
  EXPECT_EQ(flat.rows[0].label, "x.rs");
  EXPECT_EQ(flat.rows[0].directory, "z/y");
  EXPECT_EQ(flat.rows[1].label, "a.txt");
  EXPECT_FALSE(flat.rows[1].directory);
  EXPECT_EQ(flat.rows[2].label, "tmp/");
  // The final slash is taken off before the directory is split away, so `tmp/` has none.
  EXPECT_FALSE(flat.rows[2].directory);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(flat.rows[i].count_or_index, i);
    EXPECT_EQ(flat.rows[i].end, i + 1);
    EXPECT_EQ(flat.rows[i].depth, 0u);
  }
}

TEST(FileTreeVisible, ClosedFoldersHideTheirSubtree) {
  FileTree tree = FileTree::build({"a/b/y", "a/x", "c/z", "top"});
  // 0 a, 1 b, 2 y, 3 x, 4 c, 5 z, 6 top
  EXPECT_EQ(tree.visible_rows({}), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tree.visible_rows({"a"}), (std::vector<uint64_t>{0, 4, 5, 6}));
  // From row 1 the walk jumps to its end, 3, and from row 4 to 6, which leaves out rows 2 and 5.
  EXPECT_EQ(tree.visible_rows({"a/b", "c"}), (std::vector<uint64_t>{0, 1, 3, 4, 6}));
  EXPECT_EQ(tree.visible_rows({"top", "elsewhere"}), (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}))
      << "only folders close";
}

TEST(FileTreeKeys, FolderSteps) {
  FileTree tree = FileTree::build({"a/b/x", "a/c/y", "a/z", "top", "e/"});
  // 0 a, 1 b, 2 x, 3 c, 4 y, 5 z, 6 e/, 7 top
  ASSERT_EQ(tree.rows[6].label, "e/");
  // Row 3 is the closed folder: right toggles it, while left goes to its parent, row 0.
  const std::set<std::string> closed{"a/c"};
  struct Case {
    size_t row;
    bool open;
    FolderStep step;
  } cases[] = {
      {0, true, MoveTo{1}},   {0, false, Toggle{}},    {3, true, Toggle{}},    {3, false, MoveTo{0}},
      {2, false, MoveTo{1}},  {2, true, Nothing{}},    {7, false, Nothing{}},  {6, true, Nothing{}},
      {99, true, Nothing{}},  {99, false, Nothing{}},
  };
  for (const Case& c : cases) EXPECT_EQ(folder_step(tree, closed, c.row, c.open), c.step) << c.row << " " << c.open;

  FileTree root_closed = FileTree::build({"a/x", "b"});
  EXPECT_EQ(folder_step(root_closed, {"a"}, 0, false), FolderStep(Nothing{})) << "left at the root does nothing";
  EXPECT_EQ(folder_step(root_closed, {}, 2, false), FolderStep(Nothing{}));

  FileTree empty_open = FileTree::build({"a/x"});
  // Each folder that build makes has a row below it, so the empty one is made by hand: with `end`
  // at 1, row 0 has no next row inside it.
  empty_open.rows.pop_back();
  empty_open.rows[0].end = 1;
  EXPECT_EQ(folder_step(empty_open, {}, 0, true), FolderStep(Nothing{})) << "an empty folder has no first child";
}

TEST(FileTreeKeys, Toggles) {
  FileTree tree = FileTree::build({"a/b/x", "a/c/y", "a/z", "top"});
  std::set<std::string> closed;
  // Rows 0, 1 and 3 are the folders; the files between them are passed over and add no key.
  toggle_folder(closed, tree, 0, true);
  EXPECT_EQ(closed, (std::set<std::string>{"a", "a/b", "a/c"})) << "a recursive close closes every folder below";
  toggle_folder(closed, tree, 0, false);
  EXPECT_EQ(closed, (std::set<std::string>{"a/b", "a/c"})) << "a plain open opens only that folder";
  toggle_folder(closed, tree, 1, false);
  EXPECT_EQ(closed, (std::set<std::string>{"a/c"}));
  // The set is now `a` and `a/c`, with `a/b` already open. Row 0 is closed, so the call opens all
  // three, and erasing the absent `a/b` changes nothing.
  closed.insert("a");
  toggle_folder(closed, tree, 0, true);
  EXPECT_TRUE(closed.empty()) << "a recursive open of a closed folder opens everything below";
  // Row 6 is the file `top` and row 42 is out of range; both calls return before touching the set.
  toggle_folder(closed, tree, 6, false);
  toggle_folder(closed, tree, 42, true);
  EXPECT_TRUE(closed.empty()) << "a file or a row past the model is no folder";
}

}  // namespace
}  // namespace zorv_app::file_tree
