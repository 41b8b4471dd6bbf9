#pragma once

// The history job keeps an open repository's history loaded: it opens the repository on its
// first run, reloads when asked (skipping a refresh that changed neither the filter nor the
// refs), and publishes each outcome as a HistoryState.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "zorv_git/refresh/job.h"
#include "zorv_git/refresh/refresher.h"
#include "zorv_git/commit_graph/maintenance.h"
#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/repo.h"
#include "zorv_git/workers.h"

namespace zorv_git::loader {

// A history request: requests from the refresh loop carry its token.
using HistoryRequest = std::optional<refresh::RefreshToken>;

class HistoryJob {
 public:
  // What the job shares with its submitters.
  struct Shared {
    explicit Shared(HistoryFilter initial) : filter(std::make_shared<const HistoryFilter>(std::move(initial))) {}
    std::mutex filter_lock;
    std::shared_ptr<const HistoryFilter> filter;
    std::atomic<bool> forced{true};  // the next run loads even if nothing seems changed
  };

  class Handler final : public refresh::JobHandler<HistoryRequest> {
   public:
    Handler(refresh::ResultCell<HistoryState> cell, std::filesystem::path path,
            std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance,
            std::shared_ptr<refresh::Refresher> refresher, std::shared_ptr<Shared> shared);

    refresh::JobOutcome run(HistoryRequest request, const refresh::SupersedeToken& token) override;
    // Published as a load that failed, beside the history loaded before.
    refresh::JobOutcome failed(const HistoryRequest& request, const std::string& why) override;

   private:
    refresh::JobOutcome fail(GitError error);
    // A load from refs listed at `refs_from` or later.
    refresh::JobOutcome load(const refresh::SupersedeToken& token, SharedRefs::Clock::time_point refs_from);
    // Whether the refs, listed at `refs_from` or later, moved since the current history was
    // loaded (also when that cannot be told).
    bool refs_changed(SharedRefs::Clock::time_point refs_from) const;

    refresh::ResultCell<HistoryState> cell_;
    std::filesystem::path path_;
    std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance_;
    std::shared_ptr<refresh::Refresher> refresher_;
    std::shared_ptr<Shared> shared_;
    std::optional<GitRepo> repo_;
    std::shared_ptr<const History> history_;
    uint64_t loads_ = 0;
    bool recheck_after_open_ = false;
    // Held for the repository's life, so that its loads and checks list the refs from where the
    // last listing, theirs or the refs snapshot's, left off.
    std::shared_ptr<SharedRefs> refs_;
    bool last_failed_ = false;
  };

  static HistoryJob create(const RepoWorkers& workers, std::filesystem::path path,
                           std::shared_ptr<commit_graph::CommitGraphMaintenance> maintenance,
                           std::shared_ptr<refresh::Refresher> refresher, HistoryFilter filter = {});

  // Asks for a load. Without a token the load is forced: it runs even if nothing changed.
  void request(HistoryRequest token = std::nullopt) const;
  // request() through a weak reference, for the refresh loop: once the job is gone a call
  // only releases its token.
  std::function<void(HistoryRequest)> callback() const;

  std::shared_ptr<const HistoryFilter> filter() const;
  // Installs a filter that differs from the current one and forces a load with it.
  void set_filter(HistoryFilter filter) const;

  std::shared_ptr<const HistoryState> latest() const { return job_.latest(); }
  refresh::ResultReader<HistoryState>& reader() { return job_.reader(); }

 private:
  HistoryJob(refresh::Job<HistoryRequest, HistoryState> job, std::shared_ptr<Shared> shared)
      : job_(std::move(job)), shared_(std::move(shared)) {}

  refresh::Job<HistoryRequest, HistoryState> job_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zorv_git::loader
