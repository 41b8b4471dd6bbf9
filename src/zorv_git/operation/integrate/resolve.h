#pragma once

// The operations that settle one conflicted file: open it in git's merge tool, take one side
// whole, or record a text composed line by line. Each plans its git steps when it starts,
// after checking that the conflict is still the one that was shown.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/conflict/model.h"
#include "zorv_git/conflict/resolution.h"
#include "zorv_git/operation/runner/request.h"

namespace zorv_git::operation {

enum class ConflictSide : uint8_t { Ours = 0, Theirs = 1 };

// "Open {} in the merge tool": the given tool, else the configured one.
OperationRequest open_merge_tool(std::string path, std::optional<std::string> tool);

// "Resolve {} with {}": the side's stage checked out and staged, or the path removed when that
// side deleted it.
OperationRequest resolve_with_side(conflict::ConflictFilePtr file, ConflictSide side);

// "Resolve {}": the composed text written as a blob, recorded at stage 0 and checked out.
OperationRequest mark_resolved(conflict::ConflictFilePtr file, std::vector<conflict::LineChoices> choices);

// The mode of the resolved entry: ours when it changed the mode (or theirs is gone), else
// theirs.
FileMode resolved_mode(const conflict::ConflictFile& file);

}  // namespace zorv_git::operation
