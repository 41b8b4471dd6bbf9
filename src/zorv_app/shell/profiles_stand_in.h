#pragma once

// What the main window needs of the profiles model until that model exists: the store's
// snapshot it follows (handing each keymap.toml text to the key bindings), the active
// profile, the repository that is current and the event the window activates on when it
// changes.

#include <filesystem>
#include <memory>
#include <optional>

#include "frame/app.h"
#include "frame/executor.h"
#include "zorv_git/workers.h"
#include "zorv_store/store/store.h"

namespace zorv_app::shell {

// The current repository changed (set or cleared).
struct CurrentRepoChanged {};

class ProfilesStandIn {
 public:
  using Cx = frame::Context<ProfilesStandIn>;

  ProfilesStandIn(Cx& cx, std::optional<zorv_store::store::Store> store, zorv_git::RepoWorkers workers,
                  std::optional<std::filesystem::path> current);

  const std::optional<zorv_store::store::Store>& store() const { return store_; }
  const zorv_git::RepoWorkers& workers() const { return workers_; }
  const std::shared_ptr<const zorv_store::store::Snapshot>& snapshot() const { return snapshot_; }
  const std::optional<std::filesystem::path>& current_repo() const { return current_; }
  // The active profile of the snapshot; null without a store.
  const zorv_store::store::Profile* active_profile() const;
  // Whether a profile of the snapshot lists the path.
  bool has_repo(const std::filesystem::path& path) const;

  // The user opened a repository: the active profile remembers it and it becomes current.
  void set_open_repo(const std::filesystem::path& path, Cx& cx);
  // Emits CurrentRepoChanged and notifies, unless the value stays the same path.
  void set_current_repo(std::optional<std::filesystem::path> path, Cx& cx);
  void apply_snapshot(std::shared_ptr<const zorv_store::store::Snapshot> snapshot, Cx& cx);

 private:
  std::optional<zorv_store::store::Store> store_;
  zorv_git::RepoWorkers workers_;
  std::shared_ptr<const zorv_store::store::Snapshot> snapshot_;
  std::optional<std::filesystem::path> current_;
  frame::Task<void> follow_;
};

}  // namespace zorv_app::shell
