#pragma once

// What the staging operations share: path lists for git steps, the rule for paths inside the
// work tree, and moving discarded files to the desktop trash.

#include <array>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/operation/runner/request.h"
#include "zorv_git/operation/staging/selection_error.h"

namespace zorv_git::operation {

// A relative path of plain names: not empty, not absolute, not starting with ".", and
// without ".." anywhere (repeated slashes and later "." are ignored).
bool is_work_tree_path(std::string_view path);

namespace staging {

// Runs one step of the four fixed arguments and the paths; nothing runs (false) for no paths.
std::expected<bool, StepFailure> run_with_paths(StepRunner& runner, std::array<std::string_view, 4> fixed,
                                                const std::vector<std::string>& paths);

// Adds a path inside the work tree to the list, once.
std::expected<void, SelectionError> add_path(std::vector<std::string>& paths, std::string_view path);

SelectionError file_changed_error(std::string path);

// Moves work-tree files and folders (relative paths) to the trash, stopping at the first
// that cannot be moved.
using TrashFn = std::function<std::expected<void, SelectionError>(const std::filesystem::path& work_tree,
                                                                  const std::vector<std::string>& paths)>;

// The desktop trash. Each path is joined to the work tree first, so the process's current
// folder never matters.
std::expected<void, SelectionError> move_to_trash(const std::filesystem::path& work_tree,
                                                  const std::vector<std::string>& paths);

// For readers that take a cancellation check, when an operation reads a fresh diff.
inline bool never_cancelled() { return false; }

}  // namespace staging
}  // namespace zorv_git::operation
