/*
 * Walks a commit's ancestors through a priority queue ordered by commit time, mixing commits held
 * in the commit-graph with ones read through libgit2. A start commit goes in through push; each
 * call of next takes the newest queued commit and queues its unseen parents before handing it out.
 * Commits are marked as seen when queued, not when taken, so one reached from several children
 * comes out once.
 */
#include "zorv_git/history/commit_walk.h"

#include <limits>

#include "zorv_git/diff/git_oid.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/tree_path.h"

namespace zorv_git::history {

bool graph_parents(const commit_graph::CommitGraph& graph, uint32_t position, std::vector<uint32_t>& out) {
  out.clear();
  const uint8_t* d = graph_record(graph, position);
  // In a commit-graph record the two big-endian parent fields follow the 20-byte tree id.
  uint32_t first = commit_graph::read_be32(d + 20), second = commit_graph::read_be32(d + 24);
  bool ok = true;
  auto add = [&](uint32_t p) {
    if (p < graph.commit_count())
      out.push_back(p);
    else
      ok = false;
  };
  if (first != commit_graph::kParentNone) add(first);
  // The flag marks a commit with more than two parents, whose others are in a separate list. The
  // call stands before `&& ok` because add may clear ok while it runs.
  if (second & commit_graph::kExtraEdges)
    ok = graph.for_each_extra_parent(position, second, add) && ok;
  else if (second != commit_graph::kParentNone)
    add(second);
  return ok;
}

CommitWalk::CommitWalk(git_repository* repo, const commit_graph::CommitGraph* graph) : repo_(repo), graph_(graph) {
  if (graph_) seen_positions_.assign(graph_->commit_count(), false);
}

std::expected<void, zorv_base::BoxedError> CommitWalk::add(const Oid& id, std::optional<uint32_t> position) {
  // A parent of a commit outside the graph may lie inside it; from there the walk goes on by
  // position.
  if (!position && graph_) position = graph_->position(id);
  if (position) {
    if (seen_positions_[*position]) return {};
    seen_positions_[*position] = true;
    uint64_t t = graph_->commit_time(*position);
    // The graph's time is unsigned: without the clamp a value above the int64_t maximum would turn
    // negative and sort last.
    int64_t time = static_cast<int64_t>(std::min<uint64_t>(t, std::numeric_limits<int64_t>::max()));
    queue_.push({time, order_++, *position, id});
    return {};
  }
  if (!seen_outside_.insert(id).second) return {};
  git_oid oid = diff::git_id(id);
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo_, &oid); rc != 0) return std::unexpected(git2::last_error(rc));
  int64_t time = git_commit_time(raw);
  git_commit_free(raw);
  queue_.push({time, order_++, kOutside, id});
  return {};
}

std::expected<void, zorv_base::BoxedError> CommitWalk::push(const Oid& id) { return add(id, std::nullopt); }

std::expected<std::optional<CommitWalk::Walked>, zorv_base::BoxedError> CommitWalk::next() {
  if (queue_.empty()) return std::optional<Walked>();
  Item item = queue_.top();
  queue_.pop();
  if (item.position != kOutside) {
    Walked w{graph_->id_at(item.position), item.position};
    if (!graph_parents(*graph_, item.position, parents_))
      return std::unexpected(zorv_base::error_text("the commit-graph names a parent it does not hold"));
    for (uint32_t p : parents_) {
      if (seen_positions_[p]) continue;
      if (auto r = add(graph_->id_at(p), p); !r) return std::unexpected(r.error());
    }
    return std::optional(w);
  }
  git_oid oid = diff::git_id(item.id);
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo_, &oid); rc != 0) return std::unexpected(git2::last_error(rc));
  git2::Commit commit(raw);
  for (unsigned i = 0; i < git_commit_parentcount(raw); ++i)
    if (auto r = add(Oid::from_raw(git_commit_parent_id(raw, i)->id), std::nullopt); !r) return std::unexpected(r.error());
  return std::optional(Walked{item.id, std::nullopt});
}

}  // namespace zorv_git::history
