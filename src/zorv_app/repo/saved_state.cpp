/*
 * Builds the remembered view state of a repository from one of three sources: the state file, the
 * store's snapshot or plain defaults. All of them pass through one helper, so the path is
 * canonicalized and looked up the same way.
 */
#include "zorv_app/repo/saved_state.h"

#include "zorv_app/paths/paths.h"

namespace zorv_app::repo {

namespace {

SavedRepoState from_ui_state(const zorv_store::store::UiState& ui, const std::filesystem::path& path) {
  SavedRepoState saved;
  // The resolved path is also the lookup key, so a repository reached through a link finds the
  // state saved for its real folder.
  saved.path = paths::canonicalize_or_keep(path);
  saved.state = ui.repo_state(saved.path);
  saved.columns = ui.graph_columns;
  return saved;
}

// A static object, so the returned reference stays valid for the whole run.
const zorv_store::store::UiState& no_ui_state() {
  static const zorv_store::store::UiState empty;
  return empty;
}

}  // namespace

SavedRepoState startup_repo_state(const std::optional<zorv_store::store::Dirs>& dirs,
                                  const std::filesystem::path& path) {
  if (!dirs) return from_ui_state(no_ui_state(), path);
  return from_ui_state(zorv_store::store::read_state(*dirs), path);
}

SavedRepoState saved_repo_state(const std::optional<zorv_store::store::Store>& store,
                                const std::filesystem::path& path) {
  if (!store) return from_ui_state(no_ui_state(), path);
  // Kept in a local so that the state read from it stays alive during the copy.
  auto snapshot = store->snapshot();
  SavedRepoState saved = from_ui_state(snapshot ? snapshot->ui : no_ui_state(), path);
  // Handed over even when there was no snapshot, so defaults can come together with a store.
  saved.store = store;
  return saved;
}

}  // namespace zorv_app::repo
