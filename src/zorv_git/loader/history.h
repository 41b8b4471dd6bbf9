#pragma once

// A loaded history: the commit of every row, the ref labels, the folds of main-line mode and
// the lane layout. Immutable once published and shared by reference count; every job that
// reads commits by row takes the History it was given.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/error.h"
#include "zorv_git/main_line/fold.h"
#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/oid.h"
#include "zorv_git/repo.h"
#include "zorv_graph/lane_layout.h"

namespace zorv_git::loader {

// A loaded commit: its commit-graph position, or with bit 31 set an index into the history's
// commits outside the commit-graph.
using CommitKey = uint32_t;
inline constexpr CommitKey kOutsideGraph = 0x80000000u;

struct History {
  GitRepo repo;
  std::shared_ptr<const commit_graph::CommitGraph> commit_graph;
  std::vector<CommitKey> rows;  // row 0 at the top
  std::vector<Oid> outside_graph;
  zorv_graph::LaneLayout layout;
  std::optional<std::string> current_branch;
  std::optional<main_line::FoldTable> folds;  // main-line mode only
  HistoryFilter filter;
  std::map<uint32_t, std::vector<RowRef>> row_refs;
  std::optional<uint32_t> head_row;
  uint64_t row_count = 0;
  uint64_t graph_commits = 0;
  std::chrono::nanoseconds refs_time{0};
  std::chrono::nanoseconds walk_time{0};
  std::chrono::nanoseconds order_time{0};
  std::chrono::nanoseconds layout_time{0};
  uint64_t refs_fingerprint = 0;
  uint64_t load_number = 0;
  // The refs left out because their commits cannot be read: the rows they lead to are missing.
  std::vector<UnreadableRef> unreadable_refs;
  // The repository's commit-graph when it was found damaged: the walk read every commit from
  // the object database instead (`commit_graph` is then none). Held, so that the next load
  // knows it while its files stay the same.
  std::shared_ptr<const commit_graph::CommitGraph> damaged_graph;

  // The commit id of a key, or nothing when the key names no commit of this history.
  std::optional<Oid> id_of(CommitKey key) const;
  // The row of a commit; nothing when it has none (not loaded, folded away or filtered out).
  std::optional<uint32_t> row_of(const Oid& id) const;
  std::optional<main_line::FoldEntry> fold_at(uint32_t row) const;
  // The committer time the commit-graph records for a row's commit.
  std::optional<int64_t> commit_time(uint32_t row) const;
  std::optional<int64_t> graph_commit_time(CommitKey key) const;
};

// The value of the history job's cell.
struct HistoryState {
  std::shared_ptr<const History> history;  // the latest successful load, kept after a failure
  std::shared_ptr<const GitError> error;   // the latest load's error
  bool loading = true;
};

}  // namespace zorv_git::loader
