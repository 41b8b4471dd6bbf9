/*
 * Builds the snapshot of a repository's refs, remotes, stashes, worktrees and submodules, and
 * decides whether it is worth publishing. A refresh takes the flags gathered by requests and hands
 * them to the build, which reads the refs and configuration again or starts from a copy of the
 * last snapshot, then brings the dirty markers up to date. The job state carries the open
 * repository, the shared listing, the cached counts and the basis of the last build from run to
 * run. A cancelled build gives its flags back, and an error is published beside the last good
 * snapshot.
 */
#include "zorv_git/refs_view/snapshot.h"

#include <algorithm>
#include <limits>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <sys/stat.h>

#include "zorv_base/utf8.h"
#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/commit_graph/commit_graph.h"
#include "zorv_git/commit_graph/shared.h"
#include "zorv_git/fs_path.h"
#include "zorv_git/git2.h"
#include "zorv_git/loader/refs.h"
#include "zorv_git/object_database.h"
#include "zorv_git/refs_view/refs_job.h"
#include "zorv_git/status/library_index.h"

namespace zorv_git::refs_view {

using refresh::ChangeFlags;

// Tries the plain text first, which is cheap and settles the usual case; the comparison by
// elements also takes a//b and a/b for equal. Neither looks at the disk, so symbolic links must be
// resolved beforehand.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return a.native() == b.native() || a == b;
}

// Written out because paths go through same_path. A field added to the type has to be added here
// too: a refresh compares snapshots to decide whether to publish, and a change in a field left out
// would go unseen.
bool WorktreeEntry::operator==(const WorktreeEntry& other) const {
  return same_path(path, other.path) && head == other.head && ahead_behind == other.ahead_behind &&
         is_main == other.is_main && is_current == other.is_current && locked == other.locked && dirty == other.dirty;
}

bool SubmoduleEntry::operator==(const SubmoduleEntry& other) const {
  return name == other.name && same_path(path, other.path) && url == other.url;
}

namespace {

}  // namespace

// With this, whole lists of entries can be compared to tell whether the configuration changed
// since the last build; order and repeated keys count as well.
bool ConfigEntry::operator==(const ConfigEntry&) const = default;

namespace {

// Every entry of the configuration, in the library's order. Read without its regular
// expression matching, which leaks.
std::vector<ConfigEntry> config_entries(git_config* config) {
  std::vector<ConfigEntry> out;
  git_config_iterator* raw = nullptr;
  // A configuration that cannot be walked reads as empty, and a failure on the way ends the list
  // like its normal end.
  if (git_config_iterator_new(&raw, config) != 0) return out;
  std::unique_ptr<git_config_iterator, decltype(&git_config_iterator_free)> iter(raw, git_config_iterator_free);
  git_config_entry* entry = nullptr;
  while (git_config_next(&entry, iter.get()) == 0) {
    // The entry belongs to the iterator, so its strings are copied before the next step. A key
    // written without a value has a null one and is kept as empty text.
    out.push_back({entry->name ? entry->name : "", entry->value ? entry->value : ""});
  }
  return out;
}

// The subsection of "<section>.<subsection>.<key>" when the section is `section`.
std::optional<std::string_view> subsection(std::string_view name, std::string_view section) {
  // The dot must follow directly, so that "remotes.x.url" does not count as section "remote".
  if (!name.starts_with(section) || name.size() <= section.size() || name[section.size()] != '.') return std::nullopt;
  name.remove_prefix(section.size() + 1);
  // Searches from the end because a subsection may contain dots itself: "branch.v1.2.merge" gives
  // "v1.2". A name with no second dot, such as "remote.pushdefault", has no subsection. The result
  // is a view into the given name, which has to outlive it.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(0, dot);
}

// A remote's URL as the library gives it: the configured value with the longest matching
// url.<base>.insteadOf prefix replaced by its base.
std::optional<std::string> remote_url(const std::vector<ConfigEntry>& config, std::string_view remote) {
  std::optional<std::string> url;
  const std::string key = "remote." + std::string(remote) + ".url";
  for (const ConfigEntry& e : config) {
    if (e.name == key) url = e.value;  // the last value wins
  }
  if (!url) return std::nullopt;
  std::string_view best_base;
  size_t best_len = 0;
  for (const ConfigEntry& e : config) {
    auto base = subsection(e.name, "url");
    // The library gives the section and the last part of a key in lower case, hence the spelling
    // here.
    if (!base || !e.name.ends_with(".insteadof")) continue;
    // Being strictly longer keeps the first of two equally long prefixes and rules out an empty
    // one. With the values "ab:" and "ab:x/" and the URL "ab:x/r", the second wins with 5
    // characters, and its base followed by "r" is the result.
    if (e.value.size() > best_len && url->starts_with(e.value)) {
      best_len = e.value.size();
      best_base = *base;
    }
  }
  if (best_len > 0) *url = std::string(best_base) + url->substr(best_len);
  // Converted last, so that the prefixes are matched against the bytes as configured.
  return zorv_base::lossy_utf8(*url);
}

std::vector<RemoteEntry> read_remotes(const std::vector<ConfigEntry>& entries, std::vector<RemoteBranchEntry> tracking) {
  std::vector<RemoteEntry> remotes;
  // A remote usually has several keys, such as url and fetch; the set gives each name once and in
  // order.
  std::set<std::string> names;
  for (const ConfigEntry& e : entries) {
    if (auto name = subsection(e.name, "remote")) names.emplace(*name);
  }
  for (const std::string& name : names) {
    remotes.push_back({zorv_base::lossy_utf8(name), {}, remote_url(entries, name)});
  }
  auto by_name = [](const RemoteBranchEntry& a, const RemoteBranchEntry& b) { return a.name < b.name; };
  // Branches are handed to their remotes in this order, so sorting them once here leaves each
  // remote's own list sorted.
  if (!std::is_sorted(tracking.begin(), tracking.end(), by_name)) std::sort(tracking.begin(), tracking.end(), by_name);
  // Fixed before the loop, which appends entries for remotes that are not configured; those must
  // not compete for the longest match.
  const size_t configured = remotes.size();
  for (RemoteBranchEntry& branch : tracking) {
    // The longest configured remote whose name and "/" begin the branch's name.
    std::optional<size_t> owner;
    for (size_t i = 0; i < configured; ++i) {
      const std::string& r = remotes[i].name;
      // The length test comes first because it makes reading the character after the prefix valid.
      // For "a/b/c" both "a" and "a/b" match, and the longer one takes the branch as "c".
      if (branch.name.size() > r.size() && branch.name.starts_with(r) && branch.name[r.size()] == '/' &&
          (!owner || r.size() > remotes[*owner].name.size())) {
        owner = i;
      }
    }
    std::string remote;
    if (owner) {
      remote = remotes[*owner].name;
    } else {
      const size_t slash = branch.name.find('/');
      // Without a configured owner or a slash there is nothing to name a remote by, and the branch
      // is left out.
      if (slash == std::string::npos) continue;
      remote = branch.name.substr(0, slash);
    }
    // Searches the added entries too, so a second branch of an unconfigured remote joins the entry
    // made for the first.
    auto it = std::find_if(remotes.begin(), remotes.end(), [&](const RemoteEntry& e) { return e.name == remote; });
    if (it == remotes.end()) it = remotes.insert(remotes.end(), RemoteEntry{remote, {}, std::nullopt});
    // The extra one skips the slash between the remote's name and the branch's.
    it->branches.push_back({branch.name.substr(remote.size() + 1), branch.tip});
  }
  // Has to wait until the branches are handed out: the owner is an index into this vector, and
  // unconfigured remotes were added at its end.
  std::sort(remotes.begin(), remotes.end(), [](const RemoteEntry& a, const RemoteEntry& b) { return a.name < b.name; });
  return remotes;
}

// Fills in what can be told from the opened worktree; whether it is the main one or locked is set
// by the caller, and its dirty marker later by the build.
WorktreeEntry worktree_entry(git_repository* repo, const std::filesystem::path& reported,
                             const std::filesystem::path& current, const std::vector<BranchEntry>& branches) {
  WorktreeEntry entry;
  entry.path = canonical_or_same(reported);
  entry.head = read_head(repo);
  // The counts are taken from the branch list already made, so no history is walked again here. A
  // head that is on no branch has none.
  if (entry.head.is_branch()) {
    for (const BranchEntry& b : branches) {
      if (b.name == entry.head.name) entry.ahead_behind = b.ahead_behind;
    }
  }
  // The current path is empty when the repository was opened without a work tree; then no entry is
  // the current one.
  entry.is_current = !current.empty() && same_path(entry.path, current);
  return entry;
}

// Puts the main work tree first, then the linked ones in the library's order. Must run after the
// branches are complete, since their counts are copied into the entries.
std::vector<WorktreeEntry> read_worktrees(git_repository* repo, const std::vector<BranchEntry>& branches) {
  std::vector<WorktreeEntry> out;
  std::filesystem::path current;
  if (const char* workdir = git_repository_workdir(repo)) current = canonical_or_same(without_trailing_slash(workdir));

  git_repository* raw_main = nullptr;
  // From a linked worktree the common directory is still the main repository's, so the main entry
  // is found wherever the job was opened. Searching is off so that no repository further up is
  // taken instead.
  if (git_repository_open_ext(&raw_main, git_repository_commondir(repo), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) == 0) {
    git2::Repository main(raw_main);
    // Null for a bare repository, which then gets no main entry though its linked worktrees are
    // still listed.
    if (const char* workdir = git_repository_workdir(main.get())) {
      out.push_back(worktree_entry(main.get(), without_trailing_slash(workdir), current, branches));
      out.back().is_main = true;
    }
  }

  git_strarray names{};
  if (git_worktree_list(&names, repo) != 0) return out;
  for (size_t i = 0; i < names.count; ++i) {
    git_worktree* raw_wt = nullptr;
    // A worktree that cannot be looked up or opened, for instance because its directory is gone,
    // is passed over without failing the rest.
    if (git_worktree_lookup(&raw_wt, repo, names.strings[i]) != 0) continue;
    git2::Worktree worktree(raw_wt);
    // The library returns a negative number on failure, which counts as not locked.
    const bool locked = git_worktree_is_locked(nullptr, worktree.get()) > 0;
    git_repository* raw_linked = nullptr;
    if (git_repository_open_from_worktree(&raw_linked, worktree.get()) != 0) continue;
    git2::Repository linked(raw_linked);
    out.push_back(
        worktree_entry(linked.get(), without_trailing_slash(git_worktree_path(worktree.get())), current, branches));
    out.back().locked = locked;
  }
  git_strarray_dispose(&names);
  return out;
}

std::vector<SubmoduleEntry> read_submodules(git_repository* repo) {
  std::vector<SubmoduleEntry> out;
  const char* workdir = git_repository_workdir(repo);
  std::error_code ec;
  // Without a work tree or a .gitmodules file the library is not asked at all. The error code
  // keeps the existence check from throwing.
  if (workdir == nullptr || !std::filesystem::exists(std::filesystem::path(workdir) / ".gitmodules", ec)) return out;
  // The callback has to be a plain function for the C library, so it captures nothing and reaches
  // the vector through the payload. Returning 0 continues the walk. The walk's own result is not
  // looked at: if it stops early, the submodules found so far are given.
  git_submodule_foreach(
      repo,
      [](git_submodule* sm, const char* name, void* payload) {
        const char* path = git_submodule_path(sm);
        if (path == nullptr) return 0;
        const char* url = git_submodule_url(sm);
        // Name, path and URL are owned by the submodule handle and are copied here; a submodule
        // without a URL keeps an empty optional.
        static_cast<std::vector<SubmoduleEntry>*>(payload)->push_back(
            {zorv_base::lossy_utf8(name ? name : ""), path,
             url ? std::optional<std::string>(zorv_base::lossy_utf8(url)) : std::nullopt});
        return 0;
      },
      &out);
  return out;
}

// Whether the work tree at `path` has changes, stopping at the first one found.
DirtyState dirty_state(const std::filesystem::path& path) {
  git_repository* raw = nullptr;
  if (git_repository_open_ext(&raw, path.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) != 0) {
    return DirtyState::Unknown;
  }
  git2::Repository repo(raw);
  guard_object_database(repo.get());
  bool found = false;
  // The library calls this before it adds a difference, and a negative return aborts the diff. The
  // diff then reports failure although it did its work, which is why the flag is looked at before
  // the return code further down.
  auto stop_at_first = [](const git_diff*, const git_diff_delta*, const char*, void* payload) {
    *static_cast<bool*>(payload) = true;
    return -1;
  };
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.notify_cb = stop_at_first;
  options.payload = &found;

  // The library would block for ever reading a FIFO in the index's place, and the snapshot with it.
  struct stat index_file {};
  const std::filesystem::path index_path = std::filesystem::path(git_repository_path(repo.get())) / "index";
  // A missing index passes this check, since stat fails. The test must come before the index is
  // read.
  if (::stat(index_path.c_str(), &index_file) == 0 && !S_ISREG(index_file.st_mode)) return DirtyState::Unknown;
  status::LibraryIndex read;
  if (status::read_library_index(repo.get(), read, false) != 0) return DirtyState::Unknown;
  // Both comparisons below use this one index, so they judge the same state of it.
  git2::Index index = std::move(read.index);
  git_diff* diff = nullptr;
  git_object* head_tree = nullptr;
  int rc = git_revparse_single(&head_tree, repo.get(), "HEAD^{tree}");
  git2::Object keep_tree(head_tree);
  if (rc == 0) {
    // Staged changes come first, because they need no look at the files of the work tree.
    rc = git_diff_tree_to_index(&diff, repo.get(), reinterpret_cast<git_tree*>(head_tree), index.get(), &options);
  } else if (rc == GIT_ENOTFOUND || rc == GIT_EUNBORNBRANCH) {
    // Before the first commit there is no tree; a null one counts as empty, so anything in the
    // index is a change.
    rc = git_diff_tree_to_index(&diff, repo.get(), nullptr, index.get(), &options);
  }
  git_diff_free(diff);
  // Found goes before the error test: stopping at the first change also makes the return code
  // nonzero.
  if (found) return DirtyState::Changed;
  if (rc != 0) return DirtyState::Unknown;

  // Set only now, because untracked files matter to the comparison with the work tree and not to
  // the one above.
  options.flags = GIT_DIFF_INCLUDE_UNTRACKED;
  int show_untracked = 1;
  git_config* raw_config = nullptr;
  if (git_repository_config_snapshot(&raw_config, repo.get()) == 0) {
    git2::Config config(raw_config);
    const char* value = nullptr;
    // Just the value "no" hides untracked files. Any other value, a missing key or an unreadable
    // configuration leaves them counted as changes.
    if (git_config_get_string(&value, config.get(), "status.showUntrackedFiles") == 0 && value &&
        std::string_view(value) == "no") {
      show_untracked = 0;
    }
  }
  if (!show_untracked) options.flags = 0;
  diff = nullptr;
  rc = git_diff_index_to_workdir(&diff, repo.get(), index.get(), &options);
  git_diff_free(diff);
  if (found) return DirtyState::Changed;
  return rc == 0 ? DirtyState::Clean : DirtyState::Unknown;
}

// Gives a refs error the path the job was made for, keeping its source; other kinds of error pass
// through unchanged.
GitError refs_error_for(const std::filesystem::path& path, GitError error) {
  if (const auto* refs = error.as<GitError::Refs>()) return GitError::Refs{path, refs->source};
  return error;
}

}  // namespace

// Counts the commits reachable from the tip but not from the excluded one. There are three
// outcomes: a number, an empty optional when the history cannot be walked, and a Cancelled error
// when the token is superseded.
std::expected<std::optional<uint32_t>, GitError> count_only_in(git_repository* repo, const Oid& tip,
                                                               const Oid& excluded,
                                                               const refresh::SupersedeToken& token) {
  git_revwalk* raw = nullptr;
  if (git_revwalk_new(&raw, repo) != 0) return std::nullopt;
  git2::RevWalk walk(raw);
  git_oid tip_id, excluded_id;
  std::copy(tip.bytes.begin(), tip.bytes.end(), tip_id.id);
  std::copy(excluded.bytes.begin(), excluded.bytes.end(), excluded_id.id);
  if (git_revwalk_push(walk.get(), &tip_id) != 0 || git_revwalk_hide(walk.get(), &excluded_id) != 0) {
    return std::nullopt;
  }
  uint32_t count = 0;
  git_oid next;
  for (;;) {
    int rc = git_revwalk_next(&next, walk.get());
    if (rc == GIT_ITEROVER) return count;
    if (rc != 0) return std::nullopt;
    // Stays at the largest value instead of wrapping round to zero.
    if (count < std::numeric_limits<uint32_t>::max()) ++count;
    // Asking at multiples of 1024 keeps the check cheap; a walk that ends sooner finishes without
    // asking.
    if (count % 1024 == 0 && token.is_superseded()) return std::unexpected(GitError::Cancelled{});
  }
}

std::expected<RefsSnapshot, GitError> RefsSnapshot::build(RefsJobState& job, uint8_t flags,
                                                          const refresh::SupersedeToken& token) {
  // A listing of the refs begun from now on is as fresh as one made here.
  const loader::SharedRefs::Clock::time_point begun = loader::SharedRefs::Clock::now();
  // The first run reads everything whatever its flags say, because there is no earlier result to
  // start from.
  const bool reread = !job.has_result || (flags & ChangeFlags::REFS) != 0;
  // A run for status alone goes on with the handle already open. A reread opens the path again, so
  // a repository that has been moved away is reported as an error.
  if (reread || !job.repo) {
    auto opened = GitRepo::open(job.path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    job.repo = std::move(*opened);
  }
  auto local = job.repo->local();
  if (!local) return std::unexpected(std::move(local.error()));
  git_repository* repo = local->get();
  // Read on the first run too, so the job must start with a current state that holds a snapshot,
  // even an empty one.
  const RefsSnapshot& previous = *job.current->snapshot;

  RefsSnapshot snap;
  if (!reread) {
    // Refs, remotes, stashes, worktrees and submodules are all taken over; only the dirty markers
    // can change below.
    snap = previous;
  } else {
    snap.head = read_head(repo);
    auto graph = commit_graph::open_shared(loader::objects_info_dir(repo));
    // Found once and then held by the job, so later builds ask the same listing and can compare
    // its version with the last.
    if (!job.listing) job.listing = loader::SharedRefs::of(repo);
    auto listed = job.listing->read(repo, graph ? graph->get() : nullptr, begun);
    if (!listed) return std::unexpected(refs_error_for(job.path, std::move(listed.error())));
    const std::vector<loader::ListedRef>& listing = (*listed)->refs;
    git_config* raw_config = nullptr;
    std::optional<git2::Config> config;
    if (git_repository_config_snapshot(&raw_config, repo) == 0) config.emplace(raw_config);
    std::vector<ConfigEntry> entries = config ? config_entries(config->get()) : std::vector<ConfigEntry>{};
    // The last point to give up before the branches are gone through and histories are walked.
    if (token.is_superseded()) return std::unexpected(GitError::Cancelled{});

    // The same refs and the same configuration give the same branches, tags and remotes: a
    // refresh that changed none of them does not go through every ref again.
    const bool same_refs = job.has_result && !job.current->error && job.built_from &&
                           job.built_from->version == (*listed)->version && job.built_from->config == entries;
    if (same_refs) {
      snap.branches = previous.branches;
      snap.tags = previous.tags;
      snap.remotes = previous.remotes;
      // HEAD can move to another branch while the refs and configuration stay as they were; the
      // head mark is what depends on it in a branch entry.
      if (!(snap.head == previous.head))
        for (BranchEntry& branch : snap.branches) branch.is_head = snap.head.is_branch() && snap.head.name == branch.name;
    } else {
      // The full names of the listing are in order (HEAD, listed last, aside): an upstream is
      // looked up among them.
      auto named = listing.end();
      // Leaves HEAD out of the searched range: "HEAD" sorts before "refs/", and at the end it
      // would break the order the binary search relies on.
      if (!listing.empty() && listing.back().kind == loader::RefKind::Head) --named;
      auto tip_of = [&](const std::string& full) -> std::optional<Oid> {
        auto at = std::lower_bound(listing.begin(), named, full,
                                   [](const loader::ListedRef& r, const std::string& n) { return r.full_name < n; });
        if (at == named || at->full_name != full) return std::nullopt;
        return at->id;
      };
      // Only a branch with a section of its own in the configuration can have an upstream.
      std::unordered_set<std::string_view> configured;
      for (const ConfigEntry& e : entries)
        if (auto name = subsection(e.name, "branch")) configured.insert(*name);
      std::vector<RemoteBranchEntry> tracking;
      for (const loader::ListedRef& ref : listing) {
        switch (ref.kind) {
          case loader::RefKind::LocalBranch:
            snap.branches.push_back({ref.name, std::nullopt, std::nullopt, ref.id, false});
            break;
          case loader::RefKind::RemoteBranch:
            tracking.push_back({ref.name, ref.id});
            break;
          case loader::RefKind::Tag:
            snap.tags.push_back({ref.name, ref.id});
            break;
          case loader::RefKind::Head:
            // The head was read separately above, and it is not a branch or a tag of its own.
            continue;
        }
      }

      // A new cache receives the pairs in use now and then replaces the old one, so counts for
      // tips that no branch has any more do not pile up.
      CountsCache counts;
      std::string full_name;
      for (BranchEntry& branch : snap.branches) {
        branch.is_head = snap.head.is_branch() && snap.head.name == branch.name;
        if (!config || !configured.contains(branch.name)) continue;
        full_name.assign("refs/heads/").append(branch.name);
        auto upstream = loader::upstream_of(config->get(), full_name);
        if (!upstream) continue;
        // Set before the tip is looked up: an upstream whose ref does not exist still shows its
        // name, without counts.
        branch.upstream = zorv_base::lossy_utf8(loader::short_ref_name(*upstream));
        auto found = tip_of(*upstream);
        if (!found) continue;
        // The counts follow from the two commits alone, since a commit's history does not change.
        // A branch that did not move, nor its upstream, is therefore served from the cache.
        const std::pair<Oid, Oid> key{branch.tip, *found};
        std::optional<AheadBehind> pair;
        if (auto cached = job.counts_cache.find(key); cached != job.counts_cache.end()) {
          pair = cached->second;
        } else if (key.first == key.second) {
          pair = AheadBehind{0, 0};
        } else {
          auto ahead = count_only_in(repo, key.first, key.second, token);
          if (!ahead) return std::unexpected(std::move(ahead.error()));
          // The same walk with the sides exchanged gives the commits behind. It is skipped when
          // the first count is unknown, as half a pair is not shown.
          auto behind = *ahead ? count_only_in(repo, key.second, key.first, token)
                               : std::expected<std::optional<uint32_t>, GitError>(std::nullopt);
          if (!behind) return std::unexpected(std::move(behind.error()));
          if (*ahead && *behind) pair = AheadBehind{**ahead, **behind};
        }
        // An unknown count is not cached, so the next full pass tries it again.
        if (!pair) continue;
        branch.ahead_behind = pair;
        counts.emplace(key, *pair);
      }
      // Reached only when no count was cancelled; an abandoned build leaves the old cache as it
      // was.
      job.counts_cache = std::move(counts);

      auto by_name = [](const auto& a, const auto& b) { return a.name < b.name; };
      // The listing's order of full names is the order of names within each kind.
      if (!std::is_sorted(snap.branches.begin(), snap.branches.end(), by_name))
        std::sort(snap.branches.begin(), snap.branches.end(), by_name);
      if (!std::is_sorted(snap.tags.begin(), snap.tags.end(), by_name))
        std::sort(snap.tags.begin(), snap.tags.end(), by_name);
      snap.remotes = read_remotes(entries, std::move(tracking));
    }
    // Only a candidate: the refresh adopts it once the whole build has succeeded. Moving the
    // entries is allowed here because their last use is behind.
    job.next_built_from = RefsJobState::BuiltFrom{(*listed)->version, std::move(entries)};
    // Read again even when the refs and configuration are the same, because that comparison does
    // not cover stashes, worktrees or submodules.
    snap.stashes = read_stashes(repo);
    snap.worktrees = read_worktrees(repo, snap.branches);
    snap.submodules = read_submodules(repo);
  }

  for (WorktreeEntry& worktree : snap.worktrees) {
    if (token.is_superseded()) return std::unexpected(GitError::Cancelled{});
    // The current work tree is recomputed for INDEX or WORKTREE, the others for INDEX or any
    // reread. With WORKTREE alone just the current one is scanned; with REFS alone, after the
    // first run, the current one keeps its marker and the others are scanned.
    const bool recompute = worktree.is_current
                               ? !job.has_result || (flags & (ChangeFlags::INDEX | ChangeFlags::WORKTREE)) != 0
                               : reread || (flags & ChangeFlags::INDEX) != 0;
    if (recompute) {
      worktree.dirty = dirty_state(worktree.path);
      continue;
    }
    // The marker of the last snapshot is carried over by path; a worktree not listed there stays
    // Unknown.
    worktree.dirty = DirtyState::Unknown;
    for (const WorktreeEntry& old : previous.worktrees) {
      if (same_path(old.path, worktree.path)) {
        worktree.dirty = old.dirty;
        break;
      }
    }
  }
  return snap;
}

namespace {

// The job and the cell share the same state object, so the next build compares with exactly what
// readers were given.
refresh::JobOutcome publish(RefsJobState& job, RefsState state) {
  job.current = std::make_shared<const RefsState>(std::move(state));
  job.has_result = true;
  job.cell.publish(job.current);
  return refresh::JobOutcome::Done;
}

// The error beside the current snapshot.
refresh::JobOutcome publish_error(RefsJobState& job, GitError error) {
  return publish(job, RefsState{job.current->snapshot, std::make_shared<const GitError>(std::move(error))});
}

}  // namespace

refresh::JobOutcome RefsSnapshot::refresh(RefsJobState& job, const refresh::SupersedeToken& token) {
  uint8_t flags;
  {
    // Held just for the exchange, so requests can come in during the build; their flags wait for
    // the next run.
    std::lock_guard guard(job.pending->lock);
    flags = std::exchange(job.pending->flags, 0);
  }
  // Nothing was asked since the flags were last taken. The first run goes on even without flags,
  // because there is no result yet.
  if (flags == 0 && job.has_result) return refresh::JobOutcome::Done;
  job.next_built_from.reset();
  auto built = build(job, flags, token);
  // The basis is adopted only with a finished build. Taking it from a failed one could make the
  // next run reuse branches that were never brought up to date.
  if (built && job.next_built_from) job.built_from = std::move(job.next_built_from);
  job.next_built_from.reset();
  if (!built && built.error().kind() == GitError::Kind::Cancelled) {
    std::lock_guard guard(job.pending->lock);
    // Combined and not assigned: a request may have added flags while the build ran, and neither
    // set may be lost.
    job.pending->flags |= flags;
    return refresh::JobOutcome::Superseded;
  }
  if (!built) return publish_error(job, std::move(built.error()));
  // An equal snapshot is not published, so readers are not woken for nothing. After an error it is
  // published all the same, since that is what clears the error.
  if (job.has_result && !job.current->error && *built == *job.current->snapshot) return refresh::JobOutcome::Done;
  return publish(job, RefsState{std::make_shared<const RefsSnapshot>(std::move(*built)), nullptr});
}

refresh::JobOutcome RefsSnapshot::refresh_failed(RefsJobState& job, const std::string& why) {
  // What the broken build left half made is not taken again: the next request reads it all.
  job.repo.reset();
  // Without this basis the next build cannot reuse branches, tags and remotes, and goes through
  // every ref again.
  job.built_from.reset();
  job.next_built_from.reset();
  {
    std::lock_guard guard(job.pending->lock);
    // All the flags are put back, since those taken by the broken run are no longer known here.
    job.pending->flags |= ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;
  }
  return publish_error(job, GitError::Refs{job.path, zorv_base::error_text(why)});
}

}  // namespace zorv_git::refs_view
