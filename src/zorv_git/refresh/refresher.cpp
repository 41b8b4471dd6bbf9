/*
 * Turns file-system notices into counted, published batches of changes. The watcher's callback
 * merges what it classifies into one pending set under the lock and wakes the loop thread, which
 * takes the whole set and posts it as a single job; that job filters paths, marks the path
 * watchers and publishes the counters. A token travels with the job and, when the refs changed, on
 * into the history callback; the loop posts nothing more until its last copy is gone. The loop
 * thread holds a strong reference, so close() is what ends it.
 */
#include "zorv_git/refresh/refresher.h"

#include "zorv_base/thread.h"
#include "zorv_git/refresh/change_flags.h"
#include "zorv_git/fs_path.h"

namespace zorv_git::refresh {

namespace {

// Raised when it is unknown what changed: after lost events, or when the work tree has vanished.
constexpr uint8_t kAllFlags = ChangeFlags::REFS | ChangeFlags::INDEX | ChangeFlags::WORKTREE;

std::shared_ptr<const GitError> watch_error(const std::filesystem::path& path, zorv_base::BoxedError cause) {
  return std::make_shared<const GitError>(GitError::Watch{path, std::move(cause)});
}

// Whether anything that matters can change below a folder: not in a repository nested in the
// work tree, nor in the large trees of the git folder that never raise flags (the object
// database, the git folders of submodules, large-file storage).
bool worth_descending(const std::filesystem::path& folder, const WatchedFolders& folders) {
  // The .git folder of a nested repository is turned down here; its other folders still go through
  // the tests below.
  if (folder.filename() == ".git") return folder == folders.git_dir || folder == folders.common_dir;
  const std::filesystem::path parent = folder.parent_path();
  // The names count only directly inside the git or common folder: .git/objects is left out, a
  // work-tree folder src/objects is followed.
  if (parent != folders.git_dir && parent != folders.common_dir) return true;
  const std::filesystem::path name = folder.filename();
  return name != "objects" && name != "modules" && name != "lfs";
}

}  // namespace

Refresher::Refresher(RepoWorkers workers, std::shared_ptr<PathWatchers> watchers, HistoryCallback history,
                     const OpenOptions& options)
    : workers_(std::move(workers)),
      watchers_(std::move(watchers)),
      history_(std::move(history)),
      watch_enabled_(options.watch),
      watch_(options.watch ? WatchState::Starting : WatchState::Off),
      refresh_interval_(options.refresh_interval) {
  RefreshState initial;
  initial.watch = watch_;
  cell_ = ResultCell<RefreshState>::create(std::move(initial)).first;
}

// The constructor is private, and start() needs shared ownership for shared_from_this().
std::shared_ptr<Refresher> Refresher::create(RepoWorkers workers, std::shared_ptr<PathWatchers> watchers,
                                             HistoryCallback history, const OpenOptions& options) {
  return std::shared_ptr<Refresher>(
      new Refresher(std::move(workers), std::move(watchers), std::move(history), options));
}

void Refresher::start(const GitRepo& repo) {
  {
    std::lock_guard guard(lock_);
    if (!watch_enabled_ || started_ || closed_) return;
    // Set under the lock before the thread exists, so of two concurrent calls only one spawns. It
    // stays set when spawning fails, which makes that failure final.
    started_ = true;
  }
  if (!zorv_base::spawn_detached("zorv-refresh", [self = shared_from_this(), repo] { refresh_loop(self, repo); })) {
    set_watch_state(WatchState::Failed,
                    watch_error(repo.path(), zorv_base::error_text("could not start the refresh thread")));
  }
}

bool Refresher::wait_until_watching() {
  std::unique_lock guard(lock_);
  // Without the test of `started_`, a call before start() would block on a state that nothing is
  // about to change.
  wake_.wait(guard, [&] { return watch_ != WatchState::Starting || !started_ || closed_; });
  return watch_ == WatchState::Watching;
}

RefreshState Refresher::state_locked() const {
  return RefreshState{watch_, error_, refs_changes_, index_changes_, worktree_changes_, batches_};
}

// One batch raises each flagged counter by one, however many paths it held: from zero, REFS and
// WORKTREE give batches 1, refs 1, index 0, work tree 1. Publishing under the lock keeps the
// published states in counting order.
void Refresher::count_locked(uint8_t flags) {
  ++batches_;
  if (flags & ChangeFlags::REFS) ++refs_changes_;
  if (flags & ChangeFlags::INDEX) ++index_changes_;
  if (flags & ChangeFlags::WORKTREE) ++worktree_changes_;
  cell_.publish(state_locked());
}

void Refresher::note_changes(uint8_t flags) {
  if (flags == 0) return;
  // Marked before the count is published, so a reader woken by the new counter already finds its
  // path watcher stale.
  if (flags & ChangeFlags::WORKTREE) watchers_->mark_changed(ChangeSet{ChangeSet::Kind::Everything, {}});
  std::lock_guard guard(lock_);
  if (!closed_) count_locked(flags);
}

bool Refresher::recheck_index() {
  {
    std::lock_guard guard(lock_);
    if (closed_ || watch_ != WatchState::Watching) return false;
    changes_.flags |= ChangeFlags::INDEX;
    pending_ = true;
    // Pretending that a refresh has just run makes the loop wait a full interval: with 100 ms and
    // a call at 50 ms, the refresh comes no sooner than 150 ms. Changes already pending wait along
    // and join the same batch.
    last_refresh_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
  return true;
}

void Refresher::set_watch_state(WatchState state, std::shared_ptr<const GitError> error) {
  {
    std::lock_guard guard(lock_);
    watch_ = state;
    error_ = std::move(error);
    cell_.publish(state_locked());
  }
  wake_.notify_all();
}

// Runs on whichever thread drops the last token copy and takes `lock_`, so a token must not be
// released while that lock is held.
void Refresher::release_token() {
  {
    std::lock_guard guard(lock_);
    in_flight_ = false;
  }
  wake_.notify_all();
}

void Refresher::close() {
  std::optional<Slot> slot;
  {
    std::lock_guard guard(lock_);
    closed_ = true;
    changes_ = PendingChanges{};
    pending_ = false;
    // Taken out under the lock but destroyed outside it, since the watcher's thread may be waiting
    // for this lock in on_event. The reset below is needed because a moved-from optional still
    // holds a value.
    slot = std::move(slot_);
    slot_.reset();
  }
  wake_.notify_all();
  if (slot && slot->watcher) {
    // Shutting the watcher down waits for its thread: never on the caller's.
    workers_.send([watcher = std::shared_ptr<FsWatcher>(std::move(slot->watcher))]() mutable { watcher.reset(); });
  }
}

void Refresher::on_event(const std::weak_ptr<Refresher>& weak, const WatchedFolders& folders, const FsNotice& notice) {
  auto self = weak.lock();
  if (!self) return;
  // Gathered apart first, so that classifying paths and asking the file system happen without the
  // lock.
  PendingChanges local;
  if (!notice || notice->rescan) {
    // Events were lost (the watcher says so without naming paths): anything may have changed.
    local.flags = kAllFlags;
    local.set_everything();
  } else {
    for (const std::filesystem::path& path : notice->paths) {
      PathClass c = classify_path(path, folders);
      if (c.kind == PathClass::Kind::GitFolder) {
        local.flags |= c.flags;
      } else if (c.kind == PathClass::Kind::WorkTree && !c.relative.empty()) {
        local.add_path(c.relative);
      } else if (c.kind == PathClass::Kind::WorkTree) {
        // The work-tree folder itself: only its disappearance says anything.
        bool any_exists = false;
        // A single path of the notice that still exists is enough to ignore it. Symbolic links are
        // not followed, so a dangling link counts as existing, and so does a path whose status
        // can't be read.
        for (const std::filesystem::path& p : notice->paths) {
          std::error_code ec;
          any_exists =
              any_exists || std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found;
        }
        if (!any_exists) {
          local.flags = kAllFlags;
          local.set_everything();
        }
      }
    }
  }
  // Git-folder paths may carry no flags; a notice made only of those doesn't wake the loop.
  if (local.flags == 0 && local.paths.empty() && !local.everything) return;
  {
    std::lock_guard guard(self->lock_);
    if (self->closed_) return;
    self->changes_.flags |= local.flags;
    if (local.everything) self->changes_.set_everything();
    for (const std::string& path : local.paths) self->changes_.add_path(path);
    // Also set while a refresh is in flight: the changes then pile up for the next one.
    self->pending_ = true;
  }
  self->wake_.notify_all();
}

// Paths are filtered here, on the worker, rather than in the watcher's callback. If no path
// matters and no flag is set, nothing is published, and the token released on return frees the
// loop.
void Refresher::refresh(const GitRepo& repo, PendingChanges changes, RefreshToken token) {
  auto local = repo.local();
  uint8_t flags = changes.flags;
  ChangeSet set;
  if (changes.everything) {
    flags |= ChangeFlags::WORKTREE;
    set.kind = ChangeSet::Kind::Everything;
  } else if (!changes.paths.empty()) {
    PathFilter filter(local ? local->get() : nullptr);
    for (const std::string& path : changes.paths) {
      if (filter.matters(path)) set.paths.push_back(path);
    }
    if (!set.paths.empty()) {
      flags |= ChangeFlags::WORKTREE;
      set.kind = ChangeSet::Kind::Paths;
    }
  }
  if (flags == 0) return;
  watchers_->mark_changed(set);
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    count_locked(flags);
  }
  // Called without the lock, as the callback may drop the token at once. Without REFS the token
  // dies on return, and the next refresh waits only for the interval.
  if (flags & ChangeFlags::REFS) history_(std::move(token));
}

void refresh_loop(std::shared_ptr<Refresher> self, GitRepo repo) {
  WatchedFolders folders;
  {
    folders.git_dir = canonical_or_same(repo.git_dir());
    folders.common_dir = folders.git_dir;
    if (!repo.is_bare()) folders.work_tree = canonical_or_same(repo.workdir());
    if (auto local = repo.local())
      folders.common_dir = canonical_or_same(without_trailing_slash(git_repository_commondir(local->get())));
  }

  // The watcher is kept in the Refresher's slot, so a strong reference in its callback would form
  // a cycle.
  std::weak_ptr<Refresher> weak = self;
  auto watcher =
      FsWatcher::create([weak, folders](const FsNotice& notice) { Refresher::on_event(weak, folders, notice); },
                        [folders](const std::filesystem::path& folder) { return worth_descending(folder, folders); });
  if (!watcher) {
    self->set_watch_state(WatchState::Failed, watch_error(folders.git_dir, watcher.error()));
    return;
  }
  // A folder inside an earlier root needs no root of its own: with work tree /r and git folder
  // /r/.git, only /r is added. The git folder of a linked work tree lies elsewhere and gets its
  // own.
  std::vector<std::filesystem::path> roots;
  for (const auto& candidate : {folders.work_tree, std::optional(folders.git_dir), std::optional(folders.common_dir)}) {
    if (!candidate) continue;
    bool covered = false;
    for (const auto& root : roots) covered = covered || relative_inside(*candidate, root).has_value();
    if (!covered) roots.push_back(*candidate);
  }
  for (const auto& root : roots) {
    if (auto added = (*watcher)->watch_recursive(root); !added) {
      // One root that can't be watched gives up all of them; the state is Failed and this thread
      // ends.
      watcher->reset();
      self->set_watch_state(WatchState::Failed, watch_error(root, added.error()));
      return;
    }
  }
  {
    std::unique_lock guard(self->lock_);
    // A close() during set-up found no slot, so the watcher is shut down here. The lock goes
    // first: the shutdown waits for the watcher's thread, which may itself be waiting for the lock
    // in on_event.
    if (self->closed_) {
      guard.unlock();
      watcher->reset();
      return;
    }
    self->slot_.emplace(Refresher::Slot{repo, std::move(*watcher)});
    // The first refresh runs at once and catches what changed before the watches existed.
    self->changes_.flags |= ChangeFlags::INDEX;
    self->changes_.set_everything();
    self->pending_ = true;
  }
  self->set_watch_state(WatchState::Watching, nullptr);

  std::unique_lock guard(self->lock_);
  // Every wake-up starts again from the top, since close(), new changes or recheck_index may have
  // altered any of the conditions meanwhile.
  for (;;) {
    if (self->closed_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!(self->pending_ && !self->in_flight_)) {
      self->wake_.wait(guard);
      continue;
    }
    // The interval runs from the start of the last refresh: with 100 ms, a change 30 ms after it
    // waits 70 ms more, and later ones join its batch. After a refresh of 150 ms the next may
    // start at once.
    if (self->last_refresh_ && now < *self->last_refresh_ + self->refresh_interval_) {
      self->wake_.wait_until(guard, *self->last_refresh_ + self->refresh_interval_);
      continue;
    }
    if (!self->slot_) return;
    GitRepo clone = self->slot_->repo;
    self->in_flight_ = true;
    // Cleared together with taking the changes, under one lock, so a change arriving from here on
    // sets it again and is not lost.
    self->pending_ = false;
    self->last_refresh_ = now;
    PendingChanges taken = std::exchange(self->changes_, PendingChanges{});
    RefreshToken token([weak] {
      if (auto refresher = weak.lock()) refresher->release_token();
    });
    // A job dropped by the send releases its token on this very thread, and release_token would
    // deadlock on a lock still held here.
    guard.unlock();
    Task job = [self, clone = std::move(clone), taken = std::move(taken), token = std::move(token)]() mutable {
      self->refresh(clone, std::move(taken), std::move(token));
    };
    // A job that no worker can run is destroyed here, which releases its token.
    (void)self->workers_.send(std::move(job));
    guard.lock();
  }
}

}  // namespace zorv_git::refresh
