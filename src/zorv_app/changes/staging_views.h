#pragma once

// The working-changes views of one repository, built together: the staging actions, the
// commit box, the staging panel (shown by the inspector while the uncommitted changes are
// selected, with the commit box below its lists) and the working diff pane of the centre.

#include "frame/app.h"
#include "frame/window.h"
#include "zorv_app/changes/staging_actions.h"
#include "zorv_app/changes/staging_panel.h"
#include "zorv_app/changes/working_diff_pane.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/details_panel/details_panel.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::changes {

struct StagingViews {
  frame::Entity<StagingActions> actions;
  frame::Entity<commit_box::CommitBox> commit_box;
  frame::Entity<WorkingDiffPane> pane;
  frame::Entity<StagingPanel> panel;

  // Reports through `notice`, the repository's top bar's; hands the panel to `inspector`.
  static StagingViews create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                             frame::Entity<graph::Selection> selection, frame::Entity<sidebar::RepoRefs> refs,
                             commit_box::OwnerLookup owner, frame::Entity<zorv_ui::components::notice::Notice> notice,
                             const frame::Entity<details_panel::Inspector>& inspector);

  // No working diff is open and the keyboard is still in its empty pane.
  bool pane_focused_without_diff(const frame::Window& window, frame::App& app) const;
};

}  // namespace zorv_app::changes
