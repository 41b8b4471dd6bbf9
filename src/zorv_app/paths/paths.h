#pragma once

#include <filesystem>

namespace zorv_app::paths {

// The canonical absolute form of `path` (links, "." and ".." resolved, as realpath gives it),
// or `path` unchanged when it cannot be resolved (missing, or holding a NUL byte).
std::filesystem::path canonicalize_or_keep(const std::filesystem::path& path);

}  // namespace zorv_app::paths
