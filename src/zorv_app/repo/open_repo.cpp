/*
 * Joins a repository model and a status job into one entity that views can observe. Published
 * values arrive through follower tasks, pass through take_history or take_status, and are stored
 * before the observers are notified. Changes seen by the watcher take a longer way: they ask for a
 * status read, whose result then comes back through the status follower. A status failure that
 * follows a good read is held back for one more read, and rechecking_status_ carries that fact
 * from one result to the next.
 */
#include "zorv_app/repo/open_repo.h"

#include <climits>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "frame/follow.h"
#include "zorv_app/paths/paths.h"
#include "zorv_app/repo/display_name.h"
#include "zorv_base/error.h"
#include "zorv_base/log.h"
#include "zorv_base/memory.h"

namespace zorv_app::repo {

namespace {

constexpr std::string_view kTarget = "zorv_app::shell";

using zorv_git::loader::HistoryFilter;
using zorv_git::loader::HistoryFocus;
using zorv_git::loader::HistoryState;
using zorv_git::status::WorkingStatus;

}  // namespace

// call_once makes callers that arrive together wait for the one creation, so repositories opened
// on different threads share the same log.
std::shared_ptr<zorv_git::operation::CommandLog> shared_command_log() {
  static std::once_flag once;
  static std::shared_ptr<zorv_git::operation::CommandLog> log;
  std::call_once(once, [] { log = zorv_git::operation::CommandLog::create(1000); });
  return log;
}

// An empty path stays empty; the file system is asked about relative paths alone.
std::filesystem::path resolve_repo_path(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (!text.empty() && text.front() == '/') return path;
  if (text.empty()) return path;
  return paths::canonicalize_or_keep(path);
}

HistoryFilter filter_from_repo_state(const zorv_store::store::RepoState& state) {
  return HistoryFilter::from_repo_state(state);
}

zorv_store::store::RepoFilter repo_filter_of(const HistoryFilter& filter) {
  using Focus = zorv_store::store::RepoFilter::Focus;
  zorv_store::store::RepoFilter out;
  switch (filter.focus.kind) {
    case HistoryFocus::Kind::All:
      out.focus = Focus::All;
      break;
    case HistoryFocus::Kind::CurrentBranch:
      out.focus = Focus::CurrentBranch;
      break;
    case HistoryFocus::Kind::Ref:
      out.focus = Focus::Branch;
      // The branch is filled in for this focus alone; with the other two it keeps its default
      // value.
      out.branch = filter.focus.ref;
      break;
  }
  out.hidden = filter.hidden;
  out.hide_remote_branches = filter.hide_remote_branches;
  out.hide_tags = filter.hide_tags;
  out.main_line_only = filter.main_line_only;
  return out;
}

PendingRepo OpenRepo::open(const zorv_git::RepoWorkers& workers, const std::filesystem::path& path, SavedRepoState saved) {
  std::filesystem::path resolved = resolve_repo_path(path);
  zorv_git::OpenOptions options;
  options.watch = true;
  options.command_log = shared_command_log();
  auto model = RepoModel::open(workers, resolved, std::move(options), filter_from_repo_state(saved.state));
  auto status_job = zorv_git::status::StatusJob::create(resolved, workers);
  // Submitted while the repository is still pending, so the read can run before the entity exists.
  // The limit equals the initial status_limit_, so later requests ask for the same amount until it
  // is raised.
  status_job.submit(kStatusLimit);
  // Computed before the return statement moves `resolved` away.
  frame::SharedString name(repo::display_name(resolved));
  return PendingRepo{std::move(model), std::move(status_job), std::move(resolved), std::move(saved), std::move(name)};
}

std::function<std::shared_ptr<const zorv_git::loader::History>(frame::App&)> loaded_history(
    const frame::Entity<OpenRepo>& repo) {
  // Holds a weak handle, so a job that keeps this function does not keep a closed repository
  // alive; once the entity is gone the upgrade fails and the answer is null.
  return [weak = repo.downgrade()](frame::App& app) -> std::shared_ptr<const zorv_git::loader::History> {
    auto strong = weak.upgrade();
    if (!strong) return nullptr;
    const auto& state = strong->read(app).history_state();
    return state ? state->history : nullptr;
  };
}

frame::Entity<OpenRepo> OpenRepo::create(frame::App& app, PendingRepo pending) {
  // The builder refers to `pending` by reference and moves out of it, so it has to run before
  // new_entity returns, and just once.
  return app.new_entity<OpenRepo>([&](frame::Context<OpenRepo>& cx) { return OpenRepo(std::move(pending), cx); });
}

OpenRepo::OpenRepo(PendingRepo pending, frame::Context<OpenRepo>& cx)
    : model_(std::move(pending.model)),
      status_job_(std::move(pending.status_job)),
      path_(std::move(pending.path)),
      saved_(std::move(pending.saved)),
      name_(std::move(pending.name)) {
  // The readers copied here have seen what the model's readers saw, so a value published while
  // the repository was pending still arrives once.
  history_task_ = cx.spawn(frame::follower(model_->history().reader(),
                                           [](OpenRepo& self, frame::Context<OpenRepo>& cx, auto value) {
                                             self.take_history(std::move(value));
                                             cx.notify();
                                           }));
  status_task_ = cx.spawn(
      frame::follower(status_job_.reader(), [](OpenRepo& self, frame::Context<OpenRepo>& cx, auto value) {
        self.take_status(std::move(value));
        cx.notify();
      }));
  const auto& refresher = model_->refresher();
  // Only a watch that starts or a counter that moves asks for a new status.
  auto moved = [previous = *refresher->latest()](const auto& next) mutable {
    using zorv_git::refresh::WatchState;
    const auto& now = *next;
    // True on the step into Watching, not while the watch goes on.
    bool started = now.watch == WatchState::Watching && previous.watch != WatchState::Watching;
    bool changed = now.refs_changes != previous.refs_changes || now.index_changes != previous.index_changes ||
                   now.worktree_changes != previous.worktree_changes;
    // Stored on every call, also when the answer is false. Otherwise a watch that failed and later
    // recovered would still be compared with the old Watching state, and its restart would go
    // unnoticed.
    previous = now;
    return started || changed;
  };
  refresh_task_ = cx.spawn(frame::follower(refresher->reader(), std::move(moved),
                                           [](OpenRepo& self, frame::Context<OpenRepo>&, bool) {
                                             // No notify here: nothing that the views show has
                                             // changed until the result arrives through the status
                                             // follower.
                                             self.request_status();
                                           }));
  // Gives the views the current values from the start. They are assigned directly, so this step
  // neither logs nor starts a recheck.
  history_ = model_->history().latest();
  status_ = status_job_.latest();
  filter_ = *model_->history().filter();
}

void OpenRepo::take_history(std::shared_ptr<const HistoryState> state) {
  if (!state) return;
  bool replaced = false;
  if (const auto* loaded = state->history.get()) {
    // Points into the state that history_ owns, so it must not be used after history_ is replaced
    // below.
    const auto* held = history();
    // The load number tells a new load from the same history published again. Holding 3 and
    // receiving 4 logs the load and asks for memory back; receiving 3 again does neither, and a
    // first history is logged but replaces nothing.
    replaced = held && held->load_number != loaded->load_number;
    if (!held || held->load_number != loaded->load_number) {
      ZORV_INFO(kTarget, "history loaded", zorv_base::log::display("repo", name_.str()),
                zorv_base::log::field("commits", loaded->row_count),
                zorv_base::log::field("from_commit_graph", loaded->graph_commits),
                zorv_base::log::field("refs", loaded->refs_time), zorv_base::log::field("walk", loaded->walk_time),
                zorv_base::log::field("order", loaded->order_time),
                zorv_base::log::field("layout", loaded->layout_time));
    }
  }
  if (state->error) {
    ZORV_ERROR(kTarget, "loading the history failed", zorv_base::log::display("repo", name_.str()),
               zorv_base::log::display("error", zorv_base::message_chain(*state->error)));
  }
  history_ = std::move(state);
  // The history before goes once the views have let go of it too.
  if (replaced) zorv_base::memory::give_back_soon();
}

StatusRead status_read(const zorv_git::status::WorkingStatus* status) {
  // The error is tested first, so a failed read counts as Failed even if nothing was ever loaded.
  if (status && status->error) return StatusRead::Failed;
  if (!status || !status->loaded) return StatusRead::Reading;
  return StatusRead::Read;
}

void OpenRepo::take_status(std::shared_ptr<const WorkingStatus> status) {
  if (!status) return;
  // Traced from a good status: the first failure stops here and status_ keeps the good value. If
  // the second read works, it is stored; if it fails, the flag lets it through to be logged and
  // shown. Further failures then find an error in status_ and are not read again. A failure of the
  // very first read gets its second try too.
  if (status->error && !rechecking_status_ && !(status_ && status_->error)) {
    // A read that failed after one that worked may have met git writing the index: it is made
    // once more, a refresh interval later, before the failure is shown.
    ZORV_DEBUG(kTarget, "reading the status failed, reading it again", zorv_base::log::display("repo", name_.str()),
               zorv_base::log::display("error", zorv_base::message_chain(*status->error)));
    rechecking_status_ = true;
    // When recheck_index answers false, the second read is requested directly; otherwise the flag
    // would be set with no read on its way.
    if (!model_->refresher()->recheck_index()) request_status();
    return;
  }
  // Cleared by either outcome, so a failure after the next good read gets a second try of its own.
  rechecking_status_ = false;
  if (status->error) {
    ZORV_ERROR(kTarget, "reading the status failed", zorv_base::log::display("repo", name_.str()),
               zorv_base::log::display("error", zorv_base::message_chain(*status->error)));
  } else {
    ZORV_DEBUG(kTarget, "status read", zorv_base::log::display("repo", name_.str()),
               zorv_base::log::field("changes", status->staged + status->unstaged + status->untracked + status->conflicted),
               zorv_base::log::field("took", status->took));
  }
  status_ = std::move(status);
}

void OpenRepo::set_filter(HistoryFilter filter, frame::Context<OpenRepo>& cx) {
  if (filter == filter_) return;
  // The model and the store take the filter before it is moved into filter_; moving it earlier
  // would hand them an emptied value.
  model_->history().set_filter(filter);
  save_filter(saved_, filter);
  filter_ = std::move(filter);
  cx.notify();
}

// Needs no entity, so a filter can be saved from the saved state alone.
void OpenRepo::save_filter(const SavedRepoState& saved, const HistoryFilter& filter) {
  if (!saved.store) return;
  saved.store->update_ui_state(zorv_store::store::ui_change::SetRepoFilter{saved.path, repo_filter_of(filter)});
}

bool OpenRepo::refresh_if_unwatched() {
  auto state = model_->refresher()->latest();
  // A watch that has merely not started yet also answers false; Failed is the one state that needs
  // this manual refresh, as the refresh follower then has no counters moving to react to.
  if (!state || state->watch != zorv_git::refresh::WatchState::Failed) return false;
  model_->reload();
  request_status();
  return true;
}

}  // namespace zorv_app::repo
