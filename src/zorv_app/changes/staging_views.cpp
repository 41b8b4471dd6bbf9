/*
 * Builds the staging entities of one repository in the order they depend on each other. The
 * actions come first because the panel and the diff pane are constructed with them. The panel then
 * goes to the inspector, while the pane is left in the returned struct for the caller to place.
 */
#include "zorv_app/changes/staging_views.h"

namespace zorv_app::changes {

StagingViews StagingViews::create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                  frame::Entity<graph::Selection> selection, frame::Entity<sidebar::RepoRefs> refs,
                                  commit_box::OwnerLookup owner,
                                  frame::Entity<zorv_ui::components::notice::Notice> notice,
                                  const frame::Entity<details_panel::Inspector>& inspector) {
  StagingViews views;
  views.actions = StagingActions::create(app, repo, std::move(selection), notice);
  views.commit_box = commit_box::CommitBox::create(app, repo, std::move(refs), std::move(owner), std::move(notice));
  // The commit box is made after the actions, so they learn of it in this second step.
  views.actions.update(app, [&](StagingActions& s, frame::Context<StagingActions>& cx) {
    s.set_commit_box(views.commit_box, cx);
  });
  views.panel = StagingPanel::create(app, repo, views.actions);
  views.panel.update(app, [&](StagingPanel& p, StagingPanel::Cx& cx) {
    p.set_commit_box(frame::AnyView::from(views.commit_box), cx);
  });
  inspector.update(app, [&](details_panel::Inspector& i, auto&) { i.set_staging_view(frame::AnyView::from(views.panel)); });
  views.pane = WorkingDiffPane::create(app, views.actions);
  return views;
}

bool StagingViews::pane_focused_without_diff(const frame::Window& window, frame::App& app) const {
  // An open diff makes this false even when the pane has the focus.
  return !actions.read(app).diff().open() && pane.read(app).focus_handle().is_focused(window);
}

}  // namespace zorv_app::changes
