#pragma once

// What the program remembers of a repository's views, read when the repository opens: before
// the store runs (straight from state.toml) or from the store's current snapshot.

#include <filesystem>
#include <optional>

#include "zorv_store/store/dirs.h"
#include "zorv_store/store/store.h"
#include "zorv_store/store/ui_state.h"

namespace zorv_app::repo {

struct SavedRepoState {
  std::filesystem::path path;  // canonical
  zorv_store::store::RepoState state;
  zorv_store::store::GraphColumns columns;        // the graph's saved column choices
  std::optional<zorv_store::store::Store> store;  // none when no store runs
};

// At start-up, before the store runs: state.toml read directly when there are folders, the
// defaults otherwise. Carries no store.
SavedRepoState startup_repo_state(const std::optional<zorv_store::store::Dirs>& dirs,
                                  const std::filesystem::path& path);

// While the store runs: the state in its current snapshot, with the store handle. Without a
// store, the defaults.
SavedRepoState saved_repo_state(const std::optional<zorv_store::store::Store>& store,
                                const std::filesystem::path& path);

}  // namespace zorv_app::repo
