/*
 * Follows the store's snapshots and holds the current repository, notifying observers when either
 * changes. The constructor takes the first snapshot and starts a task that passes later ones to
 * apply_snapshot. Without a store there is no snapshot, so the profile lookups find nothing, but a
 * current repository can still be set.
 */
#include "zorv_app/shell/profiles_stand_in.h"

#include "zorv_app/commands/keymap.h"
#include "zorv_app/shell/kept_repos.h"
#include "zorv_store/store/ui_change.h"

namespace zorv_app::shell {

ProfilesStandIn::ProfilesStandIn(Cx& cx, std::optional<zorv_store::store::Store> store,
                                 zorv_git::RepoWorkers workers, std::optional<std::filesystem::path> current)
    : store_(std::move(store)), workers_(std::move(workers)), current_(std::move(current)) {
  if (!store_) return;
  snapshot_ = store_->snapshot();
  commands::Keymap::reload(snapshot_->keymap_text, cx.app());
  // The task holds the model weakly and ends when the reader yields no further value or the model
  // is gone.
  follow_ = cx.spawn([reader = store_->snapshots()](frame::WeakEntity<ProfilesStandIn> weak,
                                                   frame::AsyncApp app) mutable -> frame::Task<void> {
    for (;;) {
      auto next = co_await frame::newer(reader);
      if (!next.is_value()) co_return;
      auto done = weak.update(app, [&](ProfilesStandIn& self, Cx& pcx) { self.apply_snapshot(next.value, pcx); });
      if (!done) co_return;
    }
  });
}

const zorv_store::store::Profile* ProfilesStandIn::active_profile() const {
  // The pointer reaches into the held snapshot, so do not keep it across apply_snapshot, which may
  // release that snapshot.
  return snapshot_ ? &snapshot_->active_profile() : nullptr;
}

bool ProfilesStandIn::has_repo(const std::filesystem::path& path) const {
  if (!snapshot_) return false;
  for (const auto& profile : snapshot_->profiles) {
    for (const auto& repo : profile->repos) {
      if (same_path(repo, path)) return true;
    }
  }
  return false;
}

void ProfilesStandIn::set_open_repo(const std::filesystem::path& path, Cx& cx) {
  // Without a store the choice is not remembered, yet the repository still becomes current.
  if (const auto* profile = active_profile(); profile && store_) {
    store_->update_ui_state(zorv_store::store::ui_change::SetOpenRepo{profile->id, path});
  }
  set_current_repo(path, cx);
}

void ProfilesStandIn::set_current_repo(std::optional<std::filesystem::path> path, Cx& cx) {
  if (!path && !current_) return;
  // The same path spelled differently counts as no change, and the old spelling stays.
  if (path && current_ && same_path(*path, *current_)) return;
  current_ = std::move(path);
  cx.emit(CurrentRepoChanged{});
  cx.notify();
}

void ProfilesStandIn::apply_snapshot(std::shared_ptr<const zorv_store::store::Snapshot> snapshot, Cx& cx) {
  if (!snapshot) return;
  commands::Keymap::reload(snapshot->keymap_text, cx.app());
  snapshot_ = std::move(snapshot);
  cx.notify();
}

}  // namespace zorv_app::shell
