#pragma once

// Small path helpers of the repository layer.

#include <filesystem>

namespace zorv_git {

// The library's folder text (which ends in "/") as a path without the final separators.
std::filesystem::path without_trailing_slash(const char* path);

// The path with symbolic links and ".." resolved by the system, or unchanged when that fails.
std::filesystem::path canonical_or_same(const std::filesystem::path& path);

}  // namespace zorv_git
