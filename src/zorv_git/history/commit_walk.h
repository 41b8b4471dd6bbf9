#pragma once

// A walk over every ancestor of a commit, newest commit time first. Commits in the
// commit-graph are walked from its records (parents and times without reading any object);
// the others from their commit objects.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <queue>
#include <unordered_set>
#include <vector>

#include "zorv_base/error.h"
#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/oid.h"

namespace zorv_git::history {

class CommitWalk {
 public:
  struct Walked {
    Oid id;
    std::optional<uint32_t> position;  // in the commit-graph
  };

  CommitWalk(git_repository* repo, const commit_graph::CommitGraph* graph);

  // Starts the walk at `id`; fails when the commit cannot be read.
  std::expected<void, zorv_base::BoxedError> push(const Oid& id);
  // The next commit, nothing at the end; fails when a commit on the way cannot be read.
  std::expected<std::optional<Walked>, zorv_base::BoxedError> next();

 private:
  struct Item {
    int64_t time;
    uint64_t order;
    uint32_t position;  // kOutside for commits outside the graph
    Oid id;
    bool operator<(const Item& other) const {
      return time != other.time ? time < other.time : order > other.order;
    }
  };
  static constexpr uint32_t kOutside = 0xFFFFFFFFu;

  std::expected<void, zorv_base::BoxedError> add(const Oid& id, std::optional<uint32_t> position);

  git_repository* repo_;
  const commit_graph::CommitGraph* graph_;
  std::priority_queue<Item> queue_;
  std::vector<bool> seen_positions_;
  std::unordered_set<Oid, OidHash> seen_outside_;
  uint64_t order_ = 0;
  std::vector<uint32_t> parents_;
};

// The parent positions of the commit at a commit-graph position; false when its record names
// parents the graph does not hold.
bool graph_parents(const commit_graph::CommitGraph& graph, uint32_t position, std::vector<uint32_t>& out);

}  // namespace zorv_git::history
