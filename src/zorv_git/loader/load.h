#pragma once

#include <expected>
#include <functional>

#include "zorv_git/error.h"
#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/repo.h"

namespace zorv_git::loader {

// Loads the history the filter asks for: the ref listing and roles, the walk of every commit
// reachable from the tip refs (from the commit-graph where it holds them, else from the
// object database), the row order (children before parents, newest commit time first), the
// folds of main-line mode, the ref labels and the lane layout. `superseded` is asked at
// least every 4096 steps; once it answers true the load stops with GitError Cancelled. The
// refs are those of a listing begun at `refs_from` or later (the repository's shared listing).
// A commit-graph that turns out to be damaged (its parents go round in a circle or name
// positions it does not hold) is passed over: the history is read from the commits, and holds
// the graph as `damaged_graph`; one already known to be damaged, `damaged`, is not read again.
std::expected<History, GitError> load_history(
    const GitRepo& repo, const HistoryFilter& filter, const std::function<bool()>& superseded,
    SharedRefs::Clock::time_point refs_from = SharedRefs::Clock::now(),
    const std::shared_ptr<const commit_graph::CommitGraph>& damaged = nullptr);

}  // namespace zorv_git::loader
