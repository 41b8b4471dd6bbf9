#pragma once

// What a history load needs of the references before it walks: the listing of branches,
// remote branches, tags and HEAD with their commits, HEAD's branch and upstream, the main
// branch tip, and a fingerprint of all of these that tells cheaply whether any moved.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/error.h"
#include "zorv_git/git2.h"
#include "zorv_git/oid.h"

namespace zorv_git::loader {

enum class RefKind : uint8_t { Head = 0, LocalBranch = 1, RemoteBranch = 2, Tag = 3 };

struct ListedRef {
  std::string name;  // short name
  RefKind kind = RefKind::Head;
  std::string full_name;  // "HEAD" for HEAD
  Oid id;                 // the commit, annotated tags peeled
  bool operator==(const ListedRef&) const = default;
};

// A branch, remote branch, tag or HEAD left out of a listing because the commit it leads to
// cannot be read: its object, or an object on its way, is missing or damaged.
struct UnreadableRef {
  std::string full_name;  // "HEAD" for HEAD
  Oid id;                 // the object it points at directly
  BoxedError cause;
};

struct HeadNames {
  std::optional<std::string> branch;    // full name HEAD refers to; none when detached
  std::optional<std::string> upstream;  // the branch's remote-tracking ref for fetching
  bool operator==(const HeadNames&) const = default;
};

enum class RefRole : uint8_t { Tip = 0, LabelOnly = 1, Hidden = 2 };

// One label on a history row.
struct RowRef {
  std::string name;
  RefKind kind = RefKind::Head;
  bool operator==(const RowRef&) const = default;
};

// The order of a row's labels: by kind (HEAD, local, remote, tags), then by the name's bytes.
void sort_row_refs(std::vector<RowRef>& refs);

// The folder of the repository's commit-graph files.
std::filesystem::path objects_info_dir(git_repository* repo);

// The short name of a full ref name: less refs/heads/, refs/remotes/ or refs/tags/; the full
// name when it has none of these.
std::string short_ref_name(std::string_view full_name);

// Every branch, remote branch and tag in ascending order of full names (remote HEADs such as
// origin/HEAD and refs that do not lead to a commit left out), then HEAD when it has a commit.
// A ref whose target the commit-graph holds is a commit without reading the object. The refs
// left out because their commit cannot be read go into `unreadable` when given; when no ref is
// listed and at least one could not be read, the listing fails with the first one's Commit
// error, since an empty history would pass for an empty repository.
std::expected<std::vector<ListedRef>, GitError> list_refs(git_repository* repo,
                                                          const commit_graph::CommitGraph* graph = nullptr,
                                                          std::vector<UnreadableRef>* unreadable = nullptr);

// What a listing was read from: the stat data of every loose ref file under refs/heads,
// refs/remotes and refs/tags and of the packed-refs file, and the listing itself (less HEAD).
// A listing given the same RefFiles again reads, through the library, only the refs whose
// files changed, and every ref when the packed-refs file changed.
struct RefFiles {
  struct Stamp {
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtime_ns = 0;
    int64_t ctime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  // A file changed this shortly before a listing is read again by the next one: a second
  // change within the file system's timestamp granularity can leave its stat data as it was.
  std::chrono::nanoseconds racy_window = std::chrono::seconds(2);

  struct File {
    std::string name;  // full name
    Stamp stamp;
    bool operator==(const File&) const = default;
  };

  bool valid = false;
  std::string common_dir;
  std::optional<Stamp> packed;
  std::vector<File> files;       // in order of full names
  std::set<std::string> reread;  // symbolic, recently changed, unreadable or not plain files
  std::vector<ListedRef> refs;   // in list_refs' order, without HEAD
  uint64_t version = 0;          // moves whenever a listing gives other refs than the one before
};

// list_refs, kept up to date in `files` from one call to the next.
std::expected<std::vector<ListedRef>, GitError> list_refs(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                          RefFiles& files,
                                                          std::vector<UnreadableRef>* unreadable = nullptr);

// One listing of a repository's refs for everyone who lists them: the history loads, the refs
// checks between them and the refs snapshot. A listing after another, by anyone, reads through
// the library only the refs whose files changed since (as list_refs with RefFiles). A caller
// says from when on the refs must have been read: a listing begun then or later, by anyone,
// serves it as it is, finished or still under way, so that a check and the load after it, or
// two jobs woken by one change, read the refs once. Kept per common folder while someone
// holds it.
class SharedRefs {
 public:
  using Clock = std::chrono::steady_clock;
  struct Listing {
    std::vector<ListedRef> refs;  // list_refs' listing, HEAD last
    std::vector<UnreadableRef> unreadable;
    uint64_t version = 0;  // the same for the same refs (HEAD aside) from one listing to the next
    Clock::time_point begun;
  };

  // The shared listing of the repository's common folder.
  static std::shared_ptr<SharedRefs> of(git_repository* repo);

  // A listing begun at `from` or later: taken from another caller when there is one, else made
  // now with `repo`.
  std::expected<std::shared_ptr<const Listing>, GitError> read(git_repository* repo,
                                                               const commit_graph::CommitGraph* graph,
                                                               Clock::time_point from = Clock::now());

  // list_refs, up to date.
  std::expected<std::vector<ListedRef>, GitError> list(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                       std::vector<UnreadableRef>* unreadable = nullptr,
                                                       Clock::time_point from = Clock::now());

  // How many listings were made here (not taken from another caller).
  uint64_t listings() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable done_;
  bool listing_ = false;        // one is under way
  Clock::time_point begun_;     // when the one under way began
  uint64_t finished_ = 0;       // counts the listings that ended, well or not
  uint64_t made_ = 0;
  std::shared_ptr<const Listing> last_;  // the last good one
  RefFiles files_;              // touched only by the caller listing
};

HeadNames head_names(git_repository* repo);

// The remote-tracking ref a branch (a full name) fetches its upstream into: its merge ref
// mapped through the first of the remote's fetch refspecs that matches ("." as the remote:
// the merge ref). Nothing without an upstream.
std::optional<std::string> upstream_of(git_repository* repo, std::string_view branch);
// The same, read from a configuration snapshot the caller took once for many branches.
std::optional<std::string> upstream_of(git_config* config_snapshot, std::string_view branch);

// The commit of the repository's main branch, from the first candidate name that is listed.
std::optional<Oid> main_branch(git_repository* repo, const std::vector<ListedRef>& listing);

// The fingerprint of a listing, HEAD's names and the main branch tip.
uint64_t fingerprint(const std::vector<ListedRef>& listing, const HeadNames& head, const std::optional<Oid>& main_tip);

// Lists the refs and fingerprints them with HEAD's names and the main branch tip. A
// commit-graph (`graph`, or else the repository's own when it has one) spares reading the
// refs' commits.
std::expected<uint64_t, GitError> refs_fingerprint(git_repository* repo,
                                                   const commit_graph::CommitGraph* graph = nullptr);
// The same through the shared listing, with a listing begun at `from` or later.
std::expected<uint64_t, GitError> refs_fingerprint(git_repository* repo, const commit_graph::CommitGraph* graph,
                                                   SharedRefs& shared,
                                                   SharedRefs::Clock::time_point from = SharedRefs::Clock::now());

}  // namespace zorv_git::loader
