#pragma once

// The views and models the main window keeps for one loaded repository, all bound to one
// OpenRepo and created in a fixed order: selection, commit search, graph pane, inspection,
// diff pane, refs, explore view, top bar, the actions entities (branches, integrate, stash,
// worktrees, undo, remote), inspector, conflicts and their pane, staging with the commit box
// and the working diff. Members are kept in that order.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/scroll.h"
#include "zorv_app/changes/staging_views.h"
#include "zorv_app/command_line/args.h"
#include "zorv_app/conflicts/conflict_pane.h"
#include "zorv_app/details_panel/details_panel.h"
#include "zorv_app/diff/pane.h"
#include "zorv_app/explore/explore.h"
#include "zorv_app/graph/graph_view.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/integrate/integrate_actions.h"
#include "zorv_app/refs/ref_actions.h"
#include "zorv_app/remotes/remote_actions.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/search/commit_search.h"
#include "zorv_app/selected_commit/selected_commit.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_app/sidebar/sidebar_view.h"
#include "zorv_app/top_bar/top_bar.h"
#include "zorv_app/undo/undo_actions.h"
#include "zorv_app/worktrees/worktree_actions.h"

namespace zorv_app::shell {

using repo::OpenRepo;
using repo::PendingRepo;
using repo::SavedRepoState;
using repo::shared_command_log;

// The one pane that fills the centre, by priority.
enum class CentrePane : uint8_t { Conflict, WorkingDiff, Explore, Diff, Graph };

struct CentreState {
  bool conflict_open = false;      // a conflicted file is open
  bool working_diff_open = false;  // a working-tree file is open
  bool explore_open = false;       // history, blame or compare
  bool file_open = false;          // the inspection has a file open in either slot
};

// The first that holds: the conflict view, the working diff, the explore view, the commit's
// file diff, else the graph.
CentrePane centre_pane(const CentreState& state);

// Where the window's lists stand: the graph list's offset, the second list's offset (explore
// or diff pane) and the commit selected in the explore view's revision list.
struct ScrollState {
  double graph = 0;
  std::optional<double> second;
  std::optional<zorv_git::Oid> explore_commit;
};

struct RepoViews {
  frame::Entity<graph::Selection> selection;
  frame::Entity<graph::GraphView> graph;
  frame::Entity<selected_commit::Inspection> inspection;
  frame::Entity<diff::DiffPane> diff;
  frame::Entity<sidebar::RepoRefs> refs;
  frame::Entity<explore::Explore> explore;
  frame::Entity<top_bar::TopBar> top_bar;
  frame::Entity<refs::BranchActions> branches;  // with the tag actions; both report through one notice
  frame::Entity<integrate::IntegrateActions> integrate;
  frame::Entity<refs::StashActions> stash;
  frame::Entity<worktrees::WorktreeActions> worktrees;
  frame::Entity<undo::UndoActions> undo;
  frame::Entity<remotes::RemoteActions> remotes;
  frame::Entity<details_panel::Inspector> inspector;
  frame::Entity<conflicts::ConflictActions> conflicts;
  frame::Entity<conflicts::ConflictPane> conflict_pane;
  changes::StagingViews staging;
  std::vector<frame::Subscription> subscriptions;
  frame::Entity<OpenRepo> repo;
  frame::Subscription repo_observer;

  // Creates the members for `repo` in their order and hands them to one another. The commit
  // search is held by the graph pane and the top bar only. `owner` says which profile's
  // identity a commit is checked against.
  static RepoViews create(frame::Entity<OpenRepo> repo, const command_line::Args& args, frame::App& app,
                          commit_box::OwnerLookup owner = {});

  // What the sidebar is attached to while this repository is shown.
  sidebar::SidebarRepo sidebar_repo(frame::App& app) const;
  // The state that decides the centre pane.
  CentreState centre_state(frame::App& app) const;
  ScrollState scroll_state(frame::App& app) const;
  // The view that fills the centre pane.
  frame::AnyView centre_view(frame::App& app) const;
  // Gives the keyboard to the pane the centre shows.
  void focus_main_pane(frame::Window& window, frame::App& app) const;
  // The focus is inside the graph, diff, working diff, conflict or explore pane.
  bool main_pane_has_focus(const frame::Window& window, frame::App& app) const;
  // The inspection or the open conflict changed: unless the keyboard is in the search field,
  // the inspector or an open menu, and when it is nowhere, on `root` or in a centre pane, it
  // goes to the pane the centre now shows.
  void after_centre_change(frame::Window& window, const frame::FocusHandle& root, frame::App& app) const;
  // graph::OpenDiff: the selected commit's first file, or the working changes' first file.
  void open_diff(frame::Window& window, frame::App& app) const;
  // A ref's context-menu entries, as the sidebar and the graph offer them.
  std::vector<zorv_ui::components::menu::MenuItem> ref_menu(zorv_git::loader::RefKind kind, const std::string& name,
                                                             frame::App& app) const;
  // The repository-relative path of the open conflict, working-tree file or commit file.
  std::optional<std::string> focused_file(frame::App& app) const;
};

}  // namespace zorv_app::shell
