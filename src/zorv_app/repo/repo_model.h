#pragma once

// The read-and-change model of one opened repository: its history job with the refresh loop
// and the commit-graph upkeep that serve it, and the operation runner whose finished
// operations feed both. Building it submits the first (forced) history load; the watcher and
// the commit-graph writer start later, from the history job's first successful open.

#include <filesystem>
#include <memory>

#include "zorv_git/refresh/refresher.h"
#include "zorv_git/commit_graph/maintenance.h"
#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/history_job.h"
#include "zorv_git/open_options.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_git/workers.h"

namespace zorv_app::repo {

class RepoModel {
 public:
  // Never fails: a repository that cannot be opened shows up as the first load's error.
  // Without a command log in `options` the model keeps its own of 1000 records.
  static std::shared_ptr<RepoModel> open(const zorv_git::RepoWorkers& workers, std::filesystem::path path,
                                         zorv_git::OpenOptions options, zorv_git::loader::HistoryFilter filter);

  RepoModel(const RepoModel&) = delete;
  RepoModel& operator=(const RepoModel&) = delete;
  // Stops the refresh loop and the commit-graph upkeep and closes the history job; running
  // work sees itself superseded. Nothing is waited for.
  ~RepoModel();

  const zorv_git::RepoWorkers& workers() const { return workers_; }
  const std::filesystem::path& path() const { return path_; }
  zorv_git::loader::HistoryJob& history() { return history_; }
  const zorv_git::loader::HistoryJob& history() const { return history_; }
  const std::shared_ptr<zorv_git::operation::CommandLog>& command_log() const { return log_; }
  const std::shared_ptr<zorv_git::commit_graph::CommitGraphMaintenance>& maintenance() const {
    return maintenance_;
  }
  const std::shared_ptr<zorv_git::refresh::Refresher>& refresher() const { return refresher_; }
  const std::shared_ptr<zorv_git::operation::OperationRunner>& runner() const { return runner_; }

  // A forced history load: it runs even when neither the filter nor the refs changed.
  void reload() const { history_.request(); }

 private:
  RepoModel(zorv_git::RepoWorkers workers, std::filesystem::path path, zorv_git::loader::HistoryJob history,
            std::shared_ptr<zorv_git::operation::CommandLog> log,
            std::shared_ptr<zorv_git::commit_graph::CommitGraphMaintenance> maintenance,
            std::shared_ptr<zorv_git::refresh::Refresher> refresher,
            std::shared_ptr<zorv_git::operation::OperationRunner> runner)
      : workers_(std::move(workers)),
        path_(std::move(path)),
        history_(std::move(history)),
        log_(std::move(log)),
        maintenance_(std::move(maintenance)),
        refresher_(std::move(refresher)),
        runner_(std::move(runner)) {}

  zorv_git::RepoWorkers workers_;
  std::filesystem::path path_;
  zorv_git::loader::HistoryJob history_;
  std::shared_ptr<zorv_git::operation::CommandLog> log_;
  std::shared_ptr<zorv_git::commit_graph::CommitGraphMaintenance> maintenance_;
  std::shared_ptr<zorv_git::refresh::Refresher> refresher_;
  std::shared_ptr<zorv_git::operation::OperationRunner> runner_;
};

}  // namespace zorv_app::repo
