#pragma once

// Commit-graph upkeep as the history job sees it: the count of successful rewrites, read
// before a load, and the note of how many loaded commits lie outside the commit-graph. This
// form never rewrites the file; the background writer replaces it.

#include <cstdint>
#include <mutex>

#include "zorv_git/repo.h"

namespace zorv_git::commit_graph {

class CommitGraphMaintenance {
 public:
  // The number of successful rewrites so far.
  uint64_t generation() const {
    std::lock_guard guard(lock_);
    return generation_;
  }

  // After a successful load that started at `generation`: `outside` loaded commits are not
  // in the commit-graph.
  void note_load(uint64_t generation, uint64_t outside, const GitRepo& repo) {
    (void)generation;
    (void)outside;
    (void)repo;
  }

 private:
  mutable std::mutex lock_;
  uint64_t generation_ = 0;
};

}  // namespace zorv_git::commit_graph
