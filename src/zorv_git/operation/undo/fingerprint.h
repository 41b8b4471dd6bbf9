#pragma once

// A fingerprint of the index file and some work-tree files, so that an undo can tell whether
// they were touched since the operation ran.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/siphash.h"

namespace zorv_git::operation {

using zorv_git::SipHasher13;

// The hash of the repository's index file and of the listed work-tree files (relative
// paths); a file that cannot be read counts as absent. Equal contents give equal values.
uint64_t worktree_fingerprint(const std::filesystem::path& work_tree, const std::vector<std::string>& paths);

}  // namespace zorv_git::operation
