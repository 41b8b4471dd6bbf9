#pragma once

// Main-line mode: the graph shows the first-parent lines of the branches and tags it starts
// from, and every merged-in side branch folds into the merge that brought it in. An opened
// merge shows its commits again below it, with nested side branches folded in turn.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "zorv_git/error.h"

namespace zorv_git::main_line {

inline constexpr uint32_t kMainLine = 0xFFFFFFFEu;
inline constexpr uint32_t kNoLine = 0xFFFFFFFFu;

// The walked graph, indexed by walk index. Parent runs are flat: `parent_starts[c]` is the
// first entry of c's run (kNoLine for none), bit 31 marks a run's last entry.
struct Graph {
  std::span<const uint32_t> order;   // row to walk index, top row first
  std::span<const uint32_t> row_of;  // walk index to row
  std::span<const uint32_t> parent_starts;
  std::span<const uint32_t> parents;
  std::span<const uint32_t> keys;  // each commit's CommitKey
};

struct FoldResult {
  std::vector<uint8_t> visible;
  // kMainLine, kNoLine, or the walk index of the merge the commit is folded into.
  std::vector<uint32_t> representative;
  // Commits folded into each merge, nested folds included; saturates at 0xFFFFFFFF.
  std::vector<uint32_t> folded_count;
  std::vector<uint32_t> expanded;  // opened merges, sorted walk indices

  bool is_expanded(uint32_t commit) const;
};

struct FoldEntry {
  uint32_t row = 0;
  uint32_t count = 0;
  uint8_t expanded = 0;
  bool operator==(const FoldEntry&) const = default;
};

struct FoldedCommit {
  uint32_t key = 0;  // CommitKey
  uint32_t row = 0;  // the visible merge it lies under
  bool operator==(const FoldedCommit&) const = default;
};

struct FoldTable {
  std::vector<FoldEntry> entries;  // ascending rows
  std::vector<FoldedCommit> folded;

  // The fold recorded for a row, by binary search.
  std::optional<FoldEntry> at(uint32_t row) const;
};

// Marks every commit as main line, folded into a merge, or on no line, and counts each
// merge's folded commits. `branch_tips` and `tag_tips` are walk indices in ref order;
// `expanded` the opened merges (any order). `superseded` is asked between rounds.
std::expected<FoldResult, GitError> fold_merged(const Graph& graph, std::span<const uint32_t> branch_tips,
                                                std::span<const uint32_t> tag_tips, std::vector<uint32_t> expanded,
                                                const std::function<bool()>& superseded);

// Keeps only visible commits in `order` (renumbering `row_of`, kNoLine for hidden commits)
// and records the folds by row.
FoldTable assign_rows(std::vector<uint32_t>& order, std::vector<uint32_t>& row_of, std::span<const uint32_t> keys,
                      const FoldResult& folds);

}  // namespace zorv_git::main_line
