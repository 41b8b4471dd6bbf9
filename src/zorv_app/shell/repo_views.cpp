#include "zorv_app/shell/repo_views.h"

#include "frame/window.h"

namespace zorv_app::shell {

CentrePane centre_pane(const CentreState& state) {
  if (state.conflict_open) return CentrePane::Conflict;
  if (state.working_diff_open) return CentrePane::WorkingDiff;
  if (state.explore_open) return CentrePane::Explore;
  if (state.file_open) return CentrePane::Diff;
  return CentrePane::Graph;
}

RepoViews RepoViews::create(frame::Entity<OpenRepo> repo, const startup::Args& args, frame::App& app) {
  RepoViews views;
  views.repo = std::move(repo);
  views.selection = app.new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  auto search = app.new_entity<search::CommitSearch>(
      [&](search::CommitSearch::Cx& cx) { return search::CommitSearch(views.repo, views.selection, cx); });
  views.graph = app.new_entity<graph::GraphView>([&](graph::GraphView::Cx& cx) {
    return graph::GraphView(views.repo, views.selection, search, graph::GraphLaunch::of(args), cx);
  });
  views.refs = sidebar::RepoRefs::create(views.repo, app);
  views.graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx& cx) { g.set_refs(views.refs, cx); });
  views.top_bar = app.new_entity<top_bar::TopBar>(
      [&](top_bar::TopBar::Cx& cx) { return top_bar::TopBar(views.repo, search, cx); });
  return views;
}

CentreState RepoViews::centre_state(frame::App&) const { return CentreState{}; }

ScrollState RepoViews::scroll_state(frame::App& app) const {
  ScrollState out;
  out.graph = graph.read(app).list().scroll_offset();
  return out;
}

void RepoViews::focus_main_pane(frame::Window& window, frame::App& app) const {
  if (!window.is_window_active()) return;
  // Only the graph pane exists among the centre panes so far.
  switch (centre_pane(centre_state(app))) {
    case CentrePane::Conflict:
    case CentrePane::WorkingDiff:
    case CentrePane::Explore:
    case CentrePane::Diff:
    case CentrePane::Graph:
      graph.read(app).focus_handle().focus(window);
      break;
  }
}

bool RepoViews::main_pane_has_focus(const frame::Window& window, frame::App& app) const {
  return graph.read(app).focus_handle().contains_focused(window);
}

std::optional<std::string> RepoViews::focused_file(frame::App&) const { return std::nullopt; }

}  // namespace zorv_app::shell
