/*
 * Works out key moves and folder toggles from the tree's flat node list and the set of closed
 * folder keys. The list has each folder directly before its subtree, and both functions rely on
 * that order.
 */
#include "zorv_app/changes/file_tree.h"

namespace zorv_app::changes::file_tree {
namespace {

// Walks back to the nearest node of smaller depth: with depths 0, 1, 2, 1 the last node leads to
// the first. A top-level node has no holder and gives Nothing.
FolderStep holder(const FileTree& tree, size_t node) {
  const uint32_t depth = tree.nodes[node].depth;
  for (size_t i = node; i-- > 0;)
    if (tree.nodes[i].depth < depth) return MoveTo{i};
  return Nothing{};
}

}  // namespace

FolderStep folder_step(const FileTree& tree, const std::set<std::string>& closed, size_t node, bool open) {
  if (node >= tree.nodes.size()) return Nothing{};
  const TreeNode& n = tree.nodes[node];
  if (!n.is_folder()) return open ? FolderStep(Nothing{}) : holder(tree, node);
  if (closed.contains(n.key)) return open ? FolderStep(Toggle{}) : holder(tree, node);
  if (!open) return Toggle{};
  return node + 1 < n.subtree_end ? FolderStep(MoveTo{node + 1}) : FolderStep(Nothing{});
}

void toggle_folder(std::set<std::string>& closed, const FileTree& tree, size_t node, bool recursive) {
  if (node >= tree.nodes.size() || !tree.nodes[node].is_folder()) return;
  const TreeNode& n = tree.nodes[node];
  // Read once before the loop, which changes this folder's own key first; the folders below follow
  // its state, whatever theirs was.
  const bool opening = closed.contains(n.key);
  const size_t end = recursive ? n.subtree_end : node + 1;
  for (size_t i = node; i < end; ++i) {
    if (!tree.nodes[i].is_folder()) continue;
    if (opening)
      closed.erase(tree.nodes[i].key);
    else
      closed.insert(tree.nodes[i].key);
  }
}

}  // namespace zorv_app::changes::file_tree
