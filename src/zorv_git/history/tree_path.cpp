/*
 * Compares what one path names in two root trees by going down both together, a folder per step,
 * and stops as soon as the sides share a subtree or neither has a folder left to enter. Each step
 * goes through TreeReader::find, which scans a tree's raw bytes, either kept from before or
 * fetched from the packs or the object store. The root trees and parent ids for such a comparison
 * come from commit-graph records, with the commit object as the fallback.
 */
#include "zorv_git/history/tree_path.h"

#include <algorithm>
#include <cstdint>

#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/commit_walk.h"

namespace zorv_git::history {

namespace {

using diff::git_id;

// The file of a global position and the position inside it.
const commit_graph::GraphFile& file_at(const commit_graph::CommitGraph& graph, uint32_t position, uint32_t& local) {
  // The ends are running totals: with ends 100 and 150, position 120 passes the first and becomes
  // local 20 in the second file. The position must lie below the last end, since nothing else
  // stops the loop.
  const auto& ends = graph.file_ends();
  size_t i = 0;
  while (position >= ends[i]) ++i;
  local = position - (i == 0 ? 0 : ends[i - 1]);
  return graph.files()[i];
}

// The entry named `name` in a tree's raw bytes. A tree damaged before it has none.
std::optional<TreeEntry> entry_named(std::string_view tree, std::string_view name) {
  std::optional<TreeEntry> found;
  // A missing name costs a scan of the whole tree. Git sorts a folder as if its name ended in a
  // slash, so meeting a greater name does not prove the wanted one absent.
  for_each_tree_item(tree, [&](const RawTreeItem& item) {
    if (item.name != name) return true;
    found = TreeEntry{item.id, item.mode};
    return false;
  });
  return found;
}

// Both sides' entries for `path`, looking through trees; `files_only` treats a final tree
// entry as no entry.
PathEntries compare_path(TreeReader& trees, const Oid& tree, const std::optional<Oid>& parent_tree,
                         std::string_view path, bool files_only) {
  if (parent_tree && *parent_tree == tree) return {};
  std::optional<Oid> sides[2] = {parent_tree, tree};
  std::optional<TreeEntry> entries[2];
  while (true) {
    size_t slash = path.find('/');
    std::string_view name = path.substr(0, slash);
    bool last = slash == std::string_view::npos;
    for (int s = 0; s < 2; ++s) entries[s] = sides[s] ? trees.find(*sides[s], name) : std::nullopt;
    if (last) break;
    // A file where the path needs a folder counts as absent: if `dir` is a file in the parent,
    // `dir/x` shows as present only in the commit.
    for (int s = 0; s < 2; ++s) sides[s] = entries[s] && entries[s]->is_tree() ? std::optional(entries[s]->id) : std::nullopt;
    if (!sides[0] && !sides[1]) return {};
    if (sides[0] && sides[1] && *sides[0] == *sides[1]) return {};
    path.remove_prefix(slash + 1);
  }
  // Folders are dropped before the sides are compared, so a folder replaced by a file shows as a
  // file with no parent entry.
  if (files_only)
    for (auto& e : entries)
      if (e && e->is_tree()) e.reset();
  if (!entries[0] && !entries[1]) return {};
  // Equality covers the mode too, so a changed executable bit alone is a change.
  if (entries[0] && entries[1] && *entries[0] == *entries[1]) return {};
  return {false, entries[0], entries[1]};
}

}  // namespace

std::optional<TreeEntry> TreeReader::find(const Oid& tree, std::string_view name) {
  if (auto it = slot_of_.find(tree); it != slot_of_.end()) return entry_named(*kept_[it->second].bytes, name);
  std::shared_ptr<const std::string> bytes = read(tree);
  if (!bytes) return std::nullopt;
  return entry_named(*bytes, name);
}

std::shared_ptr<const std::string> TreeReader::read(const Oid& tree) {
  if (auto it = slot_of_.find(tree); it != slot_of_.end()) return kept_[it->second].bytes;
  std::shared_ptr<const std::string> bytes = packs_ ? packs_->read(tree, PackedObjects::Type::Tree) : nullptr;
  if (!bytes && packs_ && packs_->went_round()) return nullptr;
  if (!bytes) {
    std::optional<std::string_view> data = store_.read(tree, GIT_OBJECT_TREE);
    if (!data) return nullptr;
    // Copied because the view owns nothing, while the kept bytes must last until their slot is
    // replaced.
    bytes = std::make_shared<const std::string>(*data);
  }
  // The slots form a ring: with four, the fifth tree read replaces the first, and a hit does not
  // extend a tree's stay. A count of 0 still gets one slot, which keeps the modulo below valid.
  if (kept_.size() < std::max<size_t>(kept_count_, 1)) {
    kept_.emplace_back();
  } else {
    // The old id must go before its slot is refilled, or a lookup of it would return another
    // tree's bytes.
    slot_of_.erase(kept_[next_].id);
  }
  Kept& slot = kept_[next_];
  slot_of_[tree] = next_;
  next_ = (next_ + 1) % std::max<size_t>(kept_count_, 1);
  slot.id = tree;
  slot.bytes = bytes;
  return bytes;
}

std::optional<TreeEntry> entry_at_path(TreeReader& trees, const Oid& tree, std::string_view path) {
  Oid at = tree;
  for (;;) {
    size_t slash = path.find('/');
    auto entry = trees.find(at, path.substr(0, slash));
    // The last name may be a file or a folder; only the names before it must be folders.
    if (!entry || slash == std::string_view::npos) return entry;
    if (!entry->is_tree()) return std::nullopt;
    at = entry->id;
    path.remove_prefix(slash + 1);
  }
}

PathEntries tree_entries_of_path(TreeReader& trees, const Oid& tree, const std::optional<Oid>& parent_tree,
                                 std::string_view path) {
  return compare_path(trees, tree, parent_tree, path, true);
}

bool path_touched(TreeReader& trees, const Oid& tree, const std::optional<Oid>& parent_tree, std::string_view path) {
  return !compare_path(trees, tree, parent_tree, path, false).unchanged;
}

const uint8_t* graph_record(const commit_graph::CommitGraph& graph, uint32_t position) {
  uint32_t local;
  return file_at(graph, position, local).data_at(local);
}

std::optional<CommitLinks> commit_links_at(const commit_graph::CommitGraph& graph, uint32_t position) {
  CommitLinks links;
  if (!graph_parents(graph, position, links.parent_positions)) return std::nullopt;
  links.tree = Oid::from_raw(graph_record(graph, position));
  links.position = position;
  // Clamped first, so that a huge unsigned time cannot turn negative in the cast.
  links.time = static_cast<int64_t>(std::min<uint64_t>(graph.commit_time(position), INT64_MAX));
  links.parents.reserve(links.parent_positions.size());
  for (uint32_t p : links.parent_positions) links.parents.push_back(graph.id_at(p));
  return links;
}

std::optional<CommitLinks> commit_links(git_repository* repo, const commit_graph::CommitGraph* graph, const Oid& id) {
  if (graph) {
    if (auto position = graph->position(id)) {
      // A commit whose graph record cannot give its parents falls through to the object lookup.
      if (auto links = commit_links_at(*graph, *position)) return links;
    }
  }
  git_oid oid = git_id(id);
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &oid) != 0) return std::nullopt;
  git2::Commit commit(raw);
  // Links read from the object have no position and no parent positions, so callers must check
  // before using either.
  CommitLinks links{Oid::from_raw(git_commit_tree_id(raw)->id), {}, std::nullopt, git_commit_time(raw), {}};
  for (unsigned i = 0; i < git_commit_parentcount(raw); ++i)
    links.parents.push_back(Oid::from_raw(git_commit_parent_id(raw, i)->id));
  return links;
}

}  // namespace zorv_git::history
