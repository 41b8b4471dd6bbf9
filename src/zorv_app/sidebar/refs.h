#pragma once

// RepoRefs: the latest refs of an open repository for the views (the sidebar, the ref menus,
// the actions and the graph's labels and stash rows). It owns the repository's refs job and
// two UI tasks: one takes every published result, the other asks for a new read whenever the
// repository's refresh counters move.

#include <cstdint>
#include <memory>

#include "frame/app.h"
#include "frame/executor.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_git/refresh/refresher.h"
#include "zorv_git/refs_view/refs_job.h"
#include "zorv_git/workers.h"

namespace zorv_app::sidebar {

using zorv_git::refs_view::RefsSnapshot;
using zorv_git::refs_view::RefsState;

// The change bits whose refresh counters differ between two refresh values.
uint8_t moved_counters(const zorv_git::refresh::RefreshState& before, const zorv_git::refresh::RefreshState& now);

class RepoRefs {
 public:
  using Cx = frame::Context<RepoRefs>;
  static constexpr uint8_t kAllFlags = 7;

  static frame::Entity<RepoRefs> create(const frame::Entity<repo::OpenRepo>& repo, frame::App& app);
  // Requests the first read (every flag) and starts both tasks.
  RepoRefs(zorv_git::refs_view::RefsJob job, std::shared_ptr<zorv_git::refresh::Refresher> refresher, Cx& cx);

  // Readers use the snapshot only once a read has been published.
  bool loaded() const { return loaded_; }
  const std::shared_ptr<const RefsState>& state() const { return state_; }
  const RefsSnapshot& snapshot() const { return *state_->snapshot; }

  // Marks the refs as changed and wakes the job.
  void request(uint8_t flags) const { job_->request(flags); }
  void apply(std::shared_ptr<const RefsState> state, Cx& cx);

 private:
  std::shared_ptr<zorv_git::refs_view::RefsJob> job_;
  std::shared_ptr<const RefsState> initial_;
  std::shared_ptr<const RefsState> state_;
  bool loaded_ = false;
  frame::Task<void> follow_refs_;
  frame::Task<void> follow_refresh_;
};

}  // namespace zorv_app::sidebar
