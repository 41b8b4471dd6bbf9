#pragma once

// The row model of a list of changed paths: as a folder tree (folders before files, both in
// path-component order, a folder that holds only one folder joined with it into one row) or
// as a flat list in the given order; which rows show when some folders are closed, and what
// the folder keys do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zorv_app::file_tree {

struct FileTreeRow {
  enum class Kind : uint8_t { Folder, File };
  Kind kind = Kind::File;
  uint64_t count_or_index = 0;  // Folder: the files below it; File: the path's position in the list
  std::string full_path;        // Folder: its path from the root, the key of the closed-folder sets
  std::optional<std::string> directory;  // File in list mode: the path up to its last "/"
  std::string label;  // a joined folder chain reads "a/b"; a path that ended with "/" keeps it
  uint32_t depth = 0;
  uint64_t end = 0;  // the index just past the row's subtree

  bool is_folder() const { return kind == Kind::Folder; }
  bool operator==(const FileTreeRow&) const = default;
};

struct FileTree {
  std::vector<FileTreeRow> rows;

  // The tree of the paths (duplicates are kept, in list order).
  static FileTree build(const std::vector<std::string>& paths);
  // The row indices that show: nothing inside a closed folder.
  std::vector<uint64_t> visible_rows(const std::set<std::string>& closed) const;
};

// One file row per path, in the given order, each with its directory.
FileTree flat_rows(const std::vector<std::string>& paths);

struct Toggle {
  bool operator==(const Toggle&) const = default;
};
struct MoveTo {
  size_t row = 0;
  bool operator==(const MoveTo&) const = default;
};
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
using FolderStep = std::variant<Toggle, MoveTo, Nothing>;

// Right (open) on a closed folder opens it, on an open one goes to its first child; left
// (close) closes an open folder, and elsewhere goes to the folder that holds the row.
FolderStep folder_step(const FileTree& tree, const std::set<std::string>& closed, size_t row, bool open);

// Opens a closed folder or closes an open one; recursive, every folder below goes the same way.
void toggle_folder(std::set<std::string>& closed, const FileTree& tree, size_t row, bool recursive);

}  // namespace zorv_app::file_tree
