/*
 * Runs the main window: it keeps a list of loaded repositories, shows the one at its front and
 * routes keys, focus and navigation to that one's views. A change of the current repository
 * arrives as an event from the profiles and passes through activate, which reuses or opens the
 * views, and after_activation, which attaches the sidebar, title and keyboard. The views report
 * back through observers set up in open_repo_views; these record places in the navigation history
 * and move the keyboard. Drawing reads the shown repository afresh and binds the window actions
 * for its present state. Work that has to wait for the running update or the next frame is
 * deferred with a weak handle and looks up the shown views again when it runs.
 */
#include "zorv_app/shell/shell.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "frame/animation.h"
#include "frame/text.h"
#include "frame/window.h"
#include "zorv_app/explore/entries.h"
#include "zorv_app/shell/centre_commands.h"
#include "zorv_app/shell/focus_routing.h"
#include "zorv_app/shell/loaded_repos.h"
#include "zorv_app/shell/panel_handles.h"
#include "zorv_app/shell/panel_layout.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_app/settings/models.h"
#include "zorv_app/shell/window_palette.h"
#include "zorv_app/open_in/open_in_run.h"
#include "zorv_app/welcome/welcome.h"
#include "zorv_base/log.h"
#include "zorv_base/memory.h"
#include "zorv_store/store/ui_change.h"
#include "zorv_ui/components/shown_name.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::shell {

namespace {

// Which of the in-progress window actions are bound.
InProgressOperation in_progress_action_state(std::optional<zorv_git::operation::InProgressOperation> operation) {
  using G = zorv_git::operation::InProgressOperation;
  // No operation is a state of its own here; the ApplyingPatches result at the end is for an
  // operation that is running.
  if (!operation) return InProgressOperation::None;
  switch (*operation) {
    case G::Merge:
      return InProgressOperation::Merge;
    case G::Rebase:
      return InProgressOperation::Rebase;
    case G::CherryPick:
      return InProgressOperation::CherryPick;
    case G::Revert:
      return InProgressOperation::Revert;
    case G::Bisect:
      return InProgressOperation::Bisect;
    // Leaves the switch for the return after it, so the function has a result on the path past the
    // switch as well.
    case G::ApplyPatches:
      break;
  }
  return InProgressOperation::ApplyingPatches;
}

constexpr std::string_view kShellTarget = "zorv_app::shell";
// The window title while no repository is shown; after_activation otherwise sets the repository's
// name.
constexpr std::string_view kProductName = "Lorvandel";

// The launch options of a repository opened after start-up: no repository named, no
// benchmark, started now.
command_line::Args later_args() {
  command_line::Args args;
  args.started = timing::Clock::now();
  return args;
}

// A repository still loading has neither a history nor an error and does not count as failed. One
// whose history did load does not count either, even if an error is present. activate uses this to
// choose between bringing kept views to the front and opening the repository anew.
bool failed_to_load(const OpenRepo& repo) { return !repo.history_loaded() && repo.history_error() != nullptr; }

// The top bar leaves room for the sidebar toggle's place when the sidebar is hidden.
void sync_sidebar_gap(const RepoViews* views, frame::App& app) {
  // Callers pass shown() straight in, so null is an ordinary input and means there is no top bar
  // to adjust.
  if (!views) return;
  // The shared layout is a global that exists only after Shared::load; before that the sidebar
  // counts as visible.
  bool hidden = app.has_global<layout::Shared>() && layout::Shared::current(app).sidebar_hidden;
  views->top_bar.update(app, [&](top_bar::TopBar& t, top_bar::TopBar::Cx& tcx) { t.set_sidebar_hidden(hidden, tcx); });
}

frame::AnyElement remote_sheet(const RepoViews* views, frame::App& app) {
  // Two tests are needed below: the pointer is null without views, and what it points to may hold
  // no sheet. In both cases an empty div is returned, so render can add the result as a child
  // without a check.
  const auto* open = views ? &views->remotes.read(app).sheet() : nullptr;
  if (!open || !*open) return frame::into_element(frame::div());
  return frame::into_element(frame::div().absolute().inset(frame::px(0)).child((*open)->host.sheet));
}

void select_changes(const frame::Entity<graph::Selection>& selection, frame::App& app) {
  // The present value is looked at first, so asking for the working changes while they are
  // selected does not set the selection a second time.
  selection.update(app, [](graph::Selection& s, frame::Context<graph::Selection>& scx) {
    if (!std::holds_alternative<graph::WorkingChanges>(s.value())) s.set(graph::WorkingChanges{}, scx);
  });
}

// A first run: nothing named, no repository in any profile, never onboarded. Without a
// store's snapshot nothing is known to be a first run.
bool first_run(const Profiles& profiles, const command_line::Args& args) {
  const auto& snapshot = profiles.snapshot();
  // Benchmark runs and runs that quit after their first rows are left out, so the first-run steps
  // do not cover the window they measure. The path list is taken over all profiles, so a
  // repository in a profile other than the active one also rules out a first run.
  return snapshot && !args.repo && !args.bench && !args.quit_after_first_rows && !snapshot->ui.onboarded &&
         Profiles::all_repo_paths(snapshot.get()).empty();
}

// The close key: closes the innermost view the centre shows (a file, the working diff, the
// explore view, a conflict) or else selects the working changes; false when it is left to outer
// handlers.
bool close_file_view(const RepoViews* views, frame::Window& window, frame::App& app) {
  // The facts are copied into a plain CloseState, close_view_step picks one step from them, and
  // the switch carries it out. With no repository the state keeps its defaults.
  CloseState state;
  state.repo_shown = views != nullptr;
  if (views) {
    CentreState centre = views->centre_state(app);
    state.conflict_open = centre.conflict_open;
    state.working_diff_open = centre.working_diff_open;
    state.explore_open = centre.explore_open;
    const selected_commit::Inspection& inspected = views->inspection.read(app);
    // A path asked for but still waiting for the commit's files counts as a file here, so the
    // close key takes notice of it before its diff appears.
    state.file_open_or_pending = centre.file_open || inspected.pending_path().has_value();
    state.changes_selected = std::holds_alternative<graph::WorkingChanges>(views->selection.read(app).value());
  }
  // The cases that act use views without a null check, so they depend on close_view_step not
  // choosing them while repo_shown is false.
  switch (close_view_step(state)) {
    case CloseStep::Propagate:
      // False travels through run_window_action to the handler made in bind_window_actions, which
      // then lets the action propagate.
      return false;
    case CloseStep::SelectChanges:
      // Returns at once: changing the selection closes no pane, so the keyboard is not moved as it
      // is after the closing steps below.
      select_changes(views->selection, app);
      return true;
    case CloseStep::CloseFile:
      views->inspection.update(
          app, [](selected_commit::Inspection& in, selected_commit::Inspection::Cx& icx) { in.close_file(icx); });
      break;
    case CloseStep::CloseWorkingDiff:
      views->staging.actions.update(app, [](changes::StagingActions& s, auto& scx) { s.close_diff(scx); });
      break;
    case CloseStep::CloseExplore:
      views->explore.update(app, [](explore::Explore& e, explore::Explore::Cx& ecx) { e.close(ecx); });
      break;
    case CloseStep::CloseConflict:
      views->conflicts.update(app, [](conflicts::ConflictActions& c, auto& ccx) { c.close(ccx); });
      break;
    default:
      return true;
  }
  // The keyboard stays in the inspector; anywhere else it goes to the graph.
  if (!views->inspector.read(app).focus_handle().contains_focused(window)) {
    const auto& graph_focus = views->graph.read(app).focus_handle();
    // Focus is taken only while the window is active, and not when the graph has it already.
    if (window.is_window_active() && !graph_focus.is_focused(window)) graph_focus.focus(window);
  }
  return true;
}

// Opens the shown repository's folder, or its focused file, in the editor, the terminal or the
// file manager.
void open_repo_in(WindowAction action, const RepoViews& views, const frame::Entity<Profiles>& profiles,
                  frame::App& app) {
  using W = WindowAction;
  // The two file actions need a path; the repository actions leave focused empty, which is how
  // open_repo_folder is told that the folder itself is meant.
  const bool file = action == W::OpenFileInEditor || action == W::RevealFile;
  std::optional<std::string> focused;
  if (file) {
    focused = views.focused_file(app);
    // With no conflict, working-tree file or commit file open there is nothing to act on, and the
    // key does nothing.
    if (!focused) return;
  }
  // RevealRepo and RevealFile are not named in the chain: they are the two actions that fall
  // through to the file manager.
  const open_in::OpenInKind kind = action == W::OpenRepoInEditor || action == W::OpenFileInEditor
                                       ? open_in::OpenInKind::Editor
                                   : action == W::OpenRepoInTerminal ? open_in::OpenInKind::Terminal
                                                                     : open_in::OpenInKind::FileManager;
  open_in::open_repo_folder(open_in::OpenInContext{views.repo, profiles, views.top_bar.read(app).notice()}, kind,
                            focused, app);
}

// The operations on the shown repository: fetch, pull and push, and those of the operation in
// progress or of a running commit.
void run_repo_operation(WindowAction action, const RepoViews& views, frame::Window& window, frame::App& app) {
  using W = WindowAction;
  // The caller has already checked that a repository is shown, hence the reference. An action that
  // is not one of these operations falls to the default and is ignored.
  switch (action) {
    case W::Fetch:
    case W::Pull:
    case W::Push:
    case W::ForcePush: {
      const auto kind = action == W::Fetch  ? remotes::RemoteKind::Fetch
                        : action == W::Pull ? remotes::RemoteKind::Pull
                        : action == W::Push ? remotes::RemoteKind::Push
                                            : remotes::RemoteKind::ForcePush;
      views.remotes.update(app, [&](remotes::RemoteActions& r, auto& rcx) { r.run(kind, window, rcx); });
      return;
    }
    case W::AbortOperation:
    case W::SkipCommit: {
      // Both alternatives are wrapped in IntegrateRequest because the two branches of the
      // conditional have to share one type.
      integrate::IntegrateRequest request = action == W::AbortOperation
                                                ? integrate::IntegrateRequest(integrate::requests::Abort{})
                                                : integrate::IntegrateRequest(integrate::requests::Skip{});
      views.integrate.update(app, [&](integrate::IntegrateActions& i, integrate::IntegrateActions::Cx& icx) {
        i.run(std::move(request), window.handle().id(), icx);
      });
      return;
    }
    case W::CancelCommit:
      views.staging.commit_box.update(
          app, [](commit_box::CommitBox& b, commit_box::CommitBox::Cx& bcx) { b.cancel_commit(bcx); });
      return;
    case W::CancelOperation:
      // The model can be null, and then there is no runner to cancel on. The result of
      // cancel_running is dropped on purpose, since nothing further is done here either way.
      if (const auto& model = views.repo.read(app).model()) (void)model->runner()->cancel_running();
      return;
    case W::ContinueOperation:
      // The commit box continues with the message in its fields.
      views.staging.commit_box.update(
          app, [&](commit_box::CommitBox& b, commit_box::CommitBox::Cx& bcx) { b.commit(window, bcx); });
      return;
    default:
      return;
  }
}

}  // namespace

// The order of the steps matters. The shared layout is loaded before open_panels, which reads it
// to decide on the command log. The panels, the palette and the profile subscriptions exist before
// activate, because after_activation updates the sidebar and asks the picker whether it is open.
// The first place is recorded last, once there may be a repository to capture.
Shell::Shell(Cx& cx, frame::Window& window, frame::Entity<Profiles> profiles, std::optional<PendingRepo> early,
             const command_line::Args& args)
    : window_id_(window.id()), profiles_(std::move(profiles)), focus_(cx.focus_handle()) {
  follow_profiles(cx);
  follow_window(window, cx);
  std::optional<zorv_store::store::Store> store = profiles_.read(cx.app()).store();
  layout::LayoutTable table;
  // Without a snapshot the table keeps its defaults, and the layout is loaded from those.
  if (const auto& snapshot = profiles_.read(cx.app()).snapshot()) {
    table.sizes = snapshot->ui.layout_sizes;
    table.flags = snapshot->ui.layout_flags;
  }
  layout::Shared::load(table, store, cx.app());
  palette_ =
      cx.new_entity<palette::Palette>([&](palette::Palette::Cx& pcx) { return palette::Palette(pcx, store); });
  // When the palette closes, the keyboard goes back where it was; a pane that is gone by then
  // leaves it nowhere, which the fix-up mends.
  subscriptions_.push_back(cx.observe(palette_, [](Shell& self, const frame::Entity<palette::Palette>& p, Cx& scx) {
    bool open = p.read(scx.app()).is_open();
    // The observer runs on any change of the palette, so the last known state is kept in
    // palette_open_ and only the step from open to closed asks for the focus fix-up.
    if (self.palette_open_ && !open) self.schedule_focus_fix_up(scx);
    self.palette_open_ = open;
  }));
  subscriptions_.push_back(window.observe_activation([weak = cx.weak_entity()](frame::Window& w, frame::App& app) {
    // The observer is called when the window loses activation as well; only gaining it needs the
    // work below.
    if (!w.is_window_active()) return;
    (void)weak.update(app, [&](Shell& s, Cx& c) {
      s.focus_fix_up(w, c);
      // Folders may have moved or gone while the user was elsewhere.
      s.profiles_.update(c.app(), [](Profiles& p, Profiles::Cx& pcx) { p.refresh_probes(pcx); });
    });
  }));
  open_panels(args, window, cx);
  // The steps are set up before the first activation, and independently of it: first_run looks at
  // the profiles and the arguments, not at the loaded views.
  if (first_run(profiles_.read(cx.app()), args)) start_onboarding(cx);

  activate(std::move(early), args, window, cx);
  record_place(cx);

  // Once it has shown to be a repository, the one named on the command line is kept for a
  // start without one.
  if (args.repo && !args.bench && !args.quit_after_first_rows) keep_command_line_repo_once_loaded(cx);
  // The two waits exclude each other through args.repo. In this code only this path leads to
  // restore_loaded_repos, which sets saved_loaded_repos_. So a run with a repository named, or a
  // benchmark, leaves it unset, and save_loaded_repos then writes nothing over the list of an
  // ordinary start.
  if (!args.repo && !args.bench && !args.quit_after_first_rows) restore_loaded_repos_once_shown(store, window, cx);
}

void Shell::follow_profiles(Cx& cx) {
  // The event carries no window, so the handler goes through update_window with the id kept at
  // construction.
  subscriptions_.push_back(cx.subscribe<CurrentRepoChanged>(
      profiles_, [](Shell& self, const frame::Entity<Profiles>&, const CurrentRepoChanged&, Cx& scx) {
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App&) {
          self.activate(std::nullopt, later_args(), w, scx);
          // The restore has to follow activate, because restore gives up unless the place's
          // repository is the current one and is shown. Going back from repository B to A, step
          // leaves A's place pending and makes A current; this event then activates A and applies
          // the place. record_place comes last and so sees the result of both.
          if (auto place = self.nav_.take_pending_restore()) self.restore(*place, w, scx);
          self.record_place(scx);
        });
      }));
  // Runs on any change of the profiles, not just a removal; prune_loaded_repos returns early when
  // nothing is dropped.
  subscriptions_.push_back(
      cx.observe(profiles_, [](Shell& self, const frame::Entity<Profiles>&, Cx& scx) { self.prune_loaded_repos(scx); }));
  toaster_ = zorv_ui::components::toast::Toaster::global(cx.app());
  // The welcome screen and the first-run steps show the chooser's notice where the user asked;
  // over a repository (or the settings) it comes as a toast.
  subscriptions_.push_back(cx.subscribe<profiles::ChooserUnavailable>(
      profiles_, [](Shell& self, const auto&, const profiles::ChooserUnavailable& event, Cx& scx) {
        if (self.onboarding_ || (!self.shown() && !self.settings_page_)) return;
        self.toaster_.update(scx.app(), [&](zorv_ui::components::toast::Toaster& t, auto& tcx) {
          t.show(std::nullopt, zorv_ui::components::toast::ToastKind::Failure, frame::SharedString(event.notice), tcx);
        });
      }));
}

void Shell::follow_window(frame::Window& window, Cx& cx) {
  // The callback holds the shell weakly, so the remembered window does not keep it alive and a
  // call after its end does nothing.
  settings::Models::remember_main_window(
      window.handle(),
      [weak = cx.weak_entity()](std::optional<settings::SettingsPane> pane, frame::Window& w, frame::App& app) {
        (void)weak.update(app, [&](Shell& self, Cx& scx) { self.open_settings(pane, w, scx); });
      },
      cx.app());
  const auto* appearance = cx.app().try_global<settings::AppearanceState>();
  // Until an appearance state exists, toasts go to the bottom centre.
  settings::apply_toast_position(appearance ? appearance->toasts : zorv_store::store::ToastPlacement::BottomCenter,
                                 cx.app());
  subscriptions_.push_back(window.observe_appearance([](frame::Window& w, frame::App& app) {
    auto now = w.appearance();
    // The platform can report two dark appearances; both count as dark, and the remaining ones as
    // light.
    settings::set_system_appearance(now == frame::WindowAppearance::Dark || now == frame::WindowAppearance::VibrantDark,
                                    app);
  }));
  subscriptions_.push_back(window.observe_dropped_paths(
      [profiles = profiles_, weak = cx.weak_entity()](const std::vector<std::string>& paths, frame::Window&,
                                                      frame::App& app) {
        // While the first-run steps show, only their repositories step takes folders.
        if (auto shell = weak.upgrade()) {
          // Past the first-run steps onboarding() is empty and dropped folders are taken in any
          // view. If the shell is already gone the check is skipped and the folders still go to
          // the profiles, which the callback holds itself.
          const auto& first_run = shell->read(app).onboarding();
          if (first_run && first_run->read(app).step() != onboarding::OnboardingStep::Repositories) return;
        }
        std::vector<std::filesystem::path> folders(paths.begin(), paths.end());
        profiles.update(app, [&](Profiles& p, Profiles::Cx& pcx) { p.add_repos(std::move(folders), pcx); });
      }));
}

// Creates the window's panels and sheets and subscribes to what they report. It has to run after
// the shared layout is loaded and before activate. The subscriptions go to the shell's own list,
// so unlike those of open_repo_views they do not end when a repository is dropped.
void Shell::open_panels(const command_line::Args& args, frame::Window& window, Cx& cx) {
  command_log_ = cx.new_entity<command_log::CommandLogPanel>([&](command_log::CommandLogPanel::Cx&) {
    return command_log::CommandLogPanel(shared_command_log(), profiles_.read(cx.app()).workers());
  });
  subscriptions_.push_back(
      cx.observe(command_log_, [](Shell& self, const frame::Entity<command_log::CommandLogPanel>& panel, Cx& scx) {
        bool open = panel.read(scx.app()).is_open();
        // toggle_command_log updates command_log_open_ itself, so after it this observer finds
        // nothing changed. It does its work when the panel opened or closed by some other way.
        if (open == self.command_log_open_) return;
        self.command_log_open_ = open;
        scx.notify();
      }));
  // The panel is toggled rather than told to open, so this line depends on a new panel being
  // closed.
  if (!layout::Shared::current(cx.app()).command_log_hidden) toggle_command_log(cx);
  crash_offer_ = crash::offer_saved_report(profiles_.read(cx.app()).workers(), !args.bench && !args.quit_after_first_rows,
                                           window, cx.app());
  // The offer's sheet may have taken the keyboard before any pane had it: once the sheet is
  // gone, the keyboard must not stay with nothing.
  subscriptions_.push_back(cx.observe(crash_offer_, [](Shell& self, const frame::Entity<crash::CrashOffer>& o, Cx& scx) {
    bool open = o.read(scx.app()).sheet().has_value();
    // As with the palette, only the step from open to closed matters, since the observer also runs
    // for other changes of the offer.
    if (self.crash_offer_open_ && !open) self.schedule_focus_fix_up(scx);
    self.crash_offer_open_ = open;
  }));

  sidebar_ = cx.new_entity<sidebar::Sidebar>(
      [&](sidebar::Sidebar::Cx& scx) { return sidebar::Sidebar(profiles_, window, scx); });
  subscriptions_.push_back(cx.subscribe<sidebar::SidebarEvent>(
      sidebar_, [](Shell& self, const auto&, const sidebar::SidebarEvent& event, Cx& scx) {
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App&) {
          // The picker request is the one event handled by name; any other sidebar event is taken
          // as giving up the keyboard, which goes to the main pane or, without a repository, to
          // the root.
          if (event == sidebar::SidebarEvent::OpenRepoPicker) {
            self.run_window_action(WindowAction::OpenRepoPicker, w, scx);
          } else if (const RepoViews* views = self.shown()) {
            views->focus_main_pane(w, scx.app());
          } else if (!self.focus_.is_focused(w)) {
            self.focus_.focus(w);
          }
        });
      }));

  picker_ = cx.new_entity<repo_picker::RepoPicker>(
      [&](repo_picker::RepoPicker::Cx& pcx) { return repo_picker::RepoPicker(profiles_, pcx); });
  clone_sheet_ = cx.new_entity<clone::CloneSheet>(
      [&](clone::CloneSheet::Cx&) { return clone::CloneSheet(profiles_, shared_command_log()); });
  subscriptions_.push_back(cx.subscribe<repo_picker::RepoPickerEvent>(
      picker_, [](Shell& self, const auto&, const repo_picker::RepoPickerEvent& event, Cx& scx) {
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App& app) {
          switch (event) {
            case repo_picker::RepoPickerEvent::AddRequested:
              self.profiles_.update(app, [](Profiles& p, Profiles::Cx& pcx) { p.pick_folders_to_add(pcx); });
              break;
            case repo_picker::RepoPickerEvent::CloneRequested:
              self.clone_sheet_.update(app, [&](clone::CloneSheet& c, clone::CloneSheet::Cx& ccx) { c.open(w, ccx); });
              break;
            case repo_picker::RepoPickerEvent::Dismissed:
              // With a repository shown this gives the keyboard to its main pane; otherwise the
              // root takes it.
              self.focus_root_if_idle(w, scx);
              break;
          }
        });
      }));
}

// onboarding_ holds a value exactly while the steps are on show, and other code tests it for that:
// the drop handler, the chooser notice and the focus fix-up.
void Shell::start_onboarding(Cx& cx) {
  onboarding_ = cx.new_entity<onboarding::Onboarding>(
      [&](onboarding::Onboarding::Cx& ocx) { return onboarding::Onboarding(profiles_, ocx); });
  subscriptions_.push_back(cx.subscribe<onboarding::OnboardingEvent>(
      *onboarding_, [](Shell& self, const auto&, const onboarding::OnboardingEvent& event, Cx& scx) {
        // Done ends the steps. Whatever else the steps report is treated as a request for the
        // clone sheet, so a new kind of event needs its own branch here.
        if (event == onboarding::OnboardingEvent::Done) {
          self.finish_onboarding(scx);
          return;
        }
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App& app) {
          self.clone_sheet_.update(app, [&](clone::CloneSheet& c, clone::CloneSheet::Cx& ccx) { c.open(w, ccx); });
        });
      }));
}

void Shell::keep_command_line_repo_once_loaded(Cx& cx) {
  // One function serves as observer and as a direct call. While the history is neither loaded nor
  // failed it returns and waits for the next change.
  auto keep_when_loaded = [](Shell&, const frame::Entity<OpenRepo>& r, Cx& scx) {
    const OpenRepo& opened = r.read(scx.app());
    if (!opened.history_loaded() && !opened.history_error()) return;
    bool loaded = !opened.history_error();
    std::filesystem::path path = opened.path();
    // The wait is ended in a deferred step because resetting command_line_wait_ destroys the
    // subscription whose callback may be running right now. The path and the outcome are copied,
    // as the reference to the repository does not last until then.
    scx.app().defer([weak = scx.weak_entity(), loaded, path](frame::App& app) {
      (void)weak.update(app, [&](Shell& s, Cx&) {
        // The subscription doubles as a once-only mark. If two changes each queued a deferred
        // step, the first clears it and the second stops here.
        if (!s.command_line_wait_) return;
        s.command_line_wait_.reset();
        // A path that turned out not to load ends the wait but is not kept.
        if (!loaded) return;
        s.profiles_.update(app, [&](Profiles& p, Profiles::Cx& pcx) { p.keep_command_line_repo(path, pcx); });
      });
    });
  };
  if (const RepoViews* views = shown()) {
    command_line_wait_ = cx.observe(views->repo, keep_when_loaded);
    // The load may already have finished, in which case no further change need come; this call
    // covers that. It must follow the assignment above, since the deferred step does nothing while
    // command_line_wait_ is empty.
    keep_when_loaded(*this, views->repo, cx);
  }
}

void Shell::restore_loaded_repos_once_shown(const std::optional<zorv_store::store::Store>& store, frame::Window& window,
                                            Cx& cx) {
  std::vector<std::filesystem::path> saved;
  // Without a store the list stays empty, and restore_loaded_repos still runs and starts from an
  // empty saved list.
  if (store) saved = store->snapshot()->ui.loaded_repos;
  const RepoViews* views = shown();
  const OpenRepo* repo = views ? &views->repo.read(cx.app()) : nullptr;
  // The other repositories are opened only after the shown one has loaded or failed. With none
  // shown, or with one that is already finished, there is nothing to wait for and they are opened
  // at once.
  if (repo && !repo->history_loaded() && !repo->history_error()) {
    preload_wait_ = cx.observe(views->repo, [saved](Shell&, const frame::Entity<OpenRepo>& r, Cx& scx) {
      const OpenRepo& opened = r.read(scx.app());
      if (!opened.history_loaded() && !opened.history_error()) return;
      // Deferred for the same reason as the command-line wait: preload_wait_ owns the subscription
      // this callback belongs to, so it cannot be reset from inside it.
      scx.app().defer([weak = scx.weak_entity(), saved](frame::App& app) {
        (void)weak.update(app, [&](Shell& s, Cx& c) {
          s.preload_wait_.reset();
          app.update_window(s.window_id_, [&](frame::Window& w, frame::App&) { s.restore_loaded_repos(saved, w, c); });
        });
      });
    });
  } else {
    restore_loaded_repos(std::move(saved), window, cx);
  }
}

// Shows the profiles' current repository, or the welcome screen when there is none. The entry at
// the front of repos_ is the one shown; views found in the list are reused with the state they
// have, and others are opened and inserted.
void Shell::activate(std::optional<PendingRepo> early, const command_line::Args& args, frame::Window& window, Cx& cx) {
  std::optional<std::filesystem::path> current = profiles_.read(cx.app()).current_repo();
  // Cleared first because repos_ alone does not tell what is on screen: without a current
  // repository the kept ones stay loaded while none is shown.
  repo_shown_ = false;
  if (current) {
    auto at = repos_.find(*current);
    // A kept repository that failed to load is not brought back as it is. It takes the other
    // branch and is opened again, so selecting it once more works as a retry.
    if (at && !failed_to_load(repos_[*at].value.repo.read(cx.app()))) {
      repos_.move_to_front(*at);
      // The views already exist, so a repository opened ahead of them is not needed.
      early.reset();
    } else {
      RepoViews views = open_repo_views(*current, std::move(early), args, window, cx);
      // The path is the one the repository reports, which may be spelled differently from the one
      // asked for. It is read into a local first because views is moved from in the insert call,
      // where the order of the arguments is not fixed.
      std::filesystem::path path = views.repo.read(cx.app()).path();
      // insert hands back the views it pushed out, if any; they live until the end of this block,
      // so their name can still be logged.
      if (auto displaced = repos_.insert(std::move(path), std::move(views))) {
        ZORV_DEBUG(kShellTarget, "repo no longer kept loaded",
                   zorv_base::log::display("repo", displaced->repo.read(cx.app()).name().str()));
        zorv_base::memory::give_back_soon();
      }
    }
    repo_shown_ = true;
  }
  after_activation(window, cx);
}

void Shell::after_activation(frame::Window& window, Cx& cx) {
  // Only the front repository's inspection keeps large diffs.
  for (size_t i = 0; i < repos_.size(); ++i) {
    // Without a shown repository no entry counts as the front, so every one is made inactive. The
    // comparisons below leave alone those whose state already fits.
    bool front = repo_shown() && i == 0;
    repos_[i].value.inspection.update(cx.app(),
                                      [&](selected_commit::Inspection& in, selected_commit::Inspection::Cx& icx) {
                                        if (in.active() != front) in.set_active(front, icx);
                                      });
    repos_[i].value.remotes.update(cx.app(), [&](remotes::RemoteActions& r, auto& rcx) {
      if (r.active() != front) r.set_active(front, rcx);
    });
  }
  // Stays empty without a shown repository, so the sidebar is told to let go of the former one.
  std::optional<sidebar::SidebarRepo> attached;
  if (const RepoViews* views = shown()) attached = views->sidebar_repo(cx.app());
  sidebar_.update(cx.app(), [&](sidebar::Sidebar& s, sidebar::Sidebar::Cx& scx) { s.show_repo(std::move(attached), scx); });
  if (const RepoViews* views = shown()) {
    // A repository whose change watcher failed is reread each time it comes to the front.
    if (views->repo.update(cx.app(), [](OpenRepo& r, auto&) { return r.refresh_if_unwatched(); })) {
      // A reread through refresh_if_unwatched is followed by a request for all the refs, so the
      // sidebar's data is brought up to date along with it.
      views->refs.read(cx.app()).request(sidebar::RepoRefs::kAllFlags);
    }
    sync_sidebar_gap(views, cx.app());
    views->focus_main_pane(window, cx.app());
    window.set_title(zorv_ui::components::shown_name(views->repo.read(cx.app()).name().view()));
  } else {
    // An inactive window does not take focus here; when it is activated, the observer set up in
    // the constructor runs the fix-up.
    if (window.is_window_active() && !focus_.is_focused(window)) focus_.focus(window);
    window.set_title(kProductName);
  }
  save_loaded_repos(cx);
  // This comes after the focus calls above: an open picker takes the keyboard back from the pane
  // that was just given it. With the picker closed the call returns at once.
  refresh_picker(window, cx);
  cx.notify();
}

void Shell::finish_onboarding(Cx& cx) {
  // A second Done finds nothing to finish, so the flag is not written twice.
  if (!onboarding_) return;
  onboarding_.reset();
  // Without a store the steps still close; only the mark that they were done is not written.
  if (const auto& store = profiles_.read(cx.app()).store()) store->update_ui_state(zorv_store::store::ui_change::SetOnboarded{});
  cx.app().update_window(window_id_, [&](frame::Window& w, frame::App&) { focus_root_if_idle(w, cx); });
  cx.notify();
}

void Shell::open_picker(frame::Window& window, Cx& cx) {
  std::vector<repo_picker::LoadedRepo> loaded;
  // The list goes over in the order of repos_, so the shown repository comes first.
  for (const auto& entry : repos_) loaded.push_back(repo_picker::LoadedRepo{entry.path, entry.value.repo});
  picker_.update(cx.app(), [&](repo_picker::RepoPicker& p, repo_picker::RepoPicker::Cx& pcx) {
    p.open(std::move(loaded), window, pcx);
  });
}

void Shell::refresh_picker(frame::Window& window, Cx& cx) {
  // Called on each activation, whether or not the picker is showing.
  if (!picker_.read(cx.app()).is_open()) return;
  std::vector<repo_picker::LoadedRepo> loaded;
  for (const auto& entry : repos_) loaded.push_back(repo_picker::LoadedRepo{entry.path, entry.value.repo});
  picker_.update(cx.app(), [&](repo_picker::RepoPicker& p, repo_picker::RepoPicker::Cx& pcx) {
    p.refresh_open_repos(std::move(loaded), window, pcx);
    p.focus(window, pcx);
  });
}

// Opens one repository, creates its views and connects them to the shell. Used both for the
// repository about to be shown and for those restored behind it, so the observers below must not
// assume that their repository is in front. The subscriptions are stored in the views themselves
// and end when the views are dropped from repos_.
RepoViews Shell::open_repo_views(const std::filesystem::path& path, std::optional<PendingRepo> early,
                                 const command_line::Args& args, frame::Window&, Cx& cx) {
  const Profiles& profiles = profiles_.read(cx.app());
  // An early repository is used only when it is for this very path; the current one may be
  // different from the one that was opened ahead.
  if (!early || !same_path(early->path, path)) {
    SavedRepoState saved = repo::saved_repo_state(profiles.store(), path);
    // The path is copied out first because saved is moved from in the same call.
    std::filesystem::path opened = saved.path;
    early = OpenRepo::open(profiles.workers(), opened, std::move(saved));
  }
  RepoViews views = RepoViews::create(OpenRepo::create(cx.app(), std::move(*early)), args, cx.app(),
                                      commit_box::store_owner(profiles.store()));
  // A diff of the explore view that closes gives the keyboard back to the view.
  views.explore.update(cx.app(), [&](explore::Explore& e, explore::Explore::Cx&) { e.set_window(window_id_); });
  views.conflicts.update(cx.app(), [&](conflicts::ConflictActions& c, auto&) { c.set_profiles(profiles_); });
  views.top_bar.update(cx.app(), [&](top_bar::TopBar& t, top_bar::TopBar::Cx& tcx) { t.set_profiles(profiles_, tcx); });
  views.staging.panel.update(cx.app(), [&](changes::StagingPanel& p, auto&) {
    p.set_open_in(open_in::OpenInContext{views.repo, profiles_, views.top_bar.read(cx.app()).notice()});
  });
  // An emptied working diff pane gives the keyboard to the pane the centre shows now.
  views.subscriptions.push_back(cx.observe(
      views.staging.actions, [](Shell& self, const frame::Entity<changes::StagingActions>& changed, Cx& scx) {
        // A kept repository behind the front one goes on reporting changes. Comparing the entities
        // makes sure that only the shown one moves the keyboard, records a place or causes a
        // redraw.
        const RepoViews* front = self.shown();
        if (!front || front->staging.actions != changed) return;
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App& app) {
          if (front->staging.pane_focused_without_diff(w, app)) front->focus_main_pane(w, app);
        });
        self.record_place(scx);
        scx.notify();
      }));
  views.subscriptions.push_back(cx.app().subscribe<commit_box::ShowWorkingChanges>(
      views.staging.commit_box,
      [selection = views.selection](const frame::Entity<commit_box::CommitBox>&, const commit_box::ShowWorkingChanges&,
                                    frame::App& app) { select_changes(selection, app); }));
  views.subscriptions.push_back(
      cx.observe(views.inspection, [](Shell& self, const frame::Entity<selected_commit::Inspection>& changed, Cx& scx) {
        const RepoViews* front = self.shown();
        // As above, an inspection behind the front one must not move the keyboard of the pane on
        // screen.
        if (!front || front->inspection != changed) return;
        self.after_centre_change(scx);
      }));
  views.subscriptions.push_back(cx.observe(
      views.selection, [](Shell& self, const frame::Entity<graph::Selection>&, Cx& scx) { self.record_place(scx); }));
  views.subscriptions.push_back(cx.observe(
      views.explore, [](Shell& self, const frame::Entity<explore::Explore>&, Cx& scx) { self.record_place(scx); }));
  // A conflict opened takes the keyboard from the pane it replaces; one that closed itself once
  // resolved leaves it to the pane shown now.
  views.subscriptions.push_back(
      cx.observe(views.conflicts, [](Shell& self, const frame::Entity<conflicts::ConflictActions>& changed, Cx& scx) {
        const RepoViews* front = self.shown();
        // A change behind the front one leaves the keyboard alone and just records the place
        // shown.
        if (!front || front->conflicts != changed) {
          self.record_place(scx);
          return;
        }
        self.after_centre_change(scx);
      }));
  // The explore view opened or closed: the keyboard goes to the pane the centre shows now.
  views.subscriptions.push_back(cx.subscribe<explore::ModeChanged>(
      views.explore, [](Shell& self, const frame::Entity<explore::Explore>& changed, const explore::ModeChanged&, Cx& scx) {
        const RepoViews* front = self.shown();
        if (!front || front->explore != changed) return;
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App&) {
          // Deferred past the running update, so the centre is asked for its pane once the mode
          // change is complete. The shown views are looked up again inside, as another repository
          // may have come to the front meanwhile.
          w.defer(scx.app(), [weak = scx.weak_entity()](frame::Window& dw, frame::App& app) {
            (void)weak.update(app, [&](Shell& s, Cx& c) {
              if (const RepoViews* v = s.shown()) v->focus_main_pane(dw, c.app());
            });
          });
        });
        scx.notify();
      }));
  // The remote actions' sheet is drawn over the whole window.
  views.subscriptions.push_back(
      cx.observe(views.remotes, [](Shell&, const frame::Entity<remotes::RemoteActions>&, Cx& scx) { scx.notify(); }));
  return views;
}

void Shell::after_centre_change(Cx& cx) {
  // After the current update, while the last frame still tells where the keyboard was.
  cx.app().update_window(window_id_, [&](frame::Window& w, frame::App&) {
    w.defer(cx.app(), [weak = cx.weak_entity()](frame::Window& dw, frame::App& app) {
      (void)weak.update(app, [&](Shell& s, Cx& c) {
        // The views decide whether the keyboard moves at all; the shell passes its own root focus
        // so that a keyboard resting there counts as free. shown() is read again, since the
        // pointer of an earlier moment may no longer be valid.
        if (const RepoViews* v = s.shown()) v->after_centre_change(dw, s.focus_, c.app());
      });
    });
  });
  // Only the keyboard waits for the deferred step; the place is recorded right away.
  record_place(cx);
  cx.notify();
}

std::optional<std::pair<std::filesystem::path, frame::Entity<OpenRepo>>> Shell::repo_for_path(
    const std::filesystem::path& path) const {
  // Searches all the kept repositories, not just the shown one, and does not open one that is
  // missing.
  auto at = repos_.find(path);
  if (!at) return std::nullopt;
  return std::pair{repos_[*at].path, repos_[*at].value.repo};
}

// Opens the saved repositories that are still wanted behind the shown one. repos_to_restore
// chooses from the saved list, given what is already kept, the limit on kept repositories and two
// tests: the profiles list the path, and it exists on disk.
void Shell::restore_loaded_repos(std::vector<std::filesystem::path> saved, frame::Window& window, Cx& cx) {
  // From here on save_loaded_repos is allowed to write. The list is set before anything is opened,
  // so the call at the end compares the outcome with what was stored.
  saved_loaded_repos_ = saved;
  const Profiles& profiles = profiles_.read(cx.app());
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : repos_) kept.push_back(entry.path);
  auto listed = [&](const std::filesystem::path& p) { return profiles.has_repo(p); };
  auto exists = [](const std::filesystem::path& p) {
    std::error_code error;
    // The overload with an error code does not throw; a path that cannot be examined counts as
    // absent.
    return std::filesystem::exists(p, error);
  };
  for (const auto& path : repos_to_restore(saved, kept, repos_.limit(), listed, exists)) {
    RepoViews views = open_repo_views(path, std::nullopt, later_args(), window, cx);
    std::filesystem::path opened = views.repo.read(cx.app()).path();
    // The shown repository must stay at index 0, since after_activation takes that entry as the
    // front one. So these are added with push and do not go through activate.
    repos_.push(std::move(opened), std::move(views));
  }
  // If a saved repository has gone or was not listed, the list that is kept now differs from the
  // stored one and replaces it.
  save_loaded_repos(cx);
}

void Shell::save_loaded_repos(Cx& cx) {
  // Unset until restore_loaded_repos has run. Without this check the first activation would store
  // a list of just the shown repository before the saved one had been used.
  if (!saved_loaded_repos_) return;
  const Profiles& profiles = profiles_.read(cx.app());
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : repos_) kept.push_back(entry.path);
  // The predicate tells repos_to_save which paths a profile lists; a repository opened from the
  // command line may be kept without being in one.
  auto paths = repos_to_save(kept, [&](const std::filesystem::path& p) { return profiles.has_repo(p); });
  // Activations and profile changes call this often, and an unchanged list is not written again.
  if (same_paths(paths, *saved_loaded_repos_)) return;
  // Remembered before the write and even without a store, so the same list is not taken for a
  // change next time.
  saved_loaded_repos_ = paths;
  if (const auto& store = profiles.store()) store->update_ui_state(zorv_store::store::ui_change::SetLoadedRepos{paths});
}

void Shell::prune_loaded_repos(Cx& cx) {
  const Profiles& profiles = profiles_.read(cx.app());
  const auto& current = profiles.current_repo();
  auto dropped = repos_.retain([&](const KeptRepos<RepoViews>::Entry& entry) {
    // The current repository stays even if no profile lists it, as can be the case for one named
    // on the command line; dropping it would empty the window.
    return (current && same_path(entry.path, *current)) || profiles.has_repo(entry.path);
  });
  // With no entry left there is no front one, and shown() must not point into an empty list.
  if (repos_.empty()) repo_shown_ = false;
  // Runs before the early return because the stored list can change without anything being
  // dropped, for instance when a kept repository has just been added to a profile.
  save_loaded_repos(cx);
  if (dropped.empty()) return;
  zorv_base::memory::give_back_soon();
  cx.notify();
}

uint32_t Shell::graph_page(frame::App& app) const {
  const RepoViews* views = shown();
  if (!views) return 1;
  float height = views->graph.read(app).list().viewport_size().height;
  // Counts whole rows and gives at least one: a height of 10.7 rows gives 10, and a list not yet
  // laid out, with height 0, gives 1. The rounded value is compared with 1 so that the history
  // does not get a page of no rows.
  return std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(height / graph::kRowHeight)));
}

namespace {

NavScroll nav_scroll(const ScrollState& scroll) {
  // A missing second offset becomes 0, the top of the list, so restoring such a place scrolls to
  // the start.
  return NavScroll{scroll.graph, scroll.second.value_or(0), scroll.explore_commit};
}

}  // namespace

// Describes what is on screen as a place to come back to. The tests run in the order of the
// centre's priority: conflict, working diff, explore view, commit file. An open conflict is
// therefore recorded even while a commit file is open beneath it.
std::optional<NavPlace> Shell::capture(Cx& cx) const {
  const RepoViews* views = shown();
  const auto& current = profiles_.read(cx.app()).current_repo();
  if (!views || !current) return std::nullopt;
  NavPlace place;
  place.repo = *current;
  // The plain graph with a commit or the working changes selected; it stands if none of the tests
  // below holds.
  place.view.kind = NavView::Kind::Commit;
  const explore::Explore& explored = views->explore.read(cx.app());
  const auto* open = views->inspection.read(cx.app()).open();
  if (const auto& conflict = views->conflicts.read(cx.app()).open()) {
    place.view.kind = NavView::Kind::Conflict;
    place.view.path = conflict->path;
  } else if (const auto& working = views->staging.actions.read(cx.app()).diff().open()) {
    place.view.kind = NavView::Kind::WorkingChange;
    place.view.path = working->request.path;
    place.view.staged = working->request.staged;
  } else if (explored.mode() == explore::ExploreMode::History && explored.history()) {
    place.view.kind = NavView::Kind::FileHistory;
    place.view.path = explored.history()->path;
    place.view.commit = explored.history()->start;
  } else if (explored.mode() == explore::ExploreMode::Blame && explored.blame()) {
    place.view.kind = NavView::Kind::Blame;
    place.view.path = explored.blame()->path;
    place.view.commit = explored.blame()->commit;
  } else if (auto sides = explored.compared_revisions()) {
    place.view.kind = NavView::Kind::Comparison;
    place.view.compared = std::move(sides);
  } else if (open) {
    place.view.kind = NavView::Kind::CommitFile;
    place.view.path = open->file.path;
  } else if (const auto& pending = views->inspection.read(cx.app()).pending_path()) {
    // A file asked for while the commit's files load is the place being shown.
    place.view.kind = NavView::Kind::CommitFile;
    place.view.path = *pending;
  }
  // The selection is kept next to the view, because a file path has a meaning only together with
  // the commit or changes it was opened from.
  place.selection = views->selection.read(cx.app()).value();
  place.scroll = nav_scroll(views->scroll_state(cx.app()));
  return place;
}

void Shell::record_place(Cx& cx) {
  // Without a shown repository there is no place and the history stays as it is. The page size in
  // rows goes along with the place and depends on the graph's present height.
  if (auto place = capture(cx)) nav_.record(std::move(*place), graph_page(cx.app()));
}

void Shell::step(NavHistory::Direction direction, frame::Window& window, Cx& cx) {
  const Profiles& profiles = profiles_.read(cx.app());
  zorv_store::store::ProfilePtr active = profiles.active();
  // Tells the history which places can still be shown, so a step can pass over the others. The
  // current repository is accepted as it is; another must be listed in the active profile and
  // exist on disk.
  auto reachable = [&](const NavPlace& place) {
    const auto& current = profiles.current_repo();
    bool ok = current && same_path(place.repo, *current);
    if (!ok && active) {
      bool listed = std::any_of(active->repos.begin(), active->repos.end(),
                                [&](const auto& r) { return same_path(r, place.repo); });
      std::error_code error;
      ok = listed && std::filesystem::exists(place.repo, error);
    }
    if (!ok) return false;
    if (auto at = repos_.find(place.repo)) {
      const OpenRepo& repo = repos_[*at].value.repo.read(cx.app());
      const auto* commit = std::get_if<graph::SelectedCommit>(&place.selection);
      // A commit that is missing from a loaded history makes the place unreachable. If the history
      // is not loaded, or the repository is not kept at all, this cannot be known yet and the
      // place is allowed; restore then copes with a missing commit.
      if (commit && repo.history() && !repo.history()->row_of(commit->id)) return false;
    }
    return true;
  };
  auto place = nav_.step(direction, reachable);
  if (!place) return;
  const auto& current = profiles.current_repo();
  if (current && same_path(place->repo, *current)) {
    restore(*place, window, cx);
    return;
  }
  // Set before set_open_repo, because the CurrentRepoChanged handler takes the pending place.
  // Within one repository no such event comes, hence the direct restore above.
  nav_.set_pending_restore(*place);
  profiles_.update(cx.app(), [&](Profiles& p, Profiles::Cx& pcx) { p.set_open_repo(place->repo, pcx); });
}

// Puts the window back to a recorded place as far as it still exists. The steps run from outside
// in: close what would cover the target, set the selection, then open the view or file, then
// scroll and give out the keyboard. At the end the history entry is corrected if the outcome
// differs.
void Shell::restore(const NavPlace& place, frame::Window& window, Cx& cx) {
  const auto& current = profiles_.read(cx.app()).current_repo();
  const RepoViews* views = shown();
  if (!views || !current || !same_path(place.repo, *current)) return;
  graph::SelectionValue selection = place.selection;
  if (const auto* commit = std::get_if<graph::SelectedCommit>(&selection)) {
    const auto* history = views->repo.read(cx.app()).history();
    auto row = history ? history->row_of(commit->id) : std::nullopt;
    if (row) {
      // A row number and load number hold for one load of the history, so both are looked up again
      // from the commit's id. A commit recorded at row 12 that has three newer commits above it by
      // now is selected at row 15 under the present load number.
      selection = graph::SelectedCommit{history->load_number, commit->id, *row};
    } else {
      // The commit is gone or the history has not loaded yet, and nothing is selected rather than
      // whatever now stands in the old row.
      selection = std::monostate{};
    }
  }
  using Kind = NavView::Kind;
  const Kind kind = place.view.kind;
  // An open conflict or working diff ranks above the other views in the centre, so one left open
  // would hide the place being restored.
  if (kind != Kind::Conflict) views->conflicts.update(cx.app(), [](conflicts::ConflictActions& c, auto& ccx) { c.close(ccx); });
  if (kind != Kind::WorkingChange)
    views->staging.actions.update(cx.app(), [](changes::StagingActions& s, auto& scx) { s.close_diff(scx); });
  views->selection.update(cx.app(), [&](graph::Selection& s, frame::Context<graph::Selection>& scx) {
    s.set(selection, scx);
  });
  views->inspection.update(cx.app(), [&](selected_commit::Inspection& in, selected_commit::Inspection::Cx& icx) {
    // Called directly so that the inspection is on the restored selection before a file of it is
    // closed here or opened further down.
    in.follow_selection(icx);
    if (kind != Kind::CommitFile) in.close_file(icx);
  });
  // The explore view first: closing it also closes the inspection's file, which a commit file
  // then opens again.
  restore_centre(*views, place, cx);
  if (kind == Kind::CommitFile) {
    views->inspection.update(cx.app(), [&](selected_commit::Inspection& in, selected_commit::Inspection::Cx& icx) {
      const auto* open = in.open();
      // The offset is left with the diff pane only if a different file, or none, is open. When the
      // wanted file is open already, no offset is left waiting.
      if (place.scroll && (!open || open->file.path != place.view.path)) {
        views->diff.update(cx.app(), [&](diff::DiffPane& d, auto&) { d.set_pending_offset(place.scroll->diff); });
      }
      in.open_path(place.view.path, icx);
    });
  }
  if (place.scroll) {
    auto graph = views->graph;
    double offset = place.scroll->graph;
    // Scrolls after the running update, when the selection and views set above are in place. The
    // entity and the number are captured by value because place is a reference that may not last,
    // and the notify makes the graph draw at the new offset.
    cx.defer([graph, offset](frame::App& app) {
      auto list = graph.read(app).list();
      list.scroll_to_offset(offset);
      graph.update(app, [](graph::GraphView&, graph::GraphView::Cx& gcx) { gcx.notify(); });
    });
  }
  views->focus_main_pane(window, cx.app());
  // What is on screen now may not be what was asked for. If a recorded conflict has been resolved
  // since, no conflict opens and the capture gives a plain commit view; the current entry is
  // replaced by that, so it does not go on naming a view that cannot be shown. A difference in the
  // selection alone does not replace it.
  if (auto now = capture(cx); now && (!same_path(now->repo, place.repo) || !(now->view == place.view))) {
    nav_.replace_current(std::move(*now));
  }
  cx.notify();
}

// Opens the explore view or the working-tree view of a place. It sends every kind through the
// explore step first, as each kind without an explore view has to close it, and then looks up the
// file for the two kinds that come from the status.
void Shell::restore_centre(const RepoViews& views, const NavPlace& place, Cx& cx) {
  using Kind = NavView::Kind;
  const NavView& view = place.view;
  const std::optional<double> offset = place.scroll ? std::optional(place.scroll->diff) : std::nullopt;
  views.explore.update(cx.app(), [&](explore::Explore& e, explore::Explore::Cx& ecx) {
    // A view of one of these kinds that lacks its commit, or its two sides for a comparison, falls
    // to the last branch and closes the explore view.
    if (view.kind == Kind::FileHistory && view.commit) {
      e.restore_history(*view.commit, view.path, place.scroll ? place.scroll->revision : std::nullopt, offset, ecx);
    } else if (view.kind == Kind::Blame && view.commit) {
      e.open_blame(*view.commit, view.path, offset, ecx);
    } else if (view.kind == Kind::Comparison && view.compared) {
      e.open_compare(view.compared->first, view.compared->second, ecx);
    } else {
      e.close(ecx);
    }
  });
  if (view.kind != Kind::WorkingChange && view.kind != Kind::Conflict) return;
  const auto& status = views.repo.read(cx.app()).status();
  // Until a status has been read there is no entry to open. The capture at the end of restore then
  // records what is shown in its place.
  if (!status) return;
  for (const auto& entry : status->entries) {
    // The loop goes on after an entry with the right path but the wrong side: a file changed both
    // in the index and in the working tree can have two entries, told apart by staged.
    if (entry.path != view.path) continue;
    if (view.kind == Kind::Conflict && entry.kind == zorv_git::status::StatusKind::Conflicted) {
      views.conflicts.update(cx.app(), [&](conflicts::ConflictActions& c, auto& ccx) { c.refresh(entry.path, ccx); });
      return;
    }
    if (view.kind == Kind::WorkingChange && entry.staged == view.staged) {
      views.staging.actions.update(cx.app(), [&](changes::StagingActions& s, auto& scx) { s.open_file(entry, scx); });
      return;
    }
  }
}

void Shell::toggle_sidebar(frame::Window& window, Cx& cx) {
  layout::Shared::set_shown(0, !layout::Shared::current(cx.app()).sidebar_hidden, cx.app());
  after_panel_toggle(layout::LayoutSlot::Sidebar, false, 0, window, cx);
}

void Shell::toggle_inspector(Cx& cx) {
  layout::Shared::set_shown(1, !layout::Shared::current(cx.app()).inspector_hidden, cx.app());
  // Drops a closing animation left from a drag, since this toggle draws none.
  transition_.reset();
  cx.notify();
}

void Shell::toggle_command_log(Cx& cx) {
  command_log_.update(cx.app(), [](command_log::CommandLogPanel& p, command_log::CommandLogPanel::Cx& pcx) {
    p.toggle(pcx);
  });
  // Read back from the panel at once, so the observer in open_panels sees no difference and does
  // not handle the same toggle again.
  command_log_open_ = command_log_.read(cx.app()).is_open();
  cx.notify();
}

// Brings the rest of the window in line after the shared layout has hidden or shown a panel. The
// layout must be changed before the call, because the new state is read from it here. former is
// the size the panel had and is used only for the animation.
void Shell::after_panel_toggle(layout::LayoutSlot slot, bool animate, float former, frame::Window& window, Cx& cx) {
  layout::WindowLayout record = layout::Shared::current(cx.app());
  if (slot == layout::LayoutSlot::Sidebar) sync_sidebar_gap(shown(), cx.app());
  // The keyboard would otherwise stay on an element that is no longer drawn.
  if (slot == layout::LayoutSlot::Sidebar && record.sidebar_hidden &&
      sidebar_.read(cx.app()).focus_handle().contains_focused(window)) {
    focus_root_if_idle(window, cx);
  }
  // One value says open and the other hidden, so equality means they disagree. Open and hidden are
  // both true after a drag has closed the log, and both false after one has brought it back; in
  // either case the panel is toggled. An open log that is not hidden is left as it is.
  if (slot == layout::LayoutSlot::CommandLog && command_log_open_ == record.command_log_hidden) toggle_command_log(cx);
  if (animate) {
    // closing_panel uses the number in the animation's element id, so each closing counts as a new
    // animation and starts from the full size.
    ++transitions_;
    auto timer = cx.spawn([](frame::WeakEntity<Shell> weak, frame::AsyncApp app) -> frame::Task<void> {
      // The wait equals the 180 ms of the animation in closing_panel; the two must be changed
      // together, or the panel would vanish early or stay as an empty strip.
      co_await app.timer(std::chrono::milliseconds(180));
      (void)weak.update(app, [](Shell& self, Cx& scx) {
        // A toggle without animation may have ended the transition in the meantime.
        if (!self.transition_) return;
        self.transition_.reset();  // with this task's own handle, which ends it once it returns
        scx.notify();
      });
    });
    // The timer is held by the transition it ends, so a new closing replaces the former timer's
    // handle together with its data.
    transition_ = PanelTransition{slot, former, std::move(timer)};
  } else {
    transition_.reset();
  }
  cx.notify();
}

void Shell::drag_panel_edge(layout::LayoutSlot slot, frame::Point<float> pointer, const frame::Bounds& area,
                            frame::Window& window, Cx& cx) {
  // Other split handles send the same kind of drag through the window root; only the three panels
  // are sized here.
  if (slot != layout::LayoutSlot::Sidebar && slot != layout::LayoutSlot::Inspector &&
      slot != layout::LayoutSlot::CommandLog) {
    return;
  }
  // Taken as a copy, because resize_slot changes the shared layout and the state before it is
  // needed for the comparison below.
  layout::WindowLayout before = layout::Shared::current(cx.app());
  PanelInputs record;
  auto size = [&](layout::LayoutSlot s) -> std::optional<float> {
    if (auto v = before.size(s)) return static_cast<float>(*v);
    return std::nullopt;
  };
  record.sidebar = size(layout::LayoutSlot::Sidebar);
  record.inspector = size(layout::LayoutSlot::Inspector);
  record.command_log = size(layout::LayoutSlot::CommandLog);
  record.sidebar_hidden = before.sidebar_hidden;
  record.inspector_hidden = before.inspector_hidden;
  // Works out from the pointer and the window area the size asked for, the most it may be, and the
  // former size that a closing animation starts from.
  DragRequest request = drag_request(slot, pointer, area, record);
  layout::Shared::resize_slot(slot, request.requested, request.cap, cx.app());
  bool was_hidden = before.panel_hidden(slot);
  bool hidden = layout::Shared::current(cx.app()).panel_hidden(slot);
  // A drag that only resizes needs nothing more here; the rest is for a drag that crosses the
  // point where the panel hides or comes back.
  if (was_hidden == hidden) return;
  // The animation runs only when the drag has hidden the panel, not when it brings the panel back.
  after_panel_toggle(slot, !was_hidden && hidden, request.former, window, cx);
}

// Carries out a window action, whether it comes from a key, a menu or a panel. True means handled.
// Most actions return true even when no repository is shown and they do nothing; closing a view
// and undo can return false, and the handler in bind_window_actions then lets the action go on to
// others.
bool Shell::run_window_action(WindowAction action, frame::Window& window, Cx& cx) {
  using W = WindowAction;
  const RepoViews* views = shown();
  switch (action) {
    case W::TogglePalette:
      toggle_palette(window, cx);
      return true;
    case W::CloseMainWindow:
      // Closing is deferred because this code runs inside an update of the very window it closes.
      // The id is captured, not the window reference, which would not last.
      cx.app().defer([id = window.id()](frame::App& a) { a.close_window(id); });
      return true;
    case W::GoBack:
      step(NavHistory::Direction::Back, window, cx);
      return true;
    case W::GoForward:
      step(NavHistory::Direction::Forward, window, cx);
      return true;
    case W::CloseFileView:
      return close_file_view(views, window, cx.app());
    case W::ShowChanges:
      if (views) select_changes(views->selection, cx.app());
      return true;
    case W::StageAll:
    case W::UnstageAll:
      if (views) {
        views->staging.actions.update(cx.app(), [&](changes::StagingActions& s, auto& scx) {
          // The flag is true for unstaging, so one call serves both actions.
          s.stage_all(action == W::UnstageAll, scx);
        });
      }
      return true;
    case W::OpenDiff:
      if (views) views->open_diff(window, cx.app());
      return true;
    case W::SearchFocus:
      if (views) {
        views->top_bar.update(cx.app(), [&](top_bar::TopBar& t, top_bar::TopBar::Cx& tcx) { t.focus_search(window, tcx); });
      }
      return true;
    case W::SelectNextMatch:
      if (views) {
        views->top_bar.update(cx.app(), [](top_bar::TopBar& t, top_bar::TopBar::Cx& tcx) {
          t.step(search::Direction::Next, tcx);
        });
      }
      return true;
    case W::SearchDismiss:
      if (views) views->focus_main_pane(window, cx.app());
      return true;
    case W::Fetch:
    case W::Pull:
    case W::Push:
    case W::ForcePush:
    case W::AbortOperation:
    case W::SkipCommit:
    case W::CancelCommit:
    case W::CancelOperation:
    case W::ContinueOperation:
      if (views) run_repo_operation(action, *views, window, cx.app());
      return true;
    case W::ToggleCommandLog:
      toggle_command_log(cx);
      return true;
    case W::NewBranch:
      if (views) {
        views->branches.update(cx.app(), [](refs::BranchActions& b, refs::BranchActions::Cx& bcx) {
          b.run(refs::branch::Create{refs::StartPoint{}}, bcx);
        });
      }
      return true;
    case W::Stash:
      if (views) {
        views->stash.update(cx.app(), [](refs::StashActions& st, refs::StashActions::Cx& scx) {
          st.run(refs::stash::Stash{}, scx);
        });
      }
      return true;
    case W::SidebarFilter:
      if (layout::Shared::current(cx.app()).sidebar_hidden) toggle_sidebar(window, cx);
      sidebar_.update(cx.app(), [&](sidebar::Sidebar& s, sidebar::Sidebar::Cx& scx) { s.focus_filter(window, scx); });
      return true;
    case W::ToggleSidebar:
      toggle_sidebar(window, cx);
      return true;
    case W::ToggleInspector:
      toggle_inspector(cx);
      return true;
    case W::AddRepo:
      profiles_.update(cx.app(), [](Profiles& p, Profiles::Cx& pcx) { p.pick_folders_to_add(pcx); });
      return true;
    case W::CloneRepo:
      clone_sheet_.update(cx.app(), [&](clone::CloneSheet& c, clone::CloneSheet::Cx& ccx) { c.open(window, ccx); });
      return true;
    case W::OpenRepoPicker:
      // While open, the picker's own layer takes the action and closes it.
      if (!picker_.read(cx.app()).is_open()) open_picker(window, cx);
      return true;
    case W::OpenRepoInEditor:
    case W::OpenRepoInTerminal:
    case W::RevealRepo:
    case W::OpenFileInEditor:
    case W::RevealFile:
      if (views) open_repo_in(action, *views, profiles_, cx.app());
      return true;
    case W::CopyFilePath:
      if (views) {
        if (auto focused = views->focused_file(cx.app())) cx.app().write_to_clipboard(frame::ClipboardItem::plain(*focused));
      }
      return true;
    case W::ToggleFileTree:
      // Both the read and the write need the shared layout, so the action does nothing until it
      // has been loaded.
      if (cx.app().has_global<layout::Shared>()) {
        layout::Shared::set_files_as_tree(!layout::Shared::current(cx.app()).files_as_tree, cx.app());
      }
      return true;
    case W::Undo:
      // The search field keeps its own undo.
      if (views && !views->top_bar.read(cx.app()).search_has_focus(window, cx.app())) {
        views->undo.update(cx.app(), [](undo::UndoActions& u, undo::UndoActions::Cx& ucx) { u.undo(ucx); });
        return true;
      }
      // With a repository this line is reached while the search field has the keyboard, and false
      // lets the field receive the undo. Without a repository there is nothing to undo and the
      // action counts as handled.
      return views == nullptr;
  }
  return true;
}

// Gathers the state the palette's entries are made from, turns it into entries and opens the
// palette with them. The entries are fixed at that moment, so the callbacks carry entity handles
// and look up what they need when one is chosen.
void Shell::toggle_palette(frame::Window& window, Cx& cx) {
  // An open palette is left as it is, so its text and entries are not replaced under the user.
  if (palette_.read(cx.app()).is_open()) return;
  const Profiles& profiles = profiles_.read(cx.app());
  PaletteInputs inputs;
  inputs.repo_shown = shown() != nullptr;
  if (const RepoViews* views = shown()) {
    using zorv_ui::components::menu::flatten_items;
    inputs.graph_items = flatten_items(views->graph.read(cx.app()).palette_items(cx.app()));
    const selected_commit::Inspection& inspected = views->inspection.read(cx.app());
    // File entries need the commit, its final changes and an open file; while the commit's files
    // are still loading they are left out.
    if (inspected.subject() && inspected.final_changes() && inspected.open()) {
      const auto& file = inspected.open()->file;
      inputs.file_path = file.path;
      inputs.file_items = flatten_items(explore::file_items(views->explore, inspected.subject()->id, file));
    }
    const sidebar::RepoRefs& refs = views->refs.read(cx.app());
    if (refs.loaded()) {
      const auto& snapshot = refs.snapshot();
      const auto current = std::find_if(snapshot.branches.begin(), snapshot.branches.end(),
                                        [](const auto& b) { return b.is_head; });
      // With a detached head no branch is marked, current is the end of the list and there are no
      // entries for it. The loop below then puts every branch among the others.
      if (current != snapshot.branches.end()) {
        inputs.current_branch_items =
            flatten_items(views->ref_menu(zorv_git::loader::RefKind::LocalBranch, current->name, cx.app()));
      }
      for (auto b = snapshot.branches.begin(); b != snapshot.branches.end(); ++b) {
        if (b != current) inputs.other_branches.push_back(b->name);
      }
      const refs::StashActions& stash = views->stash.read(cx.app());
      for (const auto& entry : snapshot.stashes) {
        if (inputs.stashes.size() == kMaxStashes) break;
        // The doubled braces are literal ones, so index 2 is written as stash@{2}, the way Git
        // names it.
        inputs.stashes.push_back(PaletteStash{fmt::format("stash@{{{}}}", entry.index),
                                              flatten_items(stash.stash_menu_items(entry.id, cx.app()))});
      }
    }
  }
  inputs.commands = palette::command_entries(window, cx.app());
  inputs.current_repo = profiles.current_repo();
  auto active = profiles.active();
  if (active) {
    for (const auto& repo : active->repos) inputs.profile_repos.push_back(PaletteRepo{repo, !profiles.unusable(repo)});
  }
  for (const auto& profile : profiles.sorted()) {
    // Without an active profile every profile is offered.
    if (!active || profile->id != active->id) inputs.other_profiles.push_back(profile->name);
  }
  PaletteCallbacks callbacks;
  if (const RepoViews* views = shown()) {
    if (const auto& conflict = views->conflicts.read(cx.app()).open()) inputs.conflict_path = conflict->path;
    // Captures the conflicts entity itself rather than views, which points into the list of kept
    // repositories and may be invalid by the time an entry is chosen. The callbacks below do the
    // same.
    callbacks.conflict = [conflicts = views->conflicts](ConflictChoice choice, const std::string& path) -> PaletteCallback {
      return [conflicts, choice, path](frame::Window&, frame::App& app) {
        conflicts.update(app, [&](conflicts::ConflictActions& c, conflicts::ConflictActions::Cx& ccx) {
          switch (choice) {
            case ConflictChoice::Ours: c.resolve_with_side(conflicts::Side::Ours, ccx); break;
            case ConflictChoice::Theirs: c.resolve_with_side(conflicts::Side::Theirs, ccx); break;
            case ConflictChoice::MarkResolved: c.mark_resolved(ccx); break;
            // Only the merge tool is given the path; the other choices act on the conflict that is
            // open when they run.
            case ConflictChoice::MergeTool: c.open_merge_tool(path, ccx); break;
          }
        });
      };
    };
    callbacks.checkout = [branches = views->branches](const std::string& branch) -> PaletteCallback {
      return [branches, branch](frame::Window&, frame::App& app) {
        branches.update(app, [&](refs::BranchActions& b, refs::BranchActions::Cx& bcx) {
          b.checkout_ref(zorv_git::loader::RefKind::LocalBranch, branch, bcx);
        });
      };
    };
    callbacks.amend = [selection = views->selection, box = views->staging.commit_box](frame::Window&, frame::App& app) {
      // The working changes are selected before amending is switched on, so the selection no
      // longer stands on some other commit.
      select_changes(selection, app);
      box.update(app, [](commit_box::CommitBox& b, commit_box::CommitBox::Cx& bcx) { b.set_amend(true, bcx); });
    };
  }
  callbacks.open_repo = [profiles = profiles_](const std::filesystem::path& path) -> PaletteCallback {
    return [profiles, path](frame::Window&, frame::App& app) {
      profiles.update(app, [&](Profiles& p, Profiles::Cx& pcx) { p.set_open_repo(path, pcx); });
    };
  };
  callbacks.switch_profile = [profiles = profiles_](const std::string& name) -> PaletteCallback {
    return [profiles, name](frame::Window&, frame::App& app) {
      profiles.update(app, [&](Profiles& p, Profiles::Cx& pcx) {
        for (const auto& profile : p.sorted()) {
          // The name is looked up when the entry is chosen, so a profile removed or renamed since
          // leads to nothing. With two of the same name the first in sorted order is taken.
          // Returning at once also ends the walk through the profiles before the switch can affect
          // it.
          if (profile->name == name) return p.switch_profile(profile->id, pcx);
        }
      });
    };
  };
  auto entries = window_palette_entries(std::move(inputs), callbacks);
  palette_.update(cx.app(), [&](palette::Palette& p, palette::Palette::Cx& pcx) { p.open(std::move(entries), window, pcx); });
}

void Shell::open_settings(std::optional<settings::SettingsPane> pane, frame::Window& window, Cx& cx) {
  if (settings_page_) {
    // The page is already open: a named pane is brought up, and without one the page stays where
    // it is. A second page is not created.
    if (pane) {
      settings_page_->update(cx.app(), [&](settings::SettingsPage& page, settings::SettingsPage::Cx& pcx) {
        page.show_pane(*pane, window, pcx);
      });
    }
    return;
  }
  settings_closed_.reset();
  settings_page_ = cx.new_entity<settings::SettingsPage>([&](settings::SettingsPage::Cx& pcx) {
    return settings::SettingsPage(profiles_, pane.value_or(settings::SettingsPane::General), window, pcx);
  });
  settings_closed_ = cx.subscribe<settings::SettingsClosed>(
      *settings_page_, [](Shell& self, const auto&, const settings::SettingsClosed&, Cx& scx) {
        // The page is cleared before the keyboard is given back, as focus_fix_up does nothing
        // while settings_page_ is set.
        self.settings_page_.reset();
        self.settings_closed_.reset();
        scx.app().update_window(self.window_id_, [&](frame::Window& w, frame::App&) {
          if (const RepoViews* views = self.shown()) {
            views->focus_main_pane(w, scx.app());
          } else {
            self.focus_.focus(w);
          }
        });
        scx.notify();
      });
  cx.notify();
}

// The root that stands in for the whole panel layout while the settings show. It has the same id,
// key context and action bindings, so the window's keys go on working, and it tracks the shell's
// focus so that focus_ still belongs to a drawn element.
frame::Div Shell::settings_root(Cx& cx) {
  auto root = frame::div().id("window-root").key_context("ZorvWindow").size_full().flex().flex_row();
  bind_window_actions(root, cx);
  return std::move(root).child(frame::div().id("shell-focus").absolute().track_focus(focus_));
}

void Shell::focus_root_if_idle(frame::Window& window, Cx& cx) {
  // With a repository shown its main pane gets the keyboard whatever has it now; the tests for an
  // active window and a focus already in place apply only to the root.
  if (const RepoViews* views = shown()) {
    views->focus_main_pane(window, cx.app());
    return;
  }
  if (window.is_window_active() && !focus_.is_focused(window)) {
    focus_.focus(window);
    cx.notify();
  }
}

void Shell::schedule_focus_fix_up(Cx& cx) {
  // After the next frame, so that an element dropped meanwhile counts as gone.
  cx.app().update_window(window_id_, [&](frame::Window& w, frame::App&) {
    w.on_next_frame([weak = cx.weak_entity()](frame::Window& nw, frame::App& app) {
      nw.defer(app, [weak](frame::Window& dw, frame::App& a) {
        (void)weak.update(a, [&](Shell& s, Cx& c) { s.focus_fix_up(dw, c); });
      });
    });
  });
}

void Shell::focus_fix_up(frame::Window& window, Cx& cx) {
  const RepoViews* views = shown();
  // The settings page manages its own focus while it is open, even with a repository behind it.
  if (settings_page_) return;
  if (!views) {
    // The first-run steps place the keyboard themselves; otherwise the root takes a lost one,
    // which keeps the window's keys working on the welcome screen.
    if (!onboarding_ && !window.focus_drawn()) focus_root_if_idle(window, cx);
    return;
  }
  // Collects the places that may rightly hold the keyboard, or an open layer that does. is_busy
  // sums them up, and together with where the focus is now that decides whether it moves.
  FocusBusy focus_busy;
  focus_busy.search_has_focus = views->top_bar.read(cx.app()).search_has_focus(window, cx.app());
  focus_busy.inspector_focused = views->inspector.read(cx.app()).focus_handle().is_focused(window);
  focus_busy.sidebar_contains_focus = sidebar_.read(cx.app()).focus_handle().contains_focused(window);
  focus_busy.picker_open = picker_.read(cx.app()).is_open();
  focus_busy.menu_open = zorv_ui::components::menu::ContextMenu::is_open(cx.app());
  bool busy = is_busy(focus_busy);
  FocusAt at = FocusAt::Elsewhere;
  // A focus handle can still be set although its element was not drawn, as when a pane has gone;
  // that counts as no focus at all. This is tested first because such a handle would otherwise
  // pass for one of the later cases.
  if (!window.focused() || !window.focus_drawn()) {
    at = FocusAt::Nowhere;
  } else if (focus_.is_focused(window)) {
    at = FocusAt::Root;
  } else if (views->main_pane_has_focus(window, cx.app())) {
    at = FocusAt::MainPane;
  }
  if (moves_to_main_pane(at, busy)) views->focus_main_pane(window, cx.app());
}

// Binds handlers for just the actions that fit the present state. It runs for each drawing, on a
// new root, so an action that no longer applies loses its handler with the next frame.
void Shell::bind_window_actions(frame::Div& root, Cx& cx) {
  WindowActionState state;
  if (const RepoViews* views = shown()) {
    state.repo_shown = true;
    state.focused_file = views->focused_file(cx.app()).has_value();
    state.operation = in_progress_action_state(views->integrate.read(cx.app()).in_progress());
    state.commit_running = views->staging.commit_box.read(cx.app()).commit_running();
    if (const auto& model = views->repo.read(cx.app()).model())
      state.operation_running = model->runner()->running_label().has_value();
  }
  for (WindowAction action : bound_window_actions(state)) {
    root.on_action_of(action_type(action), [weak = cx.weak_entity(), action](frame::Window& w, frame::App& app) {
      // Stays true if the shell is gone, so the action is not passed on in that case.
      bool handled = true;
      (void)weak.update(app, [&](Shell& self, Cx& scx) { handled = self.run_window_action(action, w, scx); });
      if (!handled) app.propagate();
    });
  }
}

// Draws a panel that has just been dragged shut, shrinking to nothing. An empty element means that
// this slot has no such animation, which render uses to decide whether to add a child.
frame::AnyElement Shell::closing_panel(layout::LayoutSlot slot, frame::AnyElement content, frame::Window&,
                                       Cx& cx) {
  if (!transition_ || transition_->slot != slot) return {};
  float former = transition_->former;
  // The command log lies below the centre and shrinks in height; the other panels stand beside it
  // and shrink in width.
  bool stacked = slot == layout::LayoutSlot::CommandLog;
  auto box = frame::div().id("snap-shut-panel").flex_none().overflow_hidden();
  box = stacked ? std::move(box).w_full() : std::move(box).h_full();
  if (content) box = std::move(box).child(std::move(content));
  (void)cx;
  return frame::into_element(frame::with_animation(
      std::move(box), frame::ElementId("snap-shut", transitions_), frame::Animation(std::chrono::milliseconds(180)),
      [former, stacked](frame::Div d, float t) {
        // Goes evenly from the former size to zero: from 240 pixels, a quarter of the way through
        // gives 180 and the end gives 0. Content beyond the box is clipped by overflow_hidden.
        float size = former * (1 - t);
        return stacked ? std::move(d).h(frame::px(size)) : std::move(d).w(frame::px(size));
      }));
}

// Builds the whole window from the present state: panel sizes from the shared layout and the
// window's size, then sidebar, centre and drag handles in one root, and over it the sheets and
// layers. The order in which children are added is the order in which they are stacked.
frame::AnyElement Shell::render(frame::Window& window, Cx& cx) {
  const auto& theme = zorv_ui::theme::Theme::global(cx.app());
  const RepoViews* views = shown();
  if (views) {
    ScrollState scroll = views->scroll_state(cx.app());
    // Handed over at each drawing, so the history has the lists' offsets as last shown without the
    // lists reporting every scroll. Without a repository they are cleared.
    nav_.set_pending_scroll(nav_scroll(scroll));
  } else {
    nav_.set_pending_scroll(std::nullopt);
  }
  // Changes to the layout from any source are stored from this one point, at the next drawing.
  layout::Shared::save_if_changed(cx.app());
  layout::WindowLayout record = layout::Shared::current(cx.app());

  PanelInputs inputs;
  auto size = [&](layout::LayoutSlot s) -> std::optional<float> {
    if (auto v = record.size(s)) return static_cast<float>(*v);
    return std::nullopt;
  };
  inputs.sidebar = size(layout::LayoutSlot::Sidebar);
  inputs.inspector = size(layout::LayoutSlot::Inspector);
  inputs.command_log = size(layout::LayoutSlot::CommandLog);
  inputs.sidebar_hidden = record.sidebar_hidden;
  inputs.inspector_hidden = record.inspector_hidden;
  inputs.repo_shown = views != nullptr;
  inputs.command_log_open = command_log_open_;
  // The sizes depend on the window's present size, so they are worked out at each drawing and the
  // stored ones are only an input.
  inputs.width = window.viewport_size().width;
  inputs.height = window.viewport_size().height;
  PanelSizes sizes = panel_sizes(inputs);

  auto root = frame::div().id("window-root").key_context("ZorvWindow").size_full().flex().flex_row();
  bind_window_actions(root, cx);
  root = std::move(root)
             .on_mouse_down(frame::MouseButton::Back, cx.listener([](Shell& self, const auto&, frame::Window& w, Cx& scx) {
               self.step(NavHistory::Direction::Back, w, scx);
             }))
             .on_mouse_down(frame::MouseButton::Forward,
                            cx.listener([](Shell& self, const auto&, frame::Window& w, Cx& scx) {
                              self.step(NavHistory::Direction::Forward, w, scx);
                            }))
             .on_drag_move<layout::SlotDrag>(
                 cx.listener([](Shell& self, const frame::DragMoveEvent<layout::SlotDrag>& e, frame::Window& w, Cx& scx) {
                   self.drag_panel_edge(e.payload.slot, e.event.position, e.bounds, w, scx);
                 }))
             .child(frame::div().id("shell-focus").absolute().track_focus(focus_));

  auto sidebar = [&] {
    return frame::div().id("sidebar-column").h_full().bg(theme.sidebar).border_r(1).border_r_color(theme.border).child(
        sidebar_);
  };
  if (sizes.sidebar_visible) {
    root = std::move(root).child(std::move(sidebar()).w(frame::px(sizes.sidebar_width)).flex_none());
  } else if (auto closing = closing_panel(layout::LayoutSlot::Sidebar, frame::into_element(sidebar().w_full()), window, cx)) {
    root = std::move(root).child(std::move(closing));
  }

  // A flex item does not by default get narrower than its content; the minimum width of 0 lets the
  // centre give way to the panels beside it.
  auto centre = frame::div().id("centre").flex_1().min_w(frame::px(0)).h_full().flex().flex_col();
  if (views) {
    auto row = frame::div().flex_1().min_h(frame::px(0)).w_full().flex().flex_row().child(
        frame::div().id("centre-pane").flex_1().min_w(frame::px(0)).h_full().flex().flex_col().child(
            views->centre_view(cx.app())));
    auto inspector = [&] { return frame::div().id("inspector-column").h_full().flex().flex_col().child(views->inspector); };
    if (sizes.inspector_shown) {
      row = std::move(row).child(std::move(inspector()).w(frame::px(sizes.inspector_width)).flex_none());
    } else if (auto closing =
                   closing_panel(layout::LayoutSlot::Inspector, frame::into_element(inspector().w_full()), window, cx)) {
      row = std::move(row).child(std::move(closing));
    }
    centre = std::move(centre).child(views->top_bar).child(std::move(row));
  } else {
    welcome::Welcome screen;
    screen.on_add = [profiles = profiles_](frame::Window&, frame::App& app) {
      // The welcome screen's callbacks hold the entities they act on, not the shell, because they
      // run after this drawing has returned.
      profiles.update(app, [](Profiles& p, Profiles::Cx& pcx) { p.pick_folders_to_add(pcx); });
    };
    screen.on_clone = [sheet = clone_sheet_](frame::Window& w, frame::App& app) {
      sheet.update(app, [&](clone::CloneSheet& c, clone::CloneSheet::Cx& ccx) { c.open(w, ccx); });
    };
    screen.chooser_notice = profiles_.read(cx.app()).chooser_notice();
    centre = std::move(centre).child(std::move(screen).render(window, cx.app()));
  }
  if (sizes.command_log_height) {
    centre = std::move(centre).child(frame::div()
                                         .id("command-log-element")
                                         .w_full()
                                         .h(frame::px(*sizes.command_log_height))
                                         .flex_none()
                                         .child(command_log_));
  } else if (auto closing = closing_panel(layout::LayoutSlot::CommandLog, {}, window, cx)) {
    centre = std::move(centre).child(std::move(closing));
  }
  root = std::move(root).child(std::move(centre));

  // The handles lie over the layout as absolute children of the root, placed from the sizes
  // computed above, so they take no room from the panels. They are added after the panels in order
  // to receive the pointer at the edges.
  for (const HandlePlace& place : handle_places(sizes, views != nullptr, false)) {
    // The grip fills its cross direction by default; its insets bound it here instead.
    auto handle = layout::split(place.slot, false, window, cx.app()).absolute();
    handle = place.slot == layout::LayoutSlot::CommandLog ? std::move(handle).w(frame::Length{})
                                                          : std::move(handle).h(frame::Length{});
    // A place gives only the insets it needs; one left out must not be set to 0, which would
    // stretch or move the handle.
    if (place.top) handle = std::move(handle).top(frame::px(*place.top));
    if (place.bottom) handle = std::move(handle).bottom(frame::px(*place.bottom));
    if (place.left) handle = std::move(handle).left(frame::px(*place.left));
    if (place.right) handle = std::move(handle).right(frame::px(*place.right));
    root = std::move(root).child(std::move(handle));
  }

  // Replaces the layout built above, so the sidebar, the centre and their handles are not drawn
  // behind the settings page.
  if (settings_page_) root = settings_root(cx);
  // The layers over the window root, each drawn above the one before.
  auto none = [] { return frame::into_element(frame::div()); };
  auto window_element = frame::div()
                            .id("main-window")
                            .size_full()
                            .font_family("Geist")
                            .text_size(frame::px(13))
                            .line_height(frame::px(20))
                            .text_color(theme.text)
                            .bg(theme.background)
                            .child(std::move(root))
                            .child(onboarding_ ? frame::into_element(*onboarding_) : none())
                            .child(settings_page_ ? frame::into_element(frame::div()
                                                                            .id("settings-slot")
                                                                            .absolute()
                                                                            .inset(frame::px(0))
                                                                            .child(*settings_page_))
                                                  : none())
                            .child(toaster_);
  // These entities draw the sheets and dialogs of the shown repository's actions. They hang on the
  // window rather than on a pane, so they can cover all of it and appear whichever pane the centre
  // shows.
  if (views) {
    window_element = std::move(window_element)
                         .child(views->branches)
                         .child(views->branches.read(cx.app()).tags())
                         .child(views->integrate)
                         .child(views->stash)
                         .child(views->worktrees)
                         .child(views->staging.actions)
                         .child(remote_sheet(views, cx.app()));
  }
  return frame::into_element(
      std::move(window_element).child(clone_sheet_).child(crash_offer_).child(picker_).child(palette_));
}

}  // namespace zorv_app::shell
