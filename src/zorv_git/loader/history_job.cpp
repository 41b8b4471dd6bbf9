#include "zorv_git/loader/history_job.h"

#include "zorv_git/loader/load.h"

namespace zorv_git::loader {

using refresh::JobOutcome;

namespace {

void submit_request(refresh::RequestSlot<HistoryRequest>& slot, const RepoWorkers& workers,
                    HistoryJob::Shared& shared, HistoryRequest token) {
  if (!token) shared.forced.store(true);
  slot.submit(workers, std::move(token));
}

}  // namespace

HistoryJob::Handler::Handler(refresh::ResultCell<HistoryState> cell, std::filesystem::path path,
                             std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance,
                             std::shared_ptr<refresh::Refresher> refresher, std::shared_ptr<Shared> shared)
    : cell_(std::move(cell)),
      path_(std::move(path)),
      maintenance_(std::move(maintenance)),
      refresher_(std::move(refresher)),
      shared_(std::move(shared)) {}

JobOutcome HistoryJob::Handler::run(HistoryRequest request, const refresh::SupersedeToken& token) {
  // Any listing of the refs begun from now on is as fresh as one this run makes: the check
  // and the load after it share one, and share one with the refs snapshot when it lists too.
  const SharedRefs::Clock::time_point refs_from = SharedRefs::Clock::now();
  const bool forced = shared_->forced.exchange(false);
  if (request.has_value() && !forced && history_ && !last_failed_) {
    bool same_filter;
    {
      std::lock_guard guard(shared_->filter_lock);
      same_filter = *shared_->filter == history_->filter;
    }
    if (same_filter && !refs_changed(refs_from)) return JobOutcome::Done;
  }
  auto loaded = [&](JobOutcome outcome) {
    if (outcome == JobOutcome::Superseded && forced) shared_->forced.store(true);
    return outcome;
  };
  JobOutcome outcome = loaded(load(token, refs_from));
  if (outcome == JobOutcome::Superseded) return outcome;
  if (std::exchange(recheck_after_open_, false)) {
    // Refs that moved between the first load and the watcher's start would go unseen.
    if (refresher_->wait_until_watching()) {
      const SharedRefs::Clock::time_point watching = SharedRefs::Clock::now();
      if (refs_changed(watching)) return loaded(load(token, watching));
    }
  }
  return outcome;
}

JobOutcome HistoryJob::Handler::load(const refresh::SupersedeToken& token, SharedRefs::Clock::time_point refs_from) {
  if (++loads_ >= 2) cell_.publish(HistoryState{history_, nullptr, true});
  const uint64_t generation = maintenance_->generation();

  const bool opening = !repo_;
  if (opening) {
    auto opened = GitRepo::open(path_);
    if (!opened) return fail(std::move(opened.error()));
    repo_ = std::move(*opened);
    if (auto local = repo_->local()) refs_ = SharedRefs::of(local->get());
    recheck_after_open_ = true;
  }
  const GitRepo repo = *repo_;

  std::shared_ptr<const HistoryFilter> filter;
  {
    std::lock_guard guard(shared_->filter_lock);
    filter = shared_->filter;
  }
  auto history =
      load_history(repo, *filter, token.as_function(), refs_from, history_ ? history_->damaged_graph : nullptr);
  // The watcher's thread starts after the first load, whatever its outcome: a thread started
  // while another one loads a library (the GL driver, at start-up) waits for it, and the first
  // rows must not. The check after the first load sees the refs that moved before it watched.
  if (opening) refresher_->start(repo);
  if (!history) {
    if (history.error().kind() == GitError::Kind::Cancelled) return JobOutcome::Superseded;
    return fail(std::move(history.error()));
  }
  last_failed_ = false;
  history->load_number = loads_;
  const uint64_t outside = history->outside_graph.size();
  history_ = std::make_shared<const History>(std::move(*history));
  cell_.publish(HistoryState{history_, nullptr, false});
  // A rewrite would keep the damaged records: git's new layers build on the file it has.
  if (!history_->damaged_graph) maintenance_->note_load(generation, outside, repo);
  return JobOutcome::Done;
}

JobOutcome HistoryJob::Handler::failed(const HistoryRequest&, const std::string& why) {
  // The watcher starts after the first load whatever its outcome, also when it broke off.
  if (repo_) refresher_->start(*repo_);
  return fail(GitError::Failed{"the history of " + path_text(path_), why});
}

JobOutcome HistoryJob::Handler::fail(GitError error) {
  last_failed_ = true;
  cell_.publish(HistoryState{history_, std::make_shared<const GitError>(std::move(error)), false});
  return JobOutcome::Done;
}

bool HistoryJob::Handler::refs_changed(SharedRefs::Clock::time_point refs_from) const {
  if (!repo_ || !history_) return true;
  auto local = repo_->local();
  if (!local) return true;
  // The loaded history's commit-graph answers for the commits it holds even after a newer one
  // was written, and spares reading the file again at every check.
  auto now = refs_ ? refs_fingerprint(local->get(), history_->commit_graph.get(), *refs_, refs_from)
                   : refs_fingerprint(local->get(), history_->commit_graph.get());
  return !now || *now != history_->refs_fingerprint;
}

HistoryJob HistoryJob::create(const RepoWorkers& workers, std::filesystem::path path,
                              std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance,
                              std::shared_ptr<refresh::Refresher> refresher, HistoryFilter filter) {
  auto shared = std::make_shared<Shared>(std::move(filter));
  auto job = refresh::Job<HistoryRequest, HistoryState>::create(
      workers, HistoryState{}, [&](refresh::ResultCell<HistoryState> cell) {
        return std::make_unique<Handler>(std::move(cell), std::move(path), std::move(maintenance),
                                         std::move(refresher), shared);
      });
  return HistoryJob(std::move(job), std::move(shared));
}

void HistoryJob::request(HistoryRequest token) const {
  submit_request(*job_.slot(), job_.workers(), *shared_, std::move(token));
}

std::function<void(HistoryRequest)> HistoryJob::callback() const {
  std::weak_ptr<refresh::RequestSlot<HistoryRequest>> slot = job_.slot();
  return [slot, workers = job_.workers(), shared = std::weak_ptr<Shared>(shared_)](HistoryRequest token) {
    auto s = slot.lock();
    auto state = shared.lock();
    if (s && state) submit_request(*s, workers, *state, std::move(token));
  };
}

std::shared_ptr<const HistoryFilter> HistoryJob::filter() const {
  std::lock_guard guard(shared_->filter_lock);
  return shared_->filter;
}

void HistoryJob::set_filter(HistoryFilter filter) const {
  {
    std::lock_guard guard(shared_->filter_lock);
    if (*shared_->filter == filter) return;
    shared_->filter = std::make_shared<const HistoryFilter>(std::move(filter));
  }
  request();
}

}  // namespace zorv_git::loader
