/*
 * Maps a snapshot of the centre pane to one close step by testing its flags in a fixed order; it
 * changes nothing itself, so the caller must carry the step out.
 */
#include "zorv_app/shell/centre_commands.h"

namespace zorv_app::shell {

CloseStep close_view_step(const CloseState& state) {
  if (!state.repo_shown) return CloseStep::Propagate;
  if (state.conflict_open) return CloseStep::CloseConflict;
  if (state.working_diff_open) return CloseStep::CloseWorkingDiff;
  if (state.explore_open) return CloseStep::CloseExplore;
  if (state.file_open_or_pending) return CloseStep::CloseFile;
  if (state.changes_selected) return CloseStep::Propagate;
  return CloseStep::SelectChanges;
}

}  // namespace zorv_app::shell
