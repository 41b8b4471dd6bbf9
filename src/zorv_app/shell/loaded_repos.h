#pragma once

// The upkeep of the window's kept-loaded list across runs: which saved repositories the next
// start reopens behind the shown one, and which paths the UI state keeps as `loaded_repos`.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace zorv_app::shell {

using PathTest = std::function<bool(const std::filesystem::path&)>;

// The saved paths to load behind the `kept` ones, in saved order, until the list holds
// `limit`: a path already kept, listed by no profile, or whose folder is gone is skipped.
std::vector<std::filesystem::path> repos_to_restore(const std::vector<std::filesystem::path>& saved,
                                                    const std::vector<std::filesystem::path>& kept, size_t limit,
                                                    const PathTest& listed, const PathTest& exists);

// The kept paths that some profile lists, in kept order.
std::vector<std::filesystem::path> repos_to_save(const std::vector<std::filesystem::path>& kept,
                                                 const PathTest& listed);

// Element by element, paths compared component by component.
bool same_paths(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b);

}  // namespace zorv_app::shell
