#pragma once

// The refs snapshot of an open repository: HEAD, the local branches with their upstreams and
// ahead/behind counts, the remotes with their remote-tracking branches and URLs, the tags,
// the stashes, the worktrees with a dirty marker, and the submodules. Immutable once built.

#include <git2.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zorv_git/refresh/request_slot.h"
#include "zorv_git/error.h"
#include "zorv_git/oid.h"
#include "zorv_git/refs_view/head.h"
#include "zorv_git/refs_view/stashes.h"

namespace zorv_git::refs_view {

struct AheadBehind {
  uint32_t ahead = 0;
  uint32_t behind = 0;
  bool operator==(const AheadBehind&) const = default;
};

struct BranchEntry {
  std::string name;                     // after "refs/heads/"
  std::optional<std::string> upstream;  // short name of its remote-tracking branch
  std::optional<AheadBehind> ahead_behind;
  Oid tip;
  bool is_head = false;
  bool operator==(const BranchEntry&) const = default;
};

struct RemoteBranchEntry {
  std::string name;  // after "refs/remotes/<remote>/"
  Oid tip;
  bool operator==(const RemoteBranchEntry&) const = default;
};

struct RemoteEntry {
  std::string name;
  std::vector<RemoteBranchEntry> branches;  // by name
  std::optional<std::string> url;
  bool operator==(const RemoteEntry&) const = default;
};

struct TagEntry {
  std::string name;  // after "refs/tags/"
  Oid target;        // the commit it peels to
  bool operator==(const TagEntry&) const = default;
};

enum class DirtyState : uint8_t { Clean = 0, Changed = 1, Unknown = 2 };

// Equal bytes, or else equal components.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct WorktreeEntry {
  std::filesystem::path path;  // canonical where possible
  HeadState head;
  std::optional<AheadBehind> ahead_behind;  // of its branch, when that has an upstream
  bool is_main = false;
  bool is_current = false;  // the work tree the snapshot was read from
  bool locked = false;
  DirtyState dirty = DirtyState::Unknown;
  bool operator==(const WorktreeEntry& other) const;
};

struct SubmoduleEntry {
  std::string name;
  std::filesystem::path path;
  std::optional<std::string> url;
  bool operator==(const SubmoduleEntry& other) const;
};

struct OidPairHash {
  size_t operator()(const std::pair<Oid, Oid>& p) const { return OidHash{}(p.first) * 31 + OidHash{}(p.second); }
};
// (branch tip, upstream tip) to the counts computed for them.
using CountsCache = std::unordered_map<std::pair<Oid, Oid>, AheadBehind, OidPairHash>;

struct RefsJobState;

struct RefsSnapshot {
  HeadState head;
  std::vector<BranchEntry> branches;       // by name
  std::vector<RemoteEntry> remotes;        // by name
  std::vector<TagEntry> tags;              // by name
  std::vector<StashEntry> stashes;         // newest first
  std::vector<WorktreeEntry> worktrees;    // the main worktree first
  std::vector<SubmoduleEntry> submodules;  // as the library lists them

  bool operator==(const RefsSnapshot&) const = default;

  // Builds a snapshot for the refs job. `flags` (ChangeFlags bits) say what changed since the
  // job's current snapshot: REFS re-reads everything (as does the first build), INDEX
  // recomputes every worktree's dirty marker, WORKTREE the current worktree's. Fails with Open,
  // Refs or Cancelled.
  static std::expected<RefsSnapshot, GitError> build(RefsJobState& job, uint8_t flags,
                                                     const refresh::SupersedeToken& token);
  // The refs job's handler: takes the pending flags, builds, and publishes a snapshot that
  // differs from the current one, or the error beside the current one.
  static refresh::JobOutcome refresh(RefsJobState& job, const refresh::SupersedeToken& token);
  // A build that threw: published as a failed read of the refs beside the current snapshot;
  // the next build reads everything again.
  static refresh::JobOutcome refresh_failed(RefsJobState& job, const std::string& why);
};

// The number of commits reachable from `tip` and not from `excluded` (saturating at 2^32 - 1);
// none when the walk cannot be set up or fails part-way; Cancelled once superseded.
std::expected<std::optional<uint32_t>, GitError> count_only_in(git_repository* repo, const Oid& tip,
                                                               const Oid& excluded,
                                                               const refresh::SupersedeToken& token);

}  // namespace zorv_git::refs_view
