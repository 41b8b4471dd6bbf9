/*
 * Builds the views of one open repository, joins them, and answers what the centre shows, where it
 * is scrolled and which view gets the keyboard. RepoViews::create makes the entities in the order
 * of their dependencies and links them through setters, callbacks and event subscriptions. The
 * graph and the sidebar draw their ref menus from the same menu_actions, so the entries agree.
 * Which pane is in the centre is not stored: centre_state reads the models anew and centre_pane
 * ranks the answers, and both centre_view and focus_main_pane go by that ranking.
 */
#include "zorv_app/shell/repo_views.h"

#include "frame/window.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_app/explore/entries.h"
#include "zorv_app/integrate/menus.h"
#include "zorv_app/integrate/ref_drag.h"
#include "zorv_app/pull_request/page.h"
#include "zorv_app/repo/short_id.h"

namespace zorv_app::shell {

// Several of these can be open at once, so the order of the tests is a ranking. With a commit's
// file open and the explore view open over it, the explore view is shown, and closing it brings
// the file's diff back. The graph is what remains when nothing is open.
CentrePane centre_pane(const CentreState& state) {
  if (state.conflict_open) return CentrePane::Conflict;
  if (state.working_diff_open) return CentrePane::WorkingDiff;
  if (state.explore_open) return CentrePane::Explore;
  if (state.file_open) return CentrePane::Diff;
  return CentrePane::Graph;
}

namespace {

// The handles the commit and ref menus are built from.
struct MenuHandles {
  frame::Entity<sidebar::RepoRefs> refs;
  frame::Entity<OpenRepo> repo;
  frame::Entity<zorv_ui::components::notice::Notice> notice;
  frame::Entity<integrate::IntegrateActions> integrate;
  frame::Entity<worktrees::WorktreeActions> worktrees;
  frame::Entity<refs::BranchActions> branches;
  frame::Entity<explore::Explore> explore;
};

// Reads the notice out of the top bar, so the top bar must exist before this is called. The result
// holds copies of the handles and does not refer back to the views.
MenuHandles menu_handles(const RepoViews& views, frame::App& app) {
  return {views.refs,      views.repo,     views.top_bar.read(app).notice(), views.integrate, views.worktrees,
          views.branches, views.explore};
}

// The owners of the menus' entries: the branch and tag entries with the pull-request one
// among them, the integrate entries and the worktree entries.
integrate::MenuActions menu_actions(const MenuHandles& h, frame::App& app_ref) {
  frame::App* app = &app_ref;  // the application outlives every repository's views
  integrate::MenuActions actions;
  actions.branches = integrate::BranchEntries{};
  // The runner is read when the entry is built, not when this callback is set up, so each menu
  // works with the state the branch actions have at that moment.
  actions.branches->checkout_commit = [branches = h.branches, app](const zorv_git::Oid& id) {
    return std::vector<graph::MenuItem>{graph::MenuItem::make_action(
        frame::SharedString("Checkout " + std::string(repo::short_id(id).view()) + " (detached HEAD)"),
        branches.read(*app).runner().branch(refs::branch::Checkout{zorv_git::operation::CheckoutTarget::commit(id)}))};
  };
  actions.branches->create_at = [branches = h.branches, app](const zorv_git::Oid& id) {
    const refs::EntryRunner run = branches.read(*app).runner();
    // The start point carries the full id; the shortened one serves only for the labels.
    const refs::StartPoint at{refs::StartPoint::Kind::Commit, {}, id};
    const std::string short_id(repo::short_id(id).view());
    return std::vector<graph::MenuItem>{
        graph::MenuItem::make_action(frame::SharedString("Create branch at " + short_id + "…"),
                                     run.branch(refs::branch::Create{at})),
        graph::MenuItem::make_action(frame::SharedString("Create tag at " + short_id + "…"), run.tag(refs::tag::Create{at}))};
  };
  // Only a local branch gets the pull-request entry, appended to the end of the third of the four
  // lists. For other kinds the lists pass through unchanged.
  actions.branches->ref_entries = [refs = h.refs, repo = h.repo, notice = h.notice, branches = h.branches,
                                   app](graph::RefKind kind, const std::string& name) {
    std::array<std::vector<graph::MenuItem>, 4> lists = branches.read(*app).ref_menu_entries(kind, name, *app);
    if (kind != graph::RefKind::LocalBranch) return lists;
    lists[2].push_back(pull_request::page_item(refs, repo, notice, name, *app));
    return lists;
  };
  actions.integrate = h.integrate;
  actions.worktrees = integrate::WorktreeEntries{};
  actions.worktrees->create_at = [worktrees = h.worktrees](const zorv_git::Oid& id) {
    return std::vector<graph::MenuItem>{worktrees::create_worktree_at_item(worktrees, id)};
  };
  actions.worktrees->create_from = [worktrees = h.worktrees](graph::RefKind kind, const std::string& name) {
    // Worktree entries exist for local and remote branches; another kind, such as a tag, yields an
    // empty list. Past this test the kind is one of two, so a single flag for remote is enough
    // below.
    if (kind != graph::RefKind::LocalBranch && kind != graph::RefKind::RemoteBranch) return std::vector<graph::MenuItem>{};
    return worktrees::ref_entries(worktrees, kind == graph::RefKind::RemoteBranch, name);
  };
  actions.compare = integrate::CompareEntries{};
  actions.compare->with_selected = [explore = h.explore](const zorv_git::Oid& id, const std::optional<zorv_git::Oid>& previous) {
    return explore::compare_with_selected_item(explore, id, previous);
  };
  actions.compare->ref_items = [explore = h.explore, app](graph::RefKind kind, const std::string& name) {
    return explore::compare_ref_items(explore, kind, name, *app);
  };
  return actions;
}

// Opens the history (mode 1) or blame (2) of a file at a commit in the explore view.
void open_in_explore(const frame::Entity<explore::Explore>& view, uint8_t mode, const zorv_git::Oid& commit,
                     const std::string& path, frame::App& app) {
  // A mode other than 1 or 2 leaves the explore view as it was, so callers can tell from its mode
  // whether something is open there.
  view.update(app, [&](explore::Explore& e, explore::Explore::Cx& cx) {
    if (mode == 1) e.open_history(commit, path, std::nullopt, cx);
    if (mode == 2) e.open_blame(commit, path, std::nullopt, cx);
  });
}

// The commit HEAD points to in the loaded history.
std::optional<zorv_git::Oid> head_commit(const OpenRepo& repo) {
  const zorv_git::loader::History* history = repo.history();
  // There is no commit when no history is loaded, when the history has no head row, or when that
  // row lies beyond the rows held, as with head row 500 among 200 rows. The last test also guards
  // the indexing below.
  if (!history || !history->head_row || *history->head_row >= history->rows.size()) return std::nullopt;
  return history->id_of(history->rows[*history->head_row]);
}

// A working-tree file's History and Blame: the file at HEAD in the explore view, which then
// takes the centre from the working diff or the conflict that showed the file.
file_view::HeadExplore head_explore(const RepoViews& views) {
  // The callbacks end up inside the working diff and conflict panes, so they hold weak handles and
  // do not keep the repository or the other views alive. Each call upgrades them again and does
  // nothing, or answers false, once one it needs is gone.
  file_view::HeadExplore out;
  out.available = [repo = views.repo.downgrade(), explore = views.explore.downgrade()](frame::App& a) {
    auto strong = repo.upgrade();
    return strong && explore.upgrade() && head_commit(strong->read(a)).has_value();
  };
  out.open = [repo = views.repo.downgrade(), explore = views.explore.downgrade(),
              staging = views.staging.actions.downgrade(),
              conflicts = views.conflicts.downgrade()](file_view::FileViewMode mode, const std::string& path, frame::App& a) {
    auto strong_repo = repo.upgrade();
    auto view = explore.upgrade();
    if (!strong_repo || !view) return;
    auto head = head_commit(strong_repo->read(a));
    if (!head) return;
    // The cast relies on FileViewMode giving history the value 1 and blame the value 2, the
    // numbers open_in_explore tests for. Renumbering that enum would make this open the wrong view
    // or none.
    open_in_explore(*view, static_cast<uint8_t>(mode), *head, path, a);
    // The panes below are closed only once the explore view has something to show. Closing them is
    // needed because centre_pane ranks the conflict and the working diff above the explore view,
    // which would otherwise stay hidden behind them.
    if (!view->read(a).mode()) return;
    (void)staging.update(a, [](changes::StagingActions& s, auto& scx) { s.close_diff(scx); });
    (void)conflicts.update(a, [](conflicts::ConflictActions& c, auto& ccx) { c.close(ccx); });
  };
  return out;
}

graph::MenuBuilders menu_builders(const RepoViews& views, frame::App& app_ref) {
  frame::App* app = &app_ref;
  // The actions are put together once and copied into both menu callbacks, while the entries are
  // made anew for each menu that opens.
  const integrate::MenuActions actions = menu_actions(menu_handles(views, app_ref), app_ref);
  graph::MenuBuilders builders;
  builders.commit_menu = [actions, app](const zorv_git::Oid& commit, const std::optional<zorv_git::Oid>& previous) {
    return integrate::commit_menu(actions, commit, previous, *app);
  };
  builders.ref_menu = [actions, app](graph::RefKind kind, const std::string& name, std::vector<graph::MenuItem> extra) {
    return integrate::ref_menu(actions, kind, name, std::move(extra), *app);
  };
  builders.stash_menu = [stash = views.stash, app](const zorv_git::Oid& id) {
    return stash.read(*app).stash_menu_items(id, *app);
  };
  // The return type is optional because there may be nothing to undo, in which case the menu gets
  // no such entry.
  builders.undo_item = [undo = views.undo, app]() -> std::optional<graph::MenuItem> {
    return undo::UndoActions::menu_item(undo, *app);
  };
  builders.branch_switcher = [branches = views.branches](frame::Point<float> position, frame::Window& window,
                                                         frame::App& a) {
    branches.update(a, [&](refs::BranchActions& b, refs::BranchActions::Cx& cx) { b.open_branch_menu(position, window, cx); });
  };
  builders.checkout_ref = [branches = views.branches](graph::RefKind kind, const std::string& name, frame::App& a) {
    branches.update(a, [&](refs::BranchActions& b, refs::BranchActions::Cx& cx) { b.checkout_ref(kind, name, cx); });
  };
  return builders;
}

}  // namespace

// The order of the steps matters, since each entity copies handles out of `views` as it stands at
// that point. The graph, the inspection and the search need the selection, the explore view needs
// the inspection and the refs, and staging needs the top bar and the inspector. Moving a step
// above one it depends on would hand it a handle that is not set yet.
RepoViews RepoViews::create(frame::Entity<OpenRepo> repo, const command_line::Args& args, frame::App& app,
                            commit_box::OwnerLookup owner) {
  RepoViews views;
  views.repo = std::move(repo);
  views.selection = app.new_entity<graph::Selection>([](auto&) { return graph::Selection{}; });
  // The search has no field in `views`; the graph and the top bar are given the same entity, so a
  // query typed in the bar and the rows in the graph share one state.
  auto search = app.new_entity<search::CommitSearch>(
      [&](search::CommitSearch::Cx& cx) { return search::CommitSearch(views.repo, views.selection, cx); });
  views.graph = app.new_entity<graph::GraphView>([&](graph::GraphView::Cx& cx) {
    return graph::GraphView(views.repo, views.selection, search, graph::GraphLaunch::of(args), cx);
  });
  views.inspection = selected_commit::Inspection::create(app, views.repo, views.selection);
  views.diff = diff::DiffPane::create(app, views.inspection);
  views.refs = sidebar::RepoRefs::create(views.repo, app);
  views.explore = explore::Explore::create(app, views.repo, views.selection, views.inspection, views.refs);
  {
    // The handle is weak so that the diff pane does not keep the explore view alive. The two
    // callbacks go together: one tells whether there is a view to open in, the other opens it and
    // does nothing once the view is gone.
    auto alive = [weak = views.explore.downgrade()](frame::App&) { return weak.upgrade().has_value(); };
    auto open = [weak = views.explore.downgrade()](uint8_t mode, const zorv_git::Oid& commit, const std::string& path,
                                                   frame::App& a) {
      if (auto strong = weak.upgrade()) open_in_explore(*strong, mode, commit, path, a);
    };
    views.diff.update(app, [&](diff::DiffPane& d, diff::DiffPane::Cx&) {
      d.set_explore_alive(alive);
      d.set_explore_open(open);
    });
  }
  // The graph is made before the refs, so it receives them here and not through its constructor.
  views.graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx& cx) { g.set_refs(views.refs, cx); });
  views.top_bar = app.new_entity<top_bar::TopBar>(
      [&](top_bar::TopBar::Cx& cx) { return top_bar::TopBar(views.repo, search, cx); });
  // The branch actions get a notice of their own, as do the integrate, stash, worktree, undo,
  // remote and conflict actions below. The pull-request entry and staging are handed the top bar's
  // notice instead.
  views.branches = refs::BranchActions::create(
      app, views.repo, views.refs,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.integrate = integrate::IntegrateActions::create(
      app, views.repo, views.refs,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.stash = app.new_entity<refs::StashActions>([&](refs::StashActions::Cx& cx) {
    return refs::StashActions(
        views.repo, views.refs,
        app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }),
        cx);
  });
  views.worktrees = worktrees::WorktreeActions::create(
      app, views.repo, views.refs,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.undo = undo::UndoActions::create(
      app, views.repo,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.top_bar.update(app, [&](top_bar::TopBar& t, top_bar::TopBar::Cx& cx) { t.set_integrate(views.integrate, cx); });
  views.branches.update(app, [&](refs::BranchActions& b, refs::BranchActions::Cx&) {
    b.set_pull_request_item([refs = views.refs, repo = views.repo, notice = views.top_bar.read(app).notice()](
                                const std::string& branch, frame::App& a) {
      return pull_request::page_item(refs, repo, notice, branch, a);
    });
  });
  // menu_builders copies handles out of `views`, so this has to come after the top bar, the
  // branch, integrate, stash, worktree and undo actions and the explore view have been made. A
  // handle set later would not reach the menus.
  views.graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx&) { g.set_menu_builders(menu_builders(views, app)); });
  views.graph.update(app, [&](graph::GraphView& g, graph::GraphView::Cx& gcx) {
    // The graph makes just the label of a ref draggable, while sidebar_repo passes a whole row and
    // true for the second argument. Both hold the integrate actions weakly.
    g.set_ref_drag([integrate = views.integrate.downgrade()](frame::ElementId id, graph::RefKind kind,
                                                             const std::string& name, frame::AnyElement label,
                                                             frame::App& a) {
      return integrate::draggable_ref(std::move(id), false, kind, name, integrate, std::move(label), a);
    });
    g.set_drag_cancel([integrate = views.integrate.downgrade()](frame::App& a) {
      return integrate::cancel_ref_drag(integrate, a);
    }, gcx);
  });
  views.remotes = remotes::RemoteActions::create(
      app, views.repo, views.refs,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.top_bar.update(app, [&](top_bar::TopBar& t, top_bar::TopBar::Cx& tcx) {
    t.set_trailing(frame::AnyView::from(views.remotes), tcx);
  });
  views.inspector =
      details_panel::Inspector::create(app, details_panel::DetailsHandles{views.repo, views.selection, views.inspection});
  views.inspector.update(app, [&](details_panel::Inspector& i, details_panel::Inspector::Cx&) {
    i.set_explore_alive([weak = views.explore.downgrade()](frame::App&) { return weak.upgrade().has_value(); });
    i.set_explore_open([weak = views.explore.downgrade()](uint8_t mode, const zorv_git::Oid& commit,
                                                          const std::string& path, frame::App& a) {
      if (auto strong = weak.upgrade()) open_in_explore(*strong, mode, commit, path, a);
    });
  });
  views.conflicts = conflicts::ConflictActions::create(
      app, views.repo, views.selection,
      app.new_entity<zorv_ui::components::notice::Notice>([](auto&) { return zorv_ui::components::notice::Notice(); }));
  views.conflict_pane = conflicts::ConflictPane::create(app, views.conflicts);
  // Staging takes the inspector and the top bar's notice, so it comes after both. This is the last
  // use of `owner`, which is moved in.
  views.staging = changes::StagingViews::create(app, views.repo, views.selection, views.refs, std::move(owner),
                                                views.top_bar.read(app).notice(), views.inspector);
  views.staging.actions.update(app, [&](changes::StagingActions& s, auto&) { s.set_conflicts(views.conflicts); });
  // head_explore takes handles of the staging actions and the conflicts, so it can be called only
  // now that both exist. The conflict pane gets callbacks built the same way, and a file opened
  // from either pane closes both.
  views.staging.pane.update(app, [&](changes::WorkingDiffPane& p, auto&) { p.set_explore(head_explore(views)); });
  views.conflict_pane.update(app, [&](conflicts::ConflictPane& p, auto&) { p.set_explore(head_explore(views)); });
  views.staging.commit_box.update(app, [&](commit_box::CommitBox& box, commit_box::CommitBox::Cx& cx) {
    box.attach(views.integrate, cx);
  });
  views.inspector.update(app, [&](details_panel::Inspector& i, details_panel::Inspector::Cx& cx) {
    i.set_integrate(views.integrate, cx);
  });
  // A pull changed the work tree: the status and the history are read again at once.
  views.subscriptions.push_back(app.subscribe<remotes::WorkTreeChanged>(
      views.remotes, [repo = views.repo](const auto&, const remotes::WorkTreeChanged&, frame::App& a) {
        const OpenRepo& r = repo.read(a);
        r.request_status();
        r.model()->reload();
      }));
  // An operation stopped on conflicts: the working changes are shown with the first conflict open.
  auto show_first_conflict = [selection = views.selection, conflicts = views.conflicts](frame::App& a) {
    // The selection moves first, so the conflict is opened with the working changes already
    // selected.
    selection.update(a, [](graph::Selection& s, auto& scx) { s.set(graph::WorkingChanges{}, scx); });
    conflicts.update(a, [](conflicts::ConflictActions& c, auto& ccx) { c.open_first_conflict(ccx); });
  };
  views.subscriptions.push_back(app.subscribe<remotes::ConflictsStarted>(
      views.remotes, [show_first_conflict](const auto&, const auto&, frame::App& a) { show_first_conflict(a); }));
  // Remotes and integrate report a stop on conflicts through different event types, so each has
  // its own subscription with the same reaction.
  views.subscriptions.push_back(app.subscribe<integrate::OperationStoppedOnConflicts>(
      views.integrate, [show_first_conflict](const auto&, const auto&, frame::App& a) { show_first_conflict(a); }));
  // A checkout, a stash or a pop moved the work tree: the working changes are shown, also when
  // they came back with conflicts.
  auto show_changes = [selection = views.selection](frame::App& a) {
    selection.update(a, [](graph::Selection& s, auto& scx) { s.set(graph::WorkingChanges{}, scx); });
  };
  views.subscriptions.push_back(app.subscribe<commit_box::ShowWorkingChanges>(
      views.branches, [show_changes](const auto&, const auto&, frame::App& a) { show_changes(a); }));
  // This event names a file, so the conflict of that path is refreshed, where show_first_conflict
  // would pick one by itself.
  views.subscriptions.push_back(app.subscribe<refs::OpenConflict>(
      views.branches, [show_changes, conflicts = views.conflicts](const auto&, const refs::OpenConflict& e, frame::App& a) {
        show_changes(a);
        conflicts.update(a, [&](conflicts::ConflictActions& c, auto& ccx) { c.refresh(e.path, ccx); });
      }));
  views.subscriptions.push_back(app.subscribe<commit_box::ShowWorkingChanges>(
      views.conflicts, [show_changes](const auto&, const auto&, frame::App& a) { show_changes(a); }));
  views.subscriptions.push_back(app.subscribe<commit_box::ShowWorkingChanges>(
      views.stash, [show_changes](const auto&, const auto&, frame::App& a) { show_changes(a); }));
  // The stash actions have two events: one shows the working changes, and this one also opens the
  // first conflict.
  views.subscriptions.push_back(app.subscribe<refs::ShowConflicts>(
      views.stash, [show_first_conflict](const auto&, const auto&, frame::App& a) { show_first_conflict(a); }));
  // A finished operation leaves nothing explored.
  auto close_explore = [explore = views.explore](const auto&, const actions::OperationSucceeded&, frame::App& a) {
    explore.update(a, [](explore::Explore& e, explore::Explore::Cx& cx) { e.close(cx); });
  };
  // Each owner of operations is subscribed separately. A new owner needs a line of its own here,
  // or the explore view would stay open over the graph after its operations succeed.
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.integrate, close_explore));
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.undo, close_explore));
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.branches, close_explore));
  // The tag actions are reached through the branch actions, which must therefore exist by now.
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.branches.read(app).tags(), close_explore));
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.stash, close_explore));
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.remotes, close_explore));
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.staging.commit_box, close_explore));
  views.subscriptions.push_back(app.subscribe<actions::OperationSucceeded>(views.conflicts, close_explore));
  // The lambdas that outlive this function capture copies of handles and not the local `views`, so
  // returning it does not invalidate them. Keep to that when adding a callback: a captured
  // reference to `views` would dangle.
  return views;
}

sidebar::SidebarRepo RepoViews::sidebar_repo(frame::App& app) const {
  sidebar::SidebarRepo out{repo, selection, refs, {}};
  // Unlike the graph's builders, which keep finished menu actions, this keeps only the handles and
  // puts the actions together on each call, with the application passed in.
  out.actions.ref_menu = [handles = menu_handles(*this, app)](graph::RefKind kind, const std::string& name,
                                                              frame::App& a) {
    return integrate::ref_menu(menu_actions(handles, a), kind, name, {}, a);
  };
  // The capture copies the member's handle and not `this`, so the callback stays valid when the
  // RepoViews object is moved or destroyed. The callbacks below do the same.
  out.actions.stash_menu = [stash = stash](const zorv_git::Oid& id, frame::App& app) {
    return stash.read(app).stash_menu_items(id, app);
  };
  out.actions.checkout_ref = [branches = branches](zorv_git::loader::RefKind kind, const std::string& name,
                                                   frame::Window&, frame::App& app) {
    branches.update(app, [&](refs::BranchActions& b, refs::BranchActions::Cx& cx) { b.checkout_ref(kind, name, cx); });
  };
  out.actions.worktree_menu = [actions = worktrees](const std::filesystem::path& path, frame::App& app) {
    return worktrees::menu_items(actions, path, app);
  };
  out.actions.drag_ref = [weak = integrate.downgrade()](frame::ElementId id, graph::RefKind kind, const std::string& name,
                                                        frame::AnyElement row, frame::App& a) {
    return integrate::draggable_ref(std::move(id), true, kind, name, weak, std::move(row), a);
  };
  return out;
}

std::vector<graph::MenuItem> RepoViews::ref_menu(graph::RefKind kind, const std::string& name, frame::App& app) const {
  // The empty list stands where the graph's own ref menu passes its extra entries.
  return integrate::ref_menu(menu_actions(menu_handles(*this, app), app), kind, name, {}, app);
}

// Each flag is read from the model that owns it, so there is no copy to keep in step. The flags
// are independent and more than one may be set; centre_pane settles which one counts.
CentreState RepoViews::centre_state(frame::App& app) const {
  CentreState out;
  out.file_open = inspection.read(app).open() != nullptr;
  out.explore_open = explore.read(app).mode().has_value();
  out.working_diff_open = staging.actions.read(app).diff().open().has_value();
  out.conflict_open = conflicts.read(app).open().has_value();
  return out;
}

ScrollState RepoViews::scroll_state(frame::App& app) const {
  // Where the lists are going, not where the last frame left them: a place restored a moment
  // ago is read before its offsets apply, and must be saved as it was restored.
  ScrollState out;
  out.graph = graph.read(app).list().settling_offset();
  // With a file open under the explore view, the branches below replace this offset by the one of
  // the history or blame, in line with the explore view's higher rank in the centre.
  if (inspection.read(app).open()) out.second = diff.read(app).list_state().settling_offset();
  const explore::Explore& e = explore.read(app);
  if (e.mode() == explore::ExploreMode::History && e.history()) {
    const explore::ExploreHistory& h = *e.history();
    // A pending scroll has not reached the list yet, so it takes precedence: with 640 pending and
    // the list still at 0, 640 is saved.
    out.second = h.pending_scroll.value_or(h.list.settling_offset());
    // A commit still waiting to be selected is saved unless the selection was automatic. Otherwise
    // the commit of the chosen file is taken, and without one the field stays empty.
    if (!h.auto_selected && h.select_on_arrival) {
      out.explore_commit = h.select_on_arrival;
    } else if (auto chosen = e.chosen_file()) {
      out.explore_commit = chosen->first;
    }
  } else if (e.mode() == explore::ExploreMode::Blame && e.blame()) {
    // Blame saves an offset only; the commit to select belongs to the history list.
    out.second = e.blame()->pending_scroll.value_or(e.blame()->list.settling_offset());
  }
  return out;
}

frame::AnyView RepoViews::centre_view(frame::App& app) const {
  switch (centre_pane(centre_state(app))) {
    case CentrePane::Diff:
      return frame::AnyView::from(diff);
    case CentrePane::WorkingDiff:
      return frame::AnyView::from(staging.pane);
    case CentrePane::Conflict:
      return frame::AnyView::from(conflict_pane);
    case CentrePane::Explore:
      return frame::AnyView::from(explore);
    case CentrePane::Graph:
      // The graph shares the return after the switch, so the function has a result on every path.
      break;
  }
  return frame::AnyView::from(graph);
}

void RepoViews::focus_main_pane(frame::Window& window, frame::App& app) const {
  // A window in the background keeps its focus as it is.
  if (!window.is_window_active()) return;
  const CentrePane shown = centre_pane(centre_state(app));
  // This chain has to name each pane other than the graph. One added to CentrePane but missing
  // here would send the keyboard to the graph's handle while another view is on screen.
  const frame::FocusHandle& handle = shown == CentrePane::Diff          ? diff.read(app).focus_handle()
                                     : shown == CentrePane::WorkingDiff ? staging.pane.read(app).focus_handle()
                                     : shown == CentrePane::Explore     ? explore.read(app).focus_handle()
                                     : shown == CentrePane::Conflict    ? conflict_pane.read(app).focus_handle()
                                                                        : graph.read(app).focus_handle();
  // A handle that already has the focus is left alone, so repeated calls do not focus it again.
  if (!handle.is_focused(window)) handle.focus(window);
}

bool RepoViews::main_pane_has_focus(const frame::Window& window, frame::App& app) const {
  // The panes are tested whether or not they are shown, because right after a change of the centre
  // the focus may still sit in the one just replaced. Focus inside a pane's child counts too.
  return graph.read(app).focus_handle().contains_focused(window) ||
         diff.read(app).focus_handle().contains_focused(window) ||
         staging.pane.read(app).focus_handle().contains_focused(window) ||
         explore.read(app).focus_handle().contains_focused(window) ||
         conflict_pane.read(app).focus_handle().contains_focused(window);
}

void RepoViews::after_centre_change(frame::Window& window, const frame::FocusHandle& root, frame::App& app) const {
  // Someone typing in the search keeps the keyboard, even when the centre changes under it.
  if (top_bar.read(app).search_has_focus(window, app)) return;
  const details_panel::Inspector& panel = inspector.read(app);
  // Focus in the inspector, or an open menu of the inspector or the graph, also stays where it is.
  if (panel.focus_handle().contains_focused(window) || panel.menu_open() || graph.read(app).menu().is_open()) return;
  // Focus on some other view, such as a field outside the centre, is left there. The keyboard
  // moves on only when nothing is focused, when the root is, or when a centre pane holds it,
  // including one no longer shown.
  if (window.focused() && !root.is_focused(window) && !main_pane_has_focus(window, app)) return;
  focus_main_pane(window, app);
}

void RepoViews::open_diff(frame::Window& window, frame::App& app) const {
  // Anything but the working changes takes this path, an empty selection and a stash included.
  if (!std::holds_alternative<graph::WorkingChanges>(selection.read(app).value())) {
    // The keyboard follows through the inspection's observer, which leaves it in the inspector.
    inspection.update(
        app, [](selected_commit::Inspection& i, selected_commit::Inspection::Cx& icx) { i.open_first_file(icx); });
    return;
  }
  // The uncommitted changes: the first changed file, in the conflict view when it is conflicted.
  const auto& status = repo.read(app).status();
  // Nothing is opened and the focus does not move while the status has not been read or lists no
  // changes.
  if (!status || status->entries.empty()) return;
  // The entry is copied because `status` refers into the repository's state, which the update
  // below could replace.
  const zorv_git::status::StatusEntry first = status->entries.front();
  staging.actions.update(app, [&](changes::StagingActions& s, frame::Context<changes::StagingActions>& scx) {
    s.open_file(first, scx);
  });
  // Comes after open_file, since the pane to focus is worked out from what is open at this moment.
  focus_main_pane(window, app);
}

std::optional<std::string> RepoViews::focused_file(frame::App& app) const {
  // Asks in the order centre_pane ranks these, so with both a conflict and a commit's file open
  // the conflict's path is returned.
  if (const auto& conflict = conflicts.read(app).open()) return conflict->path;
  if (const auto& working = staging.actions.read(app).diff().open()) return working->request.path;
  if (const auto* open = inspection.read(app).open()) return open->file.path;
  return std::nullopt;
}

}  // namespace zorv_app::shell
