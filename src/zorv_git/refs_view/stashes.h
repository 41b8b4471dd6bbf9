#pragma once

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/oid.h"

namespace zorv_git::refs_view {

// One entry of the stash list.
struct StashEntry {
  std::string message;
  uint64_t index = 0;       // 0 is the newest: git's "stash@{N}"
  Oid id;                   // the stash commit
  std::optional<Oid> base;  // the commit the stash was made on

  bool operator==(const StashEntry&) const = default;
};

// The stash list from the reflog of "refs/stash", newest first; empty without one.
std::vector<StashEntry> read_stashes(git_repository* repo);

}  // namespace zorv_git::refs_view
