#pragma once

// What zorv::CloseFileView closes in the centre pane, one thing per press in priority order:
// the conflict view, the working diff, the explore view, the commit's file diff; with nothing
// open it selects the uncommitted changes, and once those are selected the action goes on to
// outer handlers.

#include <cstdint>

namespace zorv_app::shell {

enum class CloseStep : uint8_t { CloseConflict, CloseWorkingDiff, CloseExplore, CloseFile, SelectChanges, Propagate };

struct CloseState {
  bool repo_shown = false;
  bool conflict_open = false;
  bool working_diff_open = false;
  bool explore_open = false;
  bool file_open_or_pending = false;  // a file diff is open, or a file request waits
  bool changes_selected = false;
};

CloseStep close_view_step(const CloseState& state);

}  // namespace zorv_app::shell
