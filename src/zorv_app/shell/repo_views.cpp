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
