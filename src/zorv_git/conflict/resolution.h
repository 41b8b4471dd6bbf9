#pragma once

// What resolving a conflicted file needs of its model: the user's picks of lines per hunk and
// the text they make, the check that the conflict is still the one that was shown, and the
// configured merge tool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/conflict/model.h"
#include "zorv_git/git2.h"

namespace zorv_git::conflict {

// The picks of one conflict hunk: a flag per line of each side (1 takes the line), and
// whether the picked lines of theirs come first.
struct LineChoices {
  std::vector<uint8_t> ours;
  std::vector<uint8_t> theirs;
  bool theirs_first = false;

  LineChoices() = default;
  // Nothing picked, one flag per line of each side.
  LineChoices(const ConflictHunk& hunk, bool theirs_first);
  LineChoices(std::vector<uint8_t> ours, std::vector<uint8_t> theirs, bool theirs_first)
      : ours(std::move(ours)), theirs(std::move(theirs)), theirs_first(theirs_first) {}
  bool operator==(const LineChoices&) const = default;
};

// The resolved text: the plain stretches and, per conflict hunk, its picked lines. Nothing
// when the file has no line view or the picks do not fit its hunks.
std::optional<std::string> compose_resolution(const ConflictFile& file, const std::vector<LineChoices>& choices);

// The opened repository when the path is inside the work tree, its index stages are those
// the file was shown with, and its work-tree file was not edited since.
std::expected<git2::Repository, ConflictError> check_unchanged(const std::filesystem::path& work_tree,
                                                               const ConflictFile& file);

// The configured "merge.tool".
std::expected<std::string, ConflictError> merge_tool(const std::filesystem::path& work_tree, const std::string& path);

}  // namespace zorv_git::conflict
