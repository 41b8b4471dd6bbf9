#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zorv_git::operation {

// The operation git has stopped in.
enum class InProgressOperation : uint8_t { Merge = 0, Rebase, CherryPick, Revert, Bisect, ApplyPatches };

// Nothing when no operation is in progress or the repository cannot be opened.
std::optional<InProgressOperation> in_progress_at(const std::filesystem::path& work_tree);

}  // namespace zorv_git::operation
