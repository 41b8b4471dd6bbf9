// GCC 12 reports the payload of the empty optionals that start the cell as maybe-uninitialized
// when it inlines their moves (a false positive of -O1 with sanitizers).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "zorv_git/history/path_history.h"

#include <chrono>

#include "zorv_base/utf8.h"

#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/commit_walk.h"
#include "zorv_git/history/rename_source.h"
#include "zorv_git/history/tree_path.h"
#include "zorv_git/search/bloom.h"

namespace zorv_git::history {

namespace {

using Clock = std::chrono::steady_clock;
using refresh::JobOutcome;

// The least time between two publications of a growing list; the first entry and the finished list
// do not wait for it.
constexpr auto kPublishEvery = std::chrono::milliseconds(25);

// A missing entry gives an empty side; a mode that has no kind of its own is shown as a plain
// file.
diff::FileSide side_of(const std::optional<TreeEntry>& e) {
  if (!e) return {};
  return {diff::FileSide::kind_of_mode(e->mode).value_or(diff::SideKind::File), e->id};
}

}  // namespace

// Each commit from the walk passes up to three tests: the Bloom filter, a comparison of the
// followed path with each readable parent, and, where the path is new, a search for the file it
// was renamed from. What remains is described against the first parent and appended. The token is
// checked once per commit and after each rename search.
JobOutcome collect_path_history(git_repository* repo, const FileRequest& request,
                                refresh::ResultCell<PathHistoryState>& cell, const refresh::SupersedeToken& token) {
  auto publish = [&](std::expected<PathHistory, ContentError> outcome) {
    cell.publish(std::make_shared<const PathHistoryState>(std::in_place, request.path, request.revision,
                                                          std::move(outcome)));
  };
  const commit_graph::CommitGraph* graph = request.history ? request.history->commit_graph.get() : nullptr;
  search::bloom::Filters filters;
  if (request.history && request.history->commit_graph) filters = search::bloom::load_filters(request.history->commit_graph);
  PathHistory state;
  state.bloom = filters.any();
  std::string followed = request.path;
  // The key belongs to the followed path and has to be made again whenever that path changes.
  search::bloom::BloomKey key = search::bloom::key(followed);

  auto walk_error = [&](zorv_base::BoxedError cause) {
    publish(std::unexpected(ContentError::Walk{request.path, std::move(cause)}));
    return JobOutcome::Done;
  };
  {
    // The walk takes commits in the commit-graph from the graph alone; a revision whose own
    // commit cannot be read would walk on and list nothing.
    git_oid oid = diff::git_id(request.revision);
    git_commit* raw = nullptr;
    if (int rc = git_commit_lookup(&raw, repo, &oid); rc != 0) return walk_error(git2::last_error(rc));
    git_commit_free(raw);
  }
  CommitWalk walk(repo, graph);
  TreeReader trees(repo);
  RenameSearch renames(repo, trees);
  if (auto started = walk.push(request.revision); !started) return walk_error(started.error());

  auto last_publish = Clock::now();
  bool due = false;
  auto publish_state = [&] {
    publish(state);
    last_publish = Clock::now();
    due = false;
  };

  for (;;) {
    if (token.is_superseded()) return JobOutcome::Superseded;
    auto next = walk.next();
    if (!next) return walk_error(next.error());
    if (!*next) break;
    ++state.visited;
    // Checked before the commit is examined, so a waiting entry also goes out during a long run of
    // commits that change nothing. An entry added 10 ms after the last publication is published
    // with the first commit taken at 25 ms or later.
    if (due && Clock::now() - last_publish >= kPublishEvery) publish_state();

    const Oid id = (*next)->id;
    // A Bloom filter can wrongly answer "maybe" but not wrongly "no", so a "no" rules the commit
    // out. Commits outside the graph have no position and are always compared by their trees.
    if (state.bloom && (*next)->position && !search::bloom::might_contain(filters.layers, *(*next)->position, key)) {
      ++state.skipped;
      continue;
    }
    auto links = commit_links(repo, graph, id);
    if (!links) continue;

    std::optional<PathEntries> first;
    std::optional<Oid> first_parent_tree;
    // A merge that has the path just as one of its parents has it did not change it: with parents
    // A and B, differing from A but equal to B, it is left out.
    bool same_as_a_parent = false;
    for (size_t i = 0; i < links->parents.size(); ++i) {
      auto parent = commit_links(repo, graph, links->parents[i]);
      if (!parent) continue;
      PathEntries entries = tree_entries_of_path(trees, links->tree, parent->tree, followed);
      if (entries.unchanged) {
        same_as_a_parent = true;
        break;
      }
      if (i == 0) {
        first = std::move(entries);
        first_parent_tree = parent->tree;
      }
    }
    if (same_as_a_parent) continue;
    // A root commit is compared with no tree at all, so a file it holds counts as added.
    if (links->parents.empty()) {
      PathEntries entries = tree_entries_of_path(trees, links->tree, std::nullopt, followed);
      if (entries.unchanged) continue;
      first = std::move(entries);
    }
    // Still empty when the first parent's links could not be read; there is then nothing to
    // describe the change against, and the commit is not listed.
    if (!first) continue;

    diff::ChangedFile change;
    change.path = zorv_base::lossy_utf8(followed);
    change.old = side_of(first->parent);
    change.new_ = side_of(first->commit);
    change.kind = !first->parent ? diff::ChangeKind::Added
                  : !first->commit ? diff::ChangeKind::Deleted
                                   : diff::ChangeKind::Modified;
    // Only a path missing from the first parent can be a rename; a root commit has no parent tree
    // to search.
    if (change.kind == diff::ChangeKind::Added && first_parent_tree) {
      auto source = renames.source_of(*first_parent_tree, links->tree, followed,
                                      [&token] { return token.is_superseded(); });
      // Checked before the result is used, since a search cut short could look like one that found
      // no source.
      if (token.is_superseded()) return JobOutcome::Superseded;
      if (source) {
        change.kind = diff::ChangeKind::Renamed;
        change.old_path = zorv_base::lossy_utf8(source->path);
        change.old = side_of(source->entry);
        // Older commits know the file by its earlier name. If b.txt came from a.txt, this entry
        // keeps b.txt as its path with a.txt as old_path, and the walk goes on looking for a.txt.
        // The move comes last because old_path is read from the same string.
        followed = std::move(source->path);
        key = search::bloom::key(followed);
      }
    }
    auto summary = diff::CommitSummary::load(repo, id);
    if (!summary) {
      publish(std::unexpected(std::move(summary.error())));
      return JobOutcome::Done;
    }
    // Entries are shared and constant, so publishing a copy of the state copies pointers, not
    // commits.
    state.entries.push_back(std::make_shared<const PathCommit>(PathCommit{std::move(*summary), std::move(change)}));
    if (state.entries.size() == 1)
      publish_state();
    else
      due = true;
  }
  // Set only once the walk has run out, so a reader can tell a finished list, even an empty one,
  // from a growing one.
  state.complete = true;
  publish_state();
  return JobOutcome::Done;
}

PathHistoryJob PathHistoryJob::create(const RepoWorkers& workers) {
  using J = refresh::Job<std::optional<FileRequest>, PathHistoryState>;
  // The handler puts the text before the path when a run throws, as in "the history of a.txt".
  return PathHistoryJob(J::create(workers, PathHistoryState{}, [](refresh::ResultCell<PathHistoryState> cell) {
    return file_handler<PathHistoryRecord>(std::move(cell), collect_path_history, "the history of ");
  }));
}

}  // namespace zorv_git::history
