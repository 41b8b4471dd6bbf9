#pragma once

#include <git2.h>

#include <cstdint>
#include <filesystem>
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

// The index of the stash whose commit is `id` in the repository at `path`; none when there is
// no such stash or the repository cannot be opened.
std::optional<uint64_t> find_stash(const std::filesystem::path& path, const Oid& id);

}  // namespace zorv_git::refs_view
