#pragma once

// The refresh loop of an open repository. The Refresher watches the work tree, the git folder
// and the common folder, turns each change into ChangeFlags and changed work-tree paths,
// gathers them, and posts at most one refresh job at a time to the worker pool, never two
// within the refresh interval. The job keeps the changed paths that matter, marks the path
// watchers, counts the changes and publishes them in the Refresher's cell; a change of the
// refs asks for a history reload through the history callback, and the next refresh waits for
// that reload. Changes made by the system's own operations arrive through note_changes.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "zorv_git/refresh/changes.h"
#include "zorv_git/refresh/fs_watcher.h"
#include "zorv_git/refresh/result_cell.h"
#include "zorv_git/error.h"
#include "zorv_git/open_options.h"
#include "zorv_git/repo.h"
#include "zorv_git/workers.h"

namespace zorv_git::refresh {

// The token a refresh-triggered history request carries; releasing its last copy tells the
// refresh loop that the refresh (and the history load it asked for) has finished.
class RefreshToken {
 public:
  explicit RefreshToken(std::function<void()> on_release = {})
      : state_(std::make_shared<Release>(std::move(on_release))) {}

 private:
  struct Release {
    explicit Release(std::function<void()> f) : f(std::move(f)) {}
    ~Release() {
      if (f) f();
    }
    std::function<void()> f;
  };
  std::shared_ptr<Release> state_;
};

enum class WatchState : uint64_t { Off = 0, Starting = 1, Watching = 2, Failed = 3 };

// The value of the Refresher's cell. The counters only grow; readers compare them with the
// values they last acted on.
struct RefreshState {
  WatchState watch = WatchState::Off;
  std::shared_ptr<const GitError> error;  // Failed only
  uint64_t refs_changes = 0;
  uint64_t index_changes = 0;
  uint64_t worktree_changes = 0;
  uint64_t batches = 0;
};

class Refresher : public std::enable_shared_from_this<Refresher> {
 public:
  using HistoryCallback = std::function<void(std::optional<RefreshToken>)>;

  // Takes the refresh interval and whether to watch from `options`.
  static std::shared_ptr<Refresher> create(RepoWorkers workers, std::shared_ptr<PathWatchers> watchers,
                                           HistoryCallback history, const OpenOptions& options);

  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;

  // Starts watching on the "zorv-refresh" thread; only the first call does anything.
  void start(const GitRepo& repo);
  // Waits while the watches are being set up; whether they are then in place.
  bool wait_until_watching();
  // Counts the changes of one of the system's own operations at once.
  void note_changes(uint8_t flags);
  // Counts the index as changed once more, a refresh interval from now, so that a read that
  // failed while the index was being written is made again when nothing else changes. False
  // when no refresh loop runs to do it.
  bool recheck_index();
  // Stops watching and refreshing; the watcher is shut down on the pool.
  void close();

  ResultReader<RefreshState> reader() const { return cell_.reader(); }
  std::shared_ptr<const RefreshState> latest() const { return cell_.latest(); }
  const std::shared_ptr<PathWatchers>& path_watchers() const { return watchers_; }

  // The watcher's callback, on the watcher's thread.
  static void on_event(const std::weak_ptr<Refresher>& weak, const WatchedFolders& folders, const FsNotice& notice);
  // The refresh job, on a worker.
  void refresh(const GitRepo& repo, PendingChanges changes, RefreshToken token);
  void set_watch_state(WatchState state, std::shared_ptr<const GitError> error);

 private:
  friend void refresh_loop(std::shared_ptr<Refresher> self, GitRepo repo);

  Refresher(RepoWorkers workers, std::shared_ptr<PathWatchers> watchers, HistoryCallback history,
            const OpenOptions& options);
  // Adds a batch to the counters and publishes, with the lock held.
  void count_locked(uint8_t flags);
  RefreshState state_locked() const;
  void release_token();

  struct Slot {
    GitRepo repo;
    std::unique_ptr<FsWatcher> watcher;
  };

  const RepoWorkers workers_;
  const std::shared_ptr<PathWatchers> watchers_;
  const HistoryCallback history_;
  const bool watch_enabled_;

  std::mutex lock_;
  std::condition_variable wake_;
  std::optional<Slot> slot_;
  WatchState watch_;
  std::shared_ptr<const GitError> error_;
  uint64_t refs_changes_ = 0;
  uint64_t index_changes_ = 0;
  uint64_t worktree_changes_ = 0;
  uint64_t batches_ = 0;
  std::chrono::nanoseconds refresh_interval_;
  std::optional<std::chrono::steady_clock::time_point> last_refresh_;
  bool in_flight_ = false;
  bool pending_ = false;
  PendingChanges changes_;
  ResultCell<RefreshState> cell_;
  bool started_ = false;
  bool closed_ = false;
};

// The body of the "zorv-refresh" thread: sets up the watches, then posts refreshes until the
// Refresher is closed.
void refresh_loop(std::shared_ptr<Refresher> self, GitRepo repo);

}  // namespace zorv_git::refresh
