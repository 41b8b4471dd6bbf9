#pragma once

// A conflicted file as the conflict view shows it. It is rebuilt from the path's index stages
// (base, ours, theirs) by merging them again line by line, never by reading the markers git
// wrote into the work-tree file.

#include <git2.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zorv_git/conflict/error.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/oid.h"
#include "zorv_git/operation/staging/file_mode.h"

namespace zorv_git::conflict {

using operation::FileMode;

// One index stage of a conflicted path.
struct ConflictStage {
  FileMode mode = FileMode::Regular;
  Oid id;
  bool operator==(const ConflictStage&) const = default;
};

// Stages 1 (base), 2 (ours) and 3 (theirs).
using Stages = std::array<std::optional<ConflictStage>, 3>;

// Why a file can only be resolved by taking one side whole.
enum class WholeOnlyReason : uint8_t { OursDeleted = 0, TheirsDeleted, Binary, TooLarge, NotText, SpecialFile };

// One conflicting region: its base lines, and each side's lines left once the lines both
// sides share at its start and end were moved out into plain text.
struct ConflictHunk {
  std::string base;
  std::string ours;
  std::string theirs;
  bool operator==(const ConflictHunk&) const = default;
};

// A stretch of the merged file: plain text (never empty, never two in a row) or a conflict.
using ConflictSegment = std::variant<std::string, ConflictHunk>;

struct ConflictFile {
  std::string path;  // relative to the work tree, as given
  std::variant<std::vector<ConflictSegment>, WholeOnlyReason> merge;
  std::optional<ConflictStage> base;
  std::optional<ConflictStage> ours;
  std::optional<ConflictStage> theirs;
  // What the work-tree file held when the conflict was loaded (absent: nothing was there),
  // so that a resolution never overwrites edits made since.
  std::optional<uint64_t> work_tree_stamp;

  // Nothing when the path has no stage in the index.
  static std::expected<std::optional<ConflictFile>, ConflictError> load(const std::filesystem::path& work_tree,
                                                                        const std::string& path);

  const std::vector<ConflictSegment>* segments() const { return std::get_if<std::vector<ConflictSegment>>(&merge); }
  Stages stages() const { return {base, ours, theirs}; }
};

using ConflictFilePtr = std::shared_ptr<const ConflictFile>;

// The path's stages 1 to 3 in the repository's index.
std::expected<Stages, ConflictError> index_stages(git_repository* repo, const std::string& path);

// The conflicted paths of the index, once each, in index order; empty when unreadable.
std::vector<std::string> conflicted_paths(const std::filesystem::path& work_tree);

// A fingerprint of what the work tree holds at the path (a link's target, a file's bytes);
// nothing when nothing is there.
std::optional<uint64_t> work_tree_stamp(const std::filesystem::path& work_tree, const std::string& path);

// The line edits from `old_text` to `new_text`, each line (with its line feed) a token of
// the histogram diff.
using LineEdit = diff::text::Edit;
std::vector<LineEdit> line_edits(std::string_view old_text, std::string_view new_text);

// The three-way line merge of base, ours and theirs.
std::vector<ConflictSegment> merge_lines(std::string_view base, std::string_view ours, std::string_view theirs);

}  // namespace zorv_git::conflict
