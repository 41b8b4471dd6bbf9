#pragma once

// The folder keys of a changed-file tree: opening and closing folders, and where the left and
// right keys go from a node.

#include <cstddef>
#include <set>
#include <string>
#include <variant>

#include "zorv_app/changes/file_tree_stand_in.h"

namespace zorv_app::changes::file_tree {

struct Toggle {
  bool operator==(const Toggle&) const = default;
};
struct MoveTo {
  size_t node = 0;
  bool operator==(const MoveTo&) const = default;
};
struct Nothing {
  bool operator==(const Nothing&) const = default;
};
using FolderStep = std::variant<Toggle, MoveTo, Nothing>;

// Right (open) on a closed folder opens it, on an open one goes to its first child; left
// (close) closes an open folder, and elsewhere goes to the folder that holds the node.
FolderStep folder_step(const FileTree& tree, const std::set<std::string>& closed, size_t node, bool open);

// Opens a closed folder or closes an open one; recursive, every folder below goes the same way.
void toggle_folder(std::set<std::string>& closed, const FileTree& tree, size_t node, bool recursive);

}  // namespace zorv_app::changes::file_tree
