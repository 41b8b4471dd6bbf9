#pragma once

// Staging, unstaging or discarding single lines of one file: when the operation starts, the
// file's diff is computed again, the lines picked on the diff that was shown are found in it,
// and a patch of exactly those changes goes to "git apply". A file that changed so that they
// cannot be found is left alone.

#include <cstdint>
#include <memory>
#include <vector>

#include "zorv_git/diff/file_diff.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/operation/staging/staging_patch.h"
#include "zorv_git/operation/staging/staging_paths.h"

namespace zorv_git::operation::staging {

// The lines picked in a shown diff: removed rows by their old line, added rows by their new
// line (both lists ascending).
struct LineSelection {
  std::vector<uint64_t> old_lines;
  std::vector<uint64_t> new_lines;
  std::shared_ptr<const diff::WorkingFileDiff> diff;
};

enum class LineAction : uint8_t { Stage = 0, Unstage, Discard };

// "Stage lines of {}", "Unstage lines of {}" or "Discard lines of {}". Discarding the whole
// of a new file moves it to the trash through `trash`.
OperationRequest line_changes(LineSelection selection, LineAction action, TrashFn trash);

// The shown hunks' picks carried over to the fresh diff, by hunk order; nothing when a picked
// hunk is no longer there.
std::optional<std::vector<HunkSelection>> map_picks(const LineSelection& selection, const TextDiff& fresh);

}  // namespace zorv_git::operation::staging
