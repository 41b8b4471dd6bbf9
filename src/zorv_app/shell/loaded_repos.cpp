/*
 * Filters saved and kept path lists through tests supplied by the caller, preserving the input
 * order and treating paths as equal when same_path does.
 */
#include "zorv_app/shell/loaded_repos.h"

#include <algorithm>

#include "zorv_app/shell/kept_repos.h"

namespace zorv_app::shell {

std::vector<std::filesystem::path> repos_to_restore(const std::vector<std::filesystem::path>& saved,
                                                    const std::vector<std::filesystem::path>& kept, size_t limit,
                                                    const PathTest& listed, const PathTest& exists) {
  // Starts as the kept paths and grows with each accepted one, so it enforces the limit and also
  // catches duplicates within saved. With limit 5 and one kept path, four can be added.
  std::vector<std::filesystem::path> taken = kept;
  std::vector<std::filesystem::path> out;
  for (const auto& path : saved) {
    if (taken.size() >= limit) break;
    bool held = std::any_of(taken.begin(), taken.end(), [&](const auto& k) { return same_path(k, path); });
    // exists comes last, so it is asked only about listed paths not yet held.
    if (held || !listed(path) || !exists(path)) continue;
    taken.push_back(path);
    out.push_back(path);
  }
  return out;
}

std::vector<std::filesystem::path> repos_to_save(const std::vector<std::filesystem::path>& kept,
                                                 const PathTest& listed) {
  std::vector<std::filesystem::path> out;
  for (const auto& path : kept) {
    if (listed(path)) out.push_back(path);
  }
  return out;
}

bool same_paths(const std::vector<std::filesystem::path>& a, const std::vector<std::filesystem::path>& b) {
  // The size check must come first, because std::equal is given no end for b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
           return same_path(x, y);
         });
}

}  // namespace zorv_app::shell
