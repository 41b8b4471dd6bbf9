#pragma once

// Following one path through trees: the entry a path names in a commit's tree and in its
// parent's, read one tree level at a time so that equal subtrees end the walk early; and the
// root tree and parents of a commit, from the commit-graph when it holds the commit.

#include <git2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/diff/file_diff.h"
#include "zorv_git/oid.h"
#include "zorv_git/pack_read.h"
#include "zorv_git/store_read.h"

namespace zorv_git::history {

struct TreeEntry {
  Oid id;
  uint32_t mode = 0;
  bool is_tree() const { return (mode & 0170000) == 0040000; }
  bool operator==(const TreeEntry&) const = default;
};

// One entry of a tree's raw bytes.
struct RawTreeItem {
  std::string_view name;
  uint32_t mode = 0;
  Oid id;
  bool folder() const { return (mode & 0170000) == 0040000; }
};

// Calls `fn` with each entry of a tree's raw bytes, "<octal mode> <name>\0<20-byte id>" one
// after another, until it returns false. False when the bytes are damaged before that.
template <class F>
bool for_each_tree_item(std::string_view tree, F&& fn) {
  while (!tree.empty()) {
    RawTreeItem item;
    size_t at = 0;
    for (; at < tree.size() && tree[at] >= '0' && tree[at] <= '7'; ++at)
      item.mode = item.mode << 3 | static_cast<uint32_t>(tree[at] - '0');
    if (at == 0 || at >= tree.size() || tree[at] != ' ') return false;
    const size_t end = tree.find('\0', at + 1);
    if (end == std::string_view::npos || tree.size() - end - 1 < 20) return false;
    item.name = tree.substr(at + 1, end - at - 1);
    item.id = Oid::from_raw(reinterpret_cast<const uint8_t*>(tree.data() + end + 1));
    tree.remove_prefix(end + 21);
    if (!fn(item)) return true;
  }
  return true;
}

// Reads the trees of a walk past the library's object cache, which would keep every tree read
// for as long as the handle lives, and keeps the last few hundred: a walk compares each
// commit's trees with its parents', and reaches a merge's other parent many commits later.
class TreeReader {
 public:
  // `kept`: how many trees it keeps; `packs`, when given, is read before the object stores.
  explicit TreeReader(git_repository* repo, size_t kept = 512, PackedObjects* packs = nullptr)
      : kept_count_(kept), store_(repo), packs_(packs) {}

  // The entry named exactly `name` in the tree `tree`; a tree that cannot be read has none.
  std::optional<TreeEntry> find(const Oid& tree, std::string_view name);
  // The tree's raw bytes; none when it cannot be read.
  std::shared_ptr<const std::string> read(const Oid& tree);

 private:
  struct Kept {
    Oid id;
    std::shared_ptr<const std::string> bytes;
  };
  size_t kept_count_;
  StoreReader store_;
  PackedObjects* packs_;
  std::vector<Kept> kept_;
  std::unordered_map<Oid, size_t, OidHash> slot_of_;
  size_t next_ = 0;  // the one replaced next
};

// What a path names in a commit's tree and in a parent's tree.
struct PathEntries {
  bool unchanged = true;
  std::optional<TreeEntry> parent;  // the parent's entry, when changed
  std::optional<TreeEntry> commit;  // the commit's entry, when changed
};

// Files only: a path that names a folder is unchanged on both sides.
PathEntries tree_entries_of_path(TreeReader& trees, const Oid& tree, const std::optional<Oid>& parent_tree,
                                 std::string_view path);

// Whether the path names different entries (files or folders) in the two trees, or one on
// one side only.
bool path_touched(TreeReader& trees, const Oid& tree, const std::optional<Oid>& parent_tree, std::string_view path);

// The entry a path names in a tree, looking through its folders.
std::optional<TreeEntry> entry_at_path(TreeReader& trees, const Oid& tree, std::string_view path);

// A commit's root tree and parent ids.
struct CommitLinks {
  Oid tree;
  std::vector<Oid> parents;
  std::optional<uint32_t> position;  // in the commit-graph
  int64_t time = 0;                  // committer time
  std::vector<uint32_t> parent_positions;  // in the commit-graph, one per parent, when read from it
};

// From the commit-graph when it holds the commit, else from the commit object; nothing when
// neither can be read.
std::optional<CommitLinks> commit_links(git_repository* repo, const commit_graph::CommitGraph* graph, const Oid& id);
// From the commit-graph record at `position`; nothing when it names parents the graph does not
// hold.
std::optional<CommitLinks> commit_links_at(const commit_graph::CommitGraph& graph, uint32_t position);
// The commit data record at a commit-graph position: the root tree id, then the parent words.
const uint8_t* graph_record(const commit_graph::CommitGraph& graph, uint32_t position);

}  // namespace zorv_git::history
