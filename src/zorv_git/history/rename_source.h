#pragma once

// The file that one followed path came from in the commit where it first appears, found as
// git's blame and `log --follow` find it, comparing only what can be its source: the files the
// commit deletes. A deleted file with the very same blob comes first, however many files the
// commit moves; then a deleted file of the same name in another folder, when it is the only
// one of that name and at least 75 % alike; then the most alike of all deleted files, when at
// least 50 % alike. Likeness is git's estimate: both blobs cut into spans that end at a line
// feed or after 64 bytes, and the share of the larger blob's bytes whose spans the source holds.

#include <git2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zorv_git/git2.h"
#include "zorv_git/history/tree_path.h"
#include "zorv_git/oid.h"
#include "zorv_git/pack_read.h"

namespace zorv_git::history {

// Likeness scores run from 0 to kFullScore.
constexpr uint32_t kFullScore = 60000;
// A deleted file at least this alike is a rename's source.
constexpr uint32_t kRenameScore = kFullScore / 2;
// The only deleted file of the same name is taken first when at least this alike.
constexpr uint32_t kSameNameScore = kRenameScore + (kFullScore - kRenameScore) / 2;
// How many deleted files the likeness search may compare with the one followed path: the
// search over all paths compares at most this many with this many.
constexpr uint64_t kRenameLimit = 1000;

// A blob cut into spans, each span's hash with the bytes of all spans of that hash.
struct SpanCounts {
  uint64_t size = 0;
  std::vector<std::pair<uint32_t, uint32_t>> spans;  // by hash
};
SpanCounts span_counts(std::string_view bytes);
// The bytes of `target` whose spans `source` holds as often.
uint64_t copied_bytes(const SpanCounts& source, const SpanCounts& target);

// A file of the parent's tree.
struct RenameSource {
  std::string path;
  TreeEntry entry;
  bool operator==(const RenameSource&) const = default;
};

class RenameSearch {
 public:
  // Trees are read through `trees`; blobs from `packs` when given, else through the library.
  RenameSearch(git_repository* repo, TreeReader& trees, PackedObjects* packs = nullptr);
  ~RenameSearch();
  RenameSearch(const RenameSearch&) = delete;
  RenameSearch& operator=(const RenameSearch&) = delete;

  // The file of `parent_tree` that `path` of `tree` was renamed from. Nothing when `path` is
  // not a file of `tree`, when `parent_tree` has a file at `path` too, when no deleted file is
  // alike enough, when a tree cannot be read, or once `cancelled` answers true.
  std::optional<RenameSource> source_of(const Oid& parent_tree, const Oid& tree, std::string_view path,
                                        const std::function<bool()>& cancelled = {});

 private:
  struct Deleted {
    std::string path;
    TreeEntry entry;
  };
  bool collect(const Oid& parent_tree, const std::optional<Oid>& tree, std::string& prefix);
  // 0 to kFullScore, 0 where sizes are too far apart for `minimum` or a blob cannot be read.
  uint32_t score(const TreeEntry& source, const TreeEntry& target, uint32_t minimum);
  std::optional<uint64_t> size_of(const Oid& blob);
  const SpanCounts* counts_of(const Oid& blob);
  std::shared_ptr<const std::string> blob_bytes(const Oid& blob);

  git_repository* repo_;
  TreeReader& trees_;
  PackedObjects* packs_;
  git2::Odb odb_;
  bool odb_opened_ = false;
  std::vector<Deleted> deleted_;
  // Kept from one search to the next: a walk meets the same sources at each side of a merge.
  std::unordered_map<Oid, std::unique_ptr<SpanCounts>, OidHash> counts_;
  std::unordered_map<Oid, uint64_t, OidHash> sizes_;
};

}  // namespace zorv_git::history
