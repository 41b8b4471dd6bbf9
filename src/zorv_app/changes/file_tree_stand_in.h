#pragma once

// Stand-in for the inspector's changed-file tree until that lands: paths become a flat list of
// folder and file nodes in display order, folders first, single-child folder chains joined.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorv_app::changes {

struct TreeNode {
  enum class Kind : uint8_t { Folder, File };
  Kind kind = Kind::File;
  size_t path_index = 0;  // File: the path's position in the list the tree was built from
  std::string key;        // Folder: its path, which remembers it closed
  std::string name;       // the name shown; a folder chain reads "a/b"
  uint32_t depth = 0;
  size_t subtree_end = 0;  // Folder: the index just past its subtree
  size_t files = 0;        // Folder: the files below it
  std::optional<std::string> folder_part;  // list mode: the folder of the path

  bool is_folder() const { return kind == Kind::Folder; }
};

struct FileTree {
  std::vector<TreeNode> nodes;

  static FileTree build(const std::vector<std::string>& paths);
  // One file node per path, in the given order, each with its folder part.
  static FileTree flat(const std::vector<std::string>& paths);
  // The visible nodes: those under a closed folder are skipped.
  std::vector<size_t> visible_rows(const std::set<std::string>& closed) const;
};

}  // namespace zorv_app::changes
