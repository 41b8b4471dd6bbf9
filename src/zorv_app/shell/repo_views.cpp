#include "zorv_app/shell/repo_views.h"

#include "frame/window.h"
#include "zorv_app/integrate/menus.h"

namespace zorv_app::shell {

CentrePane centre_pane(const CentreState& state) {
  if (state.conflict_open) return CentrePane::Conflict;
  if (state.working_diff_open) return CentrePane::WorkingDiff;
  if (state.explore_open) return CentrePane::Explore;
  if (state.file_open) return CentrePane::Diff;
  return CentrePane::Graph;
}

namespace {

// The commit and ref menus of the graph. The branch actions are not in the window yet: their
// entries are left empty, and the integrate entries stand alone.
graph::MenuBuilders menu_builders(const RepoViews& views, frame::App& app) {
  integrate::MenuActions actions;
  actions.branches = integrate::BranchEntries{};
  actions.integrate = views.integrate;
  frame::App* in = &app;  // the application outlives every view set
  graph::MenuBuilders builders;
  builders.commit_menu = [actions, in](const zorv_git::Oid& commit, const std::optional<zorv_git::Oid>& previous) {
    return integrate::commit_menu(actions, commit, previous, *in);
  };
  builders.ref_menu = [actions, in](graph::RefKind kind, const std::string& name,
                                    std::vector<zorv_ui::components::menu::MenuItem> extra) {
    return integrate::ref_menu(actions, kind, name, std::move(extra), *in);
  };
  builders.undo_item = [undo = views.undo, in]() -> std::optional<zorv_ui::components::menu::MenuItem> {
    return undo::UndoActions::menu_item(undo, *in);
  };
  return builders;
}

}  // namespace

RepoViews RepoViews::create(frame::Entity<OpenRepo> repo, const startup::Args& args, frame::App& app,
                            commit_box::OwnerLookup owner) {
  RepoViews views;
  views.repo = std::move(repo);
  views.selection = app.new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  auto search = app.new_entity<search::CommitSearch>(
      [&](search::CommitSearch::Cx& cx) { return search::CommitSearch(views.repo, views.selection, cx); });
  views.graph = app.new_entity<graph::GraphView>([&](graph::GraphView::Cx& cx) {
    return graph::GraphView(views.repo, views.selection, search, graph::GraphLaunch::of(args), cx);
  });
  views.inspection = inspection::Inspection::create(app, views.repo, views.selection);
  views.diff = diff::DiffPane::create(app, views.inspection);
  views.refs = sidebar::RepoRefs::create(views.repo, app);
  views.graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx& cx) { g.set_refs(views.refs, cx); });
  views.top_bar = app.new_entity<top_bar::TopBar>(
      [&](top_bar::TopBar::Cx& cx) { return top_bar::TopBar(views.repo, search, cx); });
  views.integrate = integrate::IntegrateActions::create(
      app, views.repo, views.refs,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.undo = undo::UndoActions::create(
      app, views.repo,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.top_bar.update(app, [&](top_bar::TopBar& t, top_bar::TopBar::Cx& cx) { t.set_integrate(views.integrate, cx); });
  views.graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx&) { g.set_menu_builders(menu_builders(views, app)); });
  views.remotes = remotes::RemoteActions::create(
      app, views.repo, views.refs,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.top_bar.update(app, [&](top_bar::TopBar& t, top_bar::TopBar::Cx& tcx) {
    t.set_trailing(frame::AnyView::from(views.remotes), tcx);
  });
  views.inspector =
      inspector::Inspector::create(app, inspector::DetailsHandles{views.repo, views.selection, views.inspection});
  views.staging = changes::StagingViews::create(app, views.repo, views.selection, views.refs, std::move(owner),
                                                views.top_bar.read(app).notice(), views.inspector);
  // A pull changed the work tree: the status and the history are read again at once.
  views.subscriptions.push_back(app.subscribe<remotes::WorkTreeChanged>(
      views.remotes, [repo = views.repo](const auto&, const remotes::WorkTreeChanged&, frame::App& a) {
        const OpenRepo& r = repo.read(a);
        r.request_status();
        r.model()->reload();
      }));
  views.subscriptions.push_back(app.subscribe<remotes::ConflictsStarted>(
      views.remotes, [selection = views.selection](const auto&, const remotes::ConflictsStarted&, frame::App& a) {
        selection.update(a, [](graph::Selection& s, auto& scx) { s.set(graph::WorkingChanges{}, scx); });
      }));
  return views;
}

CentreState RepoViews::centre_state(frame::App& app) const {
  CentreState out;
  out.file_open = inspection.read(app).open() != nullptr;
  out.working_diff_open = staging.actions.read(app).diff().open().has_value();
  return out;
}

ScrollState RepoViews::scroll_state(frame::App& app) const {
  ScrollState out;
  out.graph = graph.read(app).list().scroll_offset();
  if (inspection.read(app).open()) out.second = diff.read(app).list_state().scroll_offset();
  return out;
}

frame::AnyView RepoViews::centre_view(frame::App& app) const {
  // Of the centre panes only the graph and the commit's file diff are in the window so far.
  switch (centre_pane(centre_state(app))) {
    case CentrePane::Diff:
      return frame::AnyView::from(diff);
    case CentrePane::WorkingDiff:
      return frame::AnyView::from(staging.pane);
    case CentrePane::Conflict:
    case CentrePane::Explore:
    case CentrePane::Graph:
      break;
  }
  return frame::AnyView::from(graph);
}

void RepoViews::focus_main_pane(frame::Window& window, frame::App& app) const {
  if (!window.is_window_active()) return;
  const CentrePane shown = centre_pane(centre_state(app));
  const frame::FocusHandle& handle = shown == CentrePane::Diff          ? diff.read(app).focus_handle()
                                     : shown == CentrePane::WorkingDiff ? staging.pane.read(app).focus_handle()
                                                                        : graph.read(app).focus_handle();
  if (!handle.is_focused(window)) handle.focus(window);
}

bool RepoViews::main_pane_has_focus(const frame::Window& window, frame::App& app) const {
  return graph.read(app).focus_handle().contains_focused(window) ||
         diff.read(app).focus_handle().contains_focused(window) ||
         staging.pane.read(app).focus_handle().contains_focused(window);
}

void RepoViews::after_inspection_change(frame::Window& window, const frame::FocusHandle& root, frame::App& app) const {
  if (top_bar.read(app).search_has_focus(window, app)) return;
  const inspector::Inspector& panel = inspector.read(app);
  if (panel.focus_handle().contains_focused(window) || panel.menu_open() || graph.read(app).menu().is_open()) return;
  if (window.focused() && !root.is_focused(window) && !main_pane_has_focus(window, app)) return;
  focus_main_pane(window, app);
}

void RepoViews::open_diff(frame::Window&, frame::App& app) const {
  if (std::holds_alternative<graph::WorkingChanges>(selection.read(app).value())) return;
  // The keyboard follows through the inspection's observer, which leaves it in the inspector.
  inspection.update(app, [](inspection::Inspection& i, inspection::Inspection::Cx& icx) { i.open_first_file(icx); });
}

std::optional<std::string> RepoViews::focused_file(frame::App& app) const {
  if (const auto& working = staging.actions.read(app).diff().open()) return working->request.path;
  if (const auto* open = inspection.read(app).open()) return open->file.path;
  return std::nullopt;
}

}  // namespace zorv_app::shell
