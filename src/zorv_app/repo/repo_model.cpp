/*
 * Wires the parts of a repository model, which need each other in a circle: the history job takes
 * the refresher and the upkeep, and both of those ask the job for reloads. A shared target breaks
 * the circle. It is handed out empty, filled once the job exists, and only then is the first load
 * requested.
 */
#include "zorv_app/repo/repo_model.h"

#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/refresh/changes.h"

namespace zorv_app::repo {

namespace {

using zorv_git::refresh::ChangeFlags;
using zorv_git::loader::HistoryRequest;

// Where reload requests go. The refresh loop, the runner and the commit-graph upkeep are made
// before the history job exists, so they reach it through this target, which holds only a weak
// reference: none of them keeps a closed repository's job alive.
struct ReloadTarget {
  std::mutex lock;
  std::function<void(HistoryRequest)> submit;

  // Copies the function under the lock and calls it after release, so the job's code never runs
  // with the lock held. A request made before `submit` is set is dropped.
  void request(HistoryRequest token) {
    std::function<void(HistoryRequest)> to;
    {
      std::lock_guard guard(lock);
      to = submit;
    }
    if (to) to(std::move(token));
  }
};

}  // namespace

std::shared_ptr<RepoModel> RepoModel::open(const zorv_git::RepoWorkers& workers, std::filesystem::path path,
                                           zorv_git::OpenOptions options, zorv_git::loader::HistoryFilter filter) {
  // Set before `options` is passed on, so the upkeep, the refresher and the runner all get the
  // same log.
  if (!options.command_log) options.command_log = zorv_git::operation::CommandLog::create(1000);
  auto maintenance = zorv_git::commit_graph::CommitGraphMaintenance::create(path, options);
  auto target = std::make_shared<ReloadTarget>();
  auto refresher = zorv_git::refresh::Refresher::create(
      workers, std::make_shared<zorv_git::refresh::PathWatchers>(),
      [target](std::optional<zorv_git::refresh::RefreshToken> token) { target->request(std::move(token)); },
      options);
  auto history = zorv_git::loader::HistoryJob::create(workers, path, maintenance, refresher, std::move(filter));
  {
    std::lock_guard guard(target->lock);
    target->submit = history.callback();
  }
  // An empty token marks a forced load, as opposed to the refresher's requests, which may carry
  // one.
  auto forced = [target] { target->request(std::nullopt); };
  // Weak, so that the runner's callback doesn't keep the refresher alive.
  std::weak_ptr<zorv_git::refresh::Refresher> weak_refresher = refresher;
  auto runner = zorv_git::operation::OperationRunner::create(
      path, options.command_log, workers, zorv_git::operation::kLockWait, zorv_git::operation::kKillGrace,
      [weak_refresher, forced](uint8_t changes) {
        // Each finished change is noted for the refresher if it still exists; the history is
        // forced to reload only when the REFS bit is set, so a pure worktree change stops here.
        if (auto r = weak_refresher.lock()) r->note_changes(changes);
        if (changes & ChangeFlags::REFS) forced();
      });
  maintenance->set_on_written(forced);
  // Comes after the target and the callbacks are in place, so that reload requests caused by this
  // load have somewhere to go.
  history.request();
  // The constructor is private, which rules out `make_shared`.
  return std::shared_ptr<RepoModel>(new RepoModel(workers, std::move(path), std::move(history),
                                                  std::move(options.command_log), std::move(maintenance),
                                                  std::move(refresher), std::move(runner)));
}

// Closes both explicitly, because others may hold shared references to them and dropping the
// model's own would then stop nothing.
RepoModel::~RepoModel() {
  refresher_->close();
  maintenance_->close();
}

}  // namespace zorv_app::repo
