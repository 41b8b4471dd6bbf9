/*
 * Builds the flat node list of changed files, as a folder tree or a plain list, and picks the rows
 * to show. For the tree, paths first go into nested maps, which sort names and merge shared
 * folders; these are then written out depth first, folders before files. A folder's subtree_end
 * lets later code step over everything below it.
 */
#include "zorv_app/changes/file_tree_stand_in.h"

#include <map>
#include <memory>
#include <string_view>

namespace zorv_app::changes {
namespace {

struct Folder {
  std::map<std::string, std::unique_ptr<Folder>> folders;
  std::map<std::string, size_t> files;  // name to path index
};

// A path's folder part and its name; an untracked folder reported whole keeps its slash.
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  // "src/new/" splits into "src" and "new/": the last slash is left out of the search but stays in
  // the name.
  std::string_view bare = path;
  if (bare.size() > 1 && bare.ends_with('/')) bare.remove_suffix(1);
  size_t slash = bare.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

// Counts the files at every level below, not just the direct ones.
size_t count_files(const Folder& folder) {
  size_t n = folder.files.size();
  for (const auto& [name, child] : folder.folders) n += count_files(*child);
  return n;
}

void emit(const Folder& folder, const std::string& prefix, uint32_t depth, std::vector<TreeNode>& out) {
  for (const auto& [name, child] : folder.folders) {
    const Folder* at = child.get();
    std::string shown = name;
    std::string key = prefix.empty() ? name : prefix + "/" + name;
    // Folders holding nothing but one folder are joined into one row: "a/b/x" alone gives a folder
    // "a/b" at depth 0 and "x" at depth 1. A file or a second subfolder ends the chain.
    while (at->files.empty() && at->folders.size() == 1) {
      const auto& [next_name, next] = *at->folders.begin();
      shown += "/" + next_name;
      key += "/" + next_name;
      at = next.get();
    }
    // An index, not a reference, because the nested emit grows the vector and may move its nodes.
    size_t index = out.size();
    out.push_back({TreeNode::Kind::Folder, 0, key, shown, depth, 0, count_files(*at), std::nullopt});
    emit(*at, key, depth + 1, out);
    // Known once the subtree is written: one past the folder's last descendant.
    out[index].subtree_end = out.size();
  }
  for (const auto& [name, path_index] : folder.files)
    out.push_back({TreeNode::Kind::File, path_index, {}, name, depth, 0, 0, std::nullopt});
}

}  // namespace

FileTree FileTree::build(const std::vector<std::string>& paths) {
  Folder root;
  for (size_t i = 0; i < paths.size(); ++i) {
    Folder* at = &root;
    auto [folder, name] = split_path(paths[i]);
    while (!folder.empty()) {
      size_t slash = folder.find('/');
      std::string part(folder.substr(0, slash));
      // A new part starts as a null pointer in the map, hence the check that follows.
      auto& child = at->folders[part];
      if (!child) child = std::make_unique<Folder>();
      at = child.get();
      folder = slash == std::string_view::npos ? std::string_view() : folder.substr(slash + 1);
    }
    // A repeated path keeps its first index and gets one node, whereas the flat list gives every
    // entry its own.
    at->files.emplace(std::string(name), i);
  }
  FileTree tree;
  emit(root, "", 0, tree.nodes);
  return tree;
}

FileTree FileTree::flat(const std::vector<std::string>& paths) {
  FileTree tree;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto [folder, name] = split_path(paths[i]);
    TreeNode node{TreeNode::Kind::File, i, {}, std::string(name), 0, 0, 0, std::nullopt};
    if (!folder.empty()) node.folder_part = std::string(folder);
    tree.nodes.push_back(std::move(node));
  }
  return tree;
}

std::vector<size_t> FileTree::visible_rows(const std::set<std::string>& closed) const {
  std::vector<size_t> rows;
  for (size_t i = 0; i < nodes.size();) {
    rows.push_back(i);
    const TreeNode& node = nodes[i];
    // A closed folder still gets its row, but the walk jumps past its subtree, so the state of
    // folders inside it has no effect.
    i = node.is_folder() && closed.contains(node.key) ? node.subtree_end : i + 1;
  }
  return rows;
}

}  // namespace zorv_app::changes
