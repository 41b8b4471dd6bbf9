/*
 * Translates between rows, commit keys and commit ids of a loaded history. Bit 31 of a key picks
 * the source: the commit-graph when clear, the outside_graph list when set. Lookups that find
 * nothing return nullopt.
 */
#include "zorv_git/loader/history.h"

#include <algorithm>
#include <limits>

namespace zorv_git::loader {

std::optional<Oid> History::id_of(CommitKey key) const {
  if (key & kOutsideGraph) {
    // Clearing the flag leaves the list index: 0x80000002 names outside_graph[2].
    uint32_t index = key & ~kOutsideGraph;
    if (index >= outside_graph.size()) return std::nullopt;
    return outside_graph[index];
  }
  if (!commit_graph || key >= commit_graph->commit_count()) return std::nullopt;
  return commit_graph->id_at(key);
}

std::optional<uint32_t> History::row_of(const Oid& id) const {
  std::optional<CommitKey> key;
  if (commit_graph) {
    // A position of 2^31 or more would read as a key with the outside flag set, so it is not used.
    if (auto p = commit_graph->position(id); p && *p < kOutsideGraph) key = *p;
  }
  if (!key) {
    auto it = std::find(outside_graph.begin(), outside_graph.end(), id);
    size_t index = static_cast<size_t>(it - outside_graph.begin());
    if (it != outside_graph.end() && index < kOutsideGraph) key = static_cast<CommitKey>(index) | kOutsideGraph;
  }
  if (!key) return std::nullopt;
  // Rows are not sorted by key, hence a linear scan.
  auto row = std::find(rows.begin(), rows.end(), *key);
  if (row == rows.end()) return std::nullopt;
  return static_cast<uint32_t>(row - rows.begin());
}

std::optional<main_line::FoldEntry> History::fold_at(uint32_t row) const {
  if (!folds) return std::nullopt;
  return folds->at(row);
}

std::optional<int64_t> History::commit_time(uint32_t row) const {
  if (row >= rows.size()) return std::nullopt;
  return graph_commit_time(rows[row]);
}

std::optional<int64_t> History::graph_commit_time(CommitKey key) const {
  if ((key & kOutsideGraph) || !commit_graph || key >= commit_graph->commit_count()) return std::nullopt;
  uint64_t t = commit_graph->commit_time(key);
  // Capped before the cast, since a larger unsigned time would come out negative.
  return static_cast<int64_t>(std::min<uint64_t>(t, std::numeric_limits<int64_t>::max()));
}

}  // namespace zorv_git::loader
