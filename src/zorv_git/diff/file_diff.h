#pragma once

// The diffs of single files: of a file changed by a commit (two blobs), of a file in the work
// tree against the index or of the index against HEAD, and the readers they share: blobs under
// a size limit with a binary test, tree diffs with renames and per-file line counts.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zorv_base/error.h"
#include "zorv_base/variant_error.h"
#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/diff/text/line_diff.h"
#include "zorv_git/error.h"
#include "zorv_git/oid.h"
#include "zorv_git/pack_read.h"

namespace zorv_git::diff {

using text::DiffRow;
using text::DiffRowKind;
using text::FileText;
using text::SplitRow;
using text::SplitRowKind;
using text::TextDiff;

// Files above this are not read.
constexpr uint64_t kReadLimit = 8 * 1024 * 1024;
// A zero byte within this many leading bytes makes a file binary.
constexpr size_t kBinaryProbe = 8000;

enum class SideKind : uint8_t { File = 0, Symlink = 1, Submodule = 2, Absent = 255 };

// One side of a change: a blob (file or link target), a submodule's commit, or nothing.
struct FileSide {
  SideKind kind = SideKind::Absent;
  Oid id;

  // The kind a tree entry mode gives; trees give nothing.
  static std::optional<SideKind> kind_of_mode(uint32_t mode);
  bool present() const { return kind != SideKind::Absent; }
  bool operator==(const FileSide&) const = default;
};

enum class ChangeKind : uint8_t { Added = 0, Modified = 1, Deleted = 2, Renamed = 3 };

struct ChangedFile {
  std::string path;                     // the new side's path (the deleted one for Deleted)
  std::optional<std::string> old_path;  // only for Renamed
  std::optional<std::pair<uint32_t, uint32_t>> counts;  // lines added, removed
  FileSide old;
  FileSide new_;
  ChangeKind kind = ChangeKind::Modified;
  bool operator==(const ChangedFile&) const = default;
};

// What reading one side yields: its bytes, or only its size when it is binary or too large.
struct BlobContent {
  struct Binary {
    uint64_t size = 0;
  };
  struct TooLarge {
    uint64_t size = 0;
  };
  std::variant<std::string, Binary, TooLarge> value;

  const std::string* bytes() const { return std::get_if<std::string>(&value); }
  uint64_t size() const;
};

struct FileDiffCases {
  struct Unchanged {
    bool operator==(const Unchanged&) const = default;
  };
  struct Binary {
    std::optional<uint64_t> old_size, new_size;
    bool operator==(const Binary&) const = default;
  };
  struct TooLarge {
    std::optional<uint64_t> old_size, new_size;
    bool operator==(const TooLarge&) const = default;
  };
  struct Submodule {
    std::optional<Oid> old_id, new_id;
    bool operator==(const Submodule&) const = default;
  };
  using Variant = std::variant<TextDiff, Unchanged, Binary, TooLarge, Submodule>;
};

class FileDiff : public zorv_base::VariantError<FileDiffCases> {
 public:
  using VariantError::VariantError;

  // The line diff of two texts; nothing when the request was superseded meanwhile.
  static std::optional<TextDiff> build(std::string old_text, std::string new_text,
                                       const refresh::SupersedeToken& token);
  static std::optional<TextDiff> build_cancellable(std::string old_text, std::string new_text,
                                                   const std::function<bool()>& cancelled);
};

enum class WorkingMode : uint8_t { Regular = 0, Executable = 1, Symlink = 2, Submodule = 3, Absent = 255 };

struct WorkingFileRequest {
  std::string path;
  std::optional<std::string> original_path;  // the old side's path of a rename
  bool staged = false;                       // HEAD against the index, else the index against the work tree
  bool operator==(const WorkingFileRequest&) const = default;
};

struct WorkingFileDiff {
  std::string path;
  std::optional<std::string> original_path;
  bool staged = false;
  FileDiff diff = FileDiff::Unchanged{};
  bool exact = true;  // both sides became text without replacing invalid UTF-8
  WorkingMode old_mode = WorkingMode::Absent;
  WorkingMode new_mode = WorkingMode::Absent;
};

// Binary when a zero byte is among the first 8000 bytes.
BlobContent classify_content(std::string bytes);

// Reads a blob unless its header says it is larger than `limit`. The packs are read by the
// program's own reader where they hold it (`packs`, or a reader made for the one read): a blob
// whose chain of deltas goes round, which the library would follow for ever, is Damaged. With
// `checked`, a header that claims more than `limit` is believed only when the blob holds more:
// one that holds less is Damaged (a claim is checked by inflating at most `limit` + 1 bytes).
std::expected<BlobContent, ContentError> read_blob(git_repository* repo, const Oid& id, uint64_t limit,
                                                   bool checked = true);
std::expected<BlobContent, ContentError> read_blob(git_repository* repo, PackedObjects& packs, const Oid& id,
                                                   uint64_t limit, bool checked = true);

// The changed files from `old_tree` (null: the empty tree) to `new_tree`, sorted by path bytes,
// with renames (diff::renames): files of the very same blob however many, then at 50 %
// similarity among at most 1000 candidates; no copies.
std::expected<std::vector<ChangedFile>, zorv_base::BoxedError> tree_changes(git_repository* repo,
                                                                           const git_tree* old_tree,
                                                                           const git_tree* new_tree);

// Fills the line counts where they can be had (64 MiB for the whole list, 4 MiB per blob);
// false when it stopped because `cancelled` answered true.
bool count_changed_lines(git_repository* repo, std::vector<ChangedFile>& changes,
                         const std::function<bool()>& cancelled);

// The diff of one changed file of a commit.
std::expected<FileDiff, ContentError> blob_diff(git_repository* repo, const FileSide& old_side,
                                                const FileSide& new_side, const refresh::SupersedeToken& token);

// The diff of one file of the work tree: the index against the work tree, or HEAD against
// the index when staged.
std::expected<WorkingFileDiff, ContentError> working_file_diff(git_repository* repo, const WorkingFileRequest& request,
                                                               const std::function<bool()>& cancelled);

}  // namespace zorv_git::diff
