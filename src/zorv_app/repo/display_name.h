#pragma once

// The name by which the views show a repository or worktree folder.

#include <filesystem>
#include <string>

namespace zorv_app::repo {

// The path's last folder name; for a path ending in ".git" the parent's name; a trailing
// ".git" removed. A path without such a name (empty, the root, ending in "..") is shown whole.
std::string display_name(const std::filesystem::path& path);

}  // namespace zorv_app::repo
