#pragma once

// The patch that line and hunk staging hands to "git apply": exactly the chosen changed rows
// of one file's diff, with its path quoted as git writes it, and the step that finds, in a
// freshly computed diff, the hunk matching one the user chose on screen.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/operation/staging/file_mode.h"

namespace zorv_git::operation::staging {

using diff::text::TextDiff;

// Which extended header lines the patch carries.
struct PatchHeader {
  enum class Kind : uint8_t { None = 0, NewFile, DeletedFile, ModeChange };
  Kind kind = Kind::None;
  FileMode old_mode = FileMode::Regular;  // DeletedFile, ModeChange
  FileMode new_mode = FileMode::Regular;  // NewFile, ModeChange

  static PatchHeader none() { return {}; }
  static PatchHeader new_file(FileMode mode) { return {Kind::NewFile, FileMode::Regular, mode}; }
  static PatchHeader deleted_file(FileMode mode) { return {Kind::DeletedFile, mode, FileMode::Regular}; }
  static PatchHeader mode_change(FileMode from, FileMode to) { return {Kind::ModeChange, from, to}; }
};

// The chosen rows of one hunk: a flag per row after its header (missing flags: not chosen).
struct HunkSelection {
  uint32_t hunk = 0;
  std::vector<bool> selected;
};

// Forward turns the diff's old side into the chosen state (staging); reverse is applied with
// "--reverse" to take the chosen changes out of the new side (unstaging, discarding).
enum class Direction : uint8_t { Forward, Reverse };

std::string build_patch(std::string_view path, const PatchHeader& header, const TextDiff& diff,
                        const std::vector<HunkSelection>& selections, Direction direction);

// The prefix and the path, or both in double quotes with git's escapes when the path holds a
// control byte, a double quote or a backslash.
std::string quote_patch_path(std::string_view prefix, std::string_view path);

// A hunk of the diff that was shown, and where it should now start.
struct ShownHunk {
  const TextDiff& diff;
  uint32_t hunk = 0;
  uint32_t old_start = 0;
  uint32_t new_start = 0;
};

// (distance, fresh hunk index); no hunk yet is the largest distance.
using HunkMatch = std::pair<uint64_t, size_t>;
inline constexpr HunkMatch kNoMatch{std::numeric_limits<uint64_t>::max(), std::numeric_limits<size_t>::max()};

// Folds fresh hunks [begin, end) that are not taken into `best`: a hunk with the same rows and
// line texts as the shown one, nearer to where the shown one should start, wins; on equal
// distances the lower index.
HunkMatch nearest_matching_hunk(const ShownHunk& shown, const TextDiff& fresh, const std::vector<bool>& taken,
                                size_t begin, size_t end, HunkMatch best);

}  // namespace zorv_git::operation::staging
