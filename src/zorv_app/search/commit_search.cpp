/*
 * Ties the search field, the repository's history, the selection and a background search together.
 * A changed query or a repository notification leads to run, which submits the query at most once
 * per history generation until the query changes. Results return through the reader to
 * take_result, which replaces latest_ and notifies observers. The counter and stepping combine
 * latest_ with the current history and selection, and latest_ is kept non-null so that they can
 * dereference it.
 */
#include "zorv_app/search/commit_search.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "frame/follow.h"
#include "zorv_base/memory.h"

namespace zorv_app::search {

using zorv_git::loader::History;

SearchBackend SearchBackend::of_job(const zorv_git::RepoWorkers& workers) {
  // The request closure shares ownership of the job, which therefore lives at least as long as any
  // copy of the closure.
  auto job = std::make_shared<zorv_git::search::SearchJob>(zorv_git::search::SearchJob::create(workers));
  SearchBackend backend;
  backend.reader = job->reader();
  backend.request = [job](std::shared_ptr<const History> history, std::optional<SearchQuery> query) {
    job->request(std::move(history), std::move(query));
  };
  return backend;
}

// repo is copied, not moved, into the delegated call: another argument reads it, and the order in
// which arguments are evaluated is not fixed.
CommitSearch::CommitSearch(frame::Entity<repo::OpenRepo> repo, frame::Entity<graph::Selection> selection, Cx& cx)
    : CommitSearch(repo, std::move(selection), SearchBackend::of_job(repo.read(cx.app()).model()->workers()), cx) {}

CommitSearch::CommitSearch(frame::Entity<repo::OpenRepo> repo, frame::Entity<graph::Selection> selection,
                           SearchBackend backend, Cx& cx)
    : repo_(std::move(repo)), selection_(std::move(selection)), backend_(std::move(backend)) {
  latest_ = backend_.reader.latest();
  if (!latest_) latest_ = std::make_shared<const SearchResult>();
  repo_observer_ = cx.observe(repo_, [](CommitSearch& self, const auto&, Cx& cx) { self.run(cx); });
  selection_observer_ = cx.observe(selection_, [](CommitSearch& self, const auto&, Cx& cx) {
    // The counter's position follows the selection.
    if (self.query_) cx.notify();
  });
  results_ = cx.spawn(frame::follower(backend_.reader, [](CommitSearch& self, Cx& cx, auto value) {
    self.take_result(std::move(value), cx);
  }));
}

void CommitSearch::set_query(std::string_view text, Cx& cx) {
  auto parsed = zorv_git::search::query::parse_now(text);
  // Parsed queries are compared, not texts, so "fix" and "fix " count as equal.
  if (parsed == query_) return;
  query_ = std::move(parsed);
  // Without this reset, run would take the unchanged history generation as already submitted and
  // skip the new query.
  submitted_generation_.reset();
  if (!query_) {
    backend_.request(nullptr, std::nullopt);
    // The search's hits and what it read go.
    zorv_base::memory::give_back_soon();
  }
  run(cx);
  cx.notify();
}

void CommitSearch::run(Cx& cx) {
  if (!query_) return;
  const auto& state = repo_.read(cx.app()).history_state();
  // Returns before anything is marked as submitted, so a later repository notification can submit
  // the query once a history is there.
  if (!state || !state->history) return;
  const uint64_t generation = state->history->load_number;
  if (submitted_generation_ == generation) return;
  submitted_generation_ = generation;
  backend_.request(state->history, *query_);
  cx.notify();
}

void CommitSearch::take_result(std::shared_ptr<const SearchResult> result, Cx& cx) {
  if (!result) return;
  latest_ = std::move(result);
  cx.notify();
}

std::optional<MatchStatus> CommitSearch::match_status(frame::App& app) const {
  return search::match_status(query_, repo_.read(app).history(), *latest_, selection_.read(app).value());
}

void CommitSearch::step(Direction direction, Cx& cx) {
  const repo::OpenRepo& repo = repo_.read(cx.app());
  // The target is worked out in full before either entity is updated, and the repo reference is
  // not used after that.
  auto target = step_target(query_, repo.history(), *latest_, selection_.read(cx.app()).value(), repo.filter(), direction);
  if (!target) return;
  selection_.update(cx.app(), [&](graph::Selection& s, auto& scx) { s.set(target->selection, scx); });
  if (target->filter) {
    repo_.update(cx.app(), [&](repo::OpenRepo& r, auto& rcx) { r.set_filter(std::move(*target->filter), rcx); });
  }
}

void CommitSearch::note_authors(const zorv_git::history::RowDetails& details, uint32_t first, uint32_t end) {
  // The sums are 64-bit so that rows near the top of the 32-bit range do not wrap. The range is
  // cut to the rows held: entries for 10 to 15 asked for [0, 100) give 10 to 15, and no overlap
  // gives no pass.
  const uint64_t begin = std::max<uint64_t>(first, details.first);
  const uint64_t stop = std::min<uint64_t>(end, uint64_t{details.first} + details.entries.size());
  for (uint64_t row = begin; row < stop; ++row) {
    const auto& entry = details.entries[row - details.first];
    if (!entry || entry->author.empty()) continue;
    // Checked before the insert, so the set and the list hold the same names even at the cap.
    if (authors_.size() >= kMaxAuthors) return;
    if (!authors_seen_.insert(entry->author).second) continue;
    authors_.push_back(std::make_shared<const std::string>(entry->author));
  }
}

}  // namespace zorv_app::search
