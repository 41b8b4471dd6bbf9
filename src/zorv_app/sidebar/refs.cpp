#include "zorv_app/sidebar/refs.h"

#include <utility>

#include "frame/follow.h"
#include "zorv_base/log.h"
#include "zorv_git/refresh/change_flags.h"

namespace zorv_app::sidebar {

using zorv_git::refresh::ChangeFlags;
using zorv_git::refresh::RefreshState;

uint8_t moved_counters(const RefreshState& before, const RefreshState& now) {
  uint8_t mask = 0;
  if (now.refs_changes != before.refs_changes) mask |= ChangeFlags::REFS;
  if (now.index_changes != before.index_changes) mask |= ChangeFlags::INDEX;
  if (now.worktree_changes != before.worktree_changes) mask |= ChangeFlags::WORKTREE;
  return mask;
}

frame::Entity<RepoRefs> RepoRefs::create(const frame::Entity<repo::OpenRepo>& repo, frame::App& app) {
  const repo::OpenRepo& open = repo.read(app);
  auto job = zorv_git::refs_view::RefsJob::create(open.path(), open.model()->workers());
  auto refresher = open.model()->refresher();
  return app.new_entity<RepoRefs>([&](Cx& cx) { return RepoRefs(std::move(job), std::move(refresher), cx); });
}

RepoRefs::RepoRefs(zorv_git::refs_view::RefsJob job, std::shared_ptr<zorv_git::refresh::Refresher> refresher, Cx& cx)
    : job_(std::make_shared<zorv_git::refs_view::RefsJob>(std::move(job))) {
  // The state the job starts with, taken before the first read is asked for: a read that
  // finishes at once must not be taken for it and dropped.
  initial_ = job_->latest();
  state_ = initial_;
  job_->request(kAllFlags);
  follow_refs_ = cx.spawn(frame::follower(
      job_->reader(), [](RepoRefs& self, Cx& cx, auto value) { self.apply(std::move(value), cx); }));
  // A refresh that moved no counter asks for nothing.
  auto moved = [last = *refresher->latest()](const auto& next) mutable {
    const uint8_t mask = moved_counters(last, *next);
    last = *next;
    return mask;
  };
  follow_refresh_ = cx.spawn(frame::follower(refresher->reader(), std::move(moved),
                                             [](RepoRefs& self, Cx&, uint8_t mask) { self.request(mask); }));
}

void RepoRefs::apply(std::shared_ptr<const RefsState> state, Cx& cx) {
  if (!state) return;
  // The reader's first value is the empty state the job started with: nothing was read yet.
  if (state == initial_ && !loaded_) return;
  if (state->error) {
    ZORV_WARN("zorv_app::sidebar::refs", "reading the refs failed", zorv_base::log::display("error", *state->error));
  }
  loaded_ = true;
  state_ = std::move(state);
  cx.notify();
}

}  // namespace zorv_app::sidebar
