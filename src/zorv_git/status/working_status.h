#pragma once

// The working-tree status: what differs between HEAD and the index (staged), between the index
// and the work tree (unstaged), which files are untracked and which are in conflict. Only the
// first entries in path order are kept, up to a limit; the totals count every entry.

#include <git2.h>

#include <chrono>
#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zorv_git/error.h"
#include "zorv_git/git2.h"
#include "zorv_git/oid.h"
#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/status/index_file.h"
#include "zorv_git/status/library_index.h"
#include "zorv_git/status/work_tree_scan.h"

namespace zorv_git::status {

enum class StatusKind : uint8_t {
  Added = 0,
  Modified = 1,
  Deleted = 2,
  Renamed = 3,
  Copied = 4,
  TypeChanged = 5,
  Untracked = 6,
  Conflicted = 7,
};

// One change. The member order is the entry order: by path (bytes), unstaged before staged,
// then by kind, then by source path (none first).
struct StatusEntry {
  std::string path;  // repository-relative; an untracked folder reported whole ends in "/"
  bool staged = false;
  StatusKind kind = StatusKind::Modified;
  std::optional<std::string> source_path;  // of a rename or copy
  // The bytes of `path` and `source_path` as the repository has them, when they are not valid
  // UTF-8 (the texts above show them with U+FFFD); empty otherwise. Whatever acts on the file
  // names it by file_path().
  std::string raw_path = {};
  std::string raw_source_path = {};

  const std::string& file_path() const { return raw_path.empty() ? path : raw_path; }
  std::optional<std::string> file_source_path() const {
    if (!source_path) return std::nullopt;
    return raw_source_path.empty() ? *source_path : raw_source_path;
  }

  auto operator<=>(const StatusEntry&) const = default;
  bool operator==(const StatusEntry&) const = default;
};

// A large work tree is scanned in parts, each on its own thread with its own repository
// handle and index; parts are worth it from this many index entries each.
inline constexpr size_t kStatusEntriesPerPart = 20000;
inline constexpr size_t kMaxStatusParts = 4;
// Together, the copies of the index that the scan's threads load hold at most this many entries.
inline constexpr size_t kStatusPartEntries = 1000000;

// What one status read hands the next: the index file's content and the library's indexes,
// read again only when their file changed, the folders of the index for the quick pass over
// the work tree, and the staged side while HEAD's tree and the index stay the same.
class IndexLoad;

struct StatusCache {
  std::optional<IndexFile> file;  // the index file as last read directly
  LibraryIndex index;             // the library's read of it, taken when something needs it
  std::shared_ptr<IndexLoad> loading;  // that read, under way on a thread of its own
  std::vector<LibraryIndex> part_indexes;  // one for each part of the work-tree scan
  size_t max_parts = kMaxStatusParts;
  size_t entries_per_part = kStatusEntriesPerPart;
  bool quick_pass = true;  // whether the quick pass over the work tree runs first
  std::shared_ptr<const ScanPlan> scan_plan;
  ScanShare scan_share;
  struct Staged {
    Oid head_tree;  // zero when HEAD has no commit
    Oid index_checksum;
    uint64_t limit = 0;
    std::vector<StatusEntry> first;  // the first `limit` staged entries
    uint64_t count = 0;
  };
  std::optional<Staged> staged;
};

struct WorkingStatus {
  std::vector<StatusEntry> entries;  // ascending, at most the limit
  std::chrono::nanoseconds took{0};
  uint64_t staged = 0;    // staged entries of kinds Added to TypeChanged, kept or not
  uint64_t unstaged = 0;  // unstaged entries of kinds Added to TypeChanged, kept or not
  uint64_t untracked = 0;
  uint64_t conflicted = 0;
  std::shared_ptr<const GitError> error;  // of the latest read
  bool loaded = false;                    // a read has completed at least once
  bool has_work_tree = false;

  // Reads the status of `repo`, keeping the first `limit` entries; stops the library's walk
  // and fails with GitError Cancelled once `token` is superseded. `took` is zero. With a
  // cache, what the previous read of the same repository left is reused where still valid.
  static std::expected<WorkingStatus, GitError> collect(git_repository* repo, uint64_t limit,
                                                        const refresh::SupersedeToken& token,
                                                        StatusCache* cache = nullptr);
  // Opens the repository at `path` and collects; `took` is measured from the call.
  static std::expected<WorkingStatus, GitError> read(const std::filesystem::path& path, uint64_t limit);
};

}  // namespace zorv_git::status
