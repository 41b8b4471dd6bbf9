#pragma once

#include <filesystem>

namespace zorv_app::updates {

// Whether a file can be created in the folder that holds `path`: writes an empty probe file
// ".lorvandel-update-check-<pid>" there and removes it again. False for a path without a
// parent folder (a root).
bool can_write_beside(const std::filesystem::path& path);

}  // namespace zorv_app::updates
