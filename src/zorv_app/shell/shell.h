#pragma once

// The root view of the main window. It owns the window-level views, keeps up to five loaded
// repositories with their views (the shown one first), shows the profiles model's current
// repository, lays the window out every frame, carries the window-level actions, routes the
// keyboard focus and keeps the back and forward history of visited places.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "frame/app.h"
#include "frame/focus.h"
#include "zorv_app/clone/clone_sheet.h"
#include "zorv_app/command_line/args.h"
#include "zorv_app/command_log/command_log_panel.h"
#include "zorv_app/crash/crash_offer.h"
#include "zorv_app/layout/layout.h"
#include "zorv_app/onboarding/onboarding.h"
#include "zorv_app/palette/palette.h"
#include "zorv_app/picker/repo_picker.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/settings/page.h"
#include "zorv_app/shell/kept_repos.h"
#include "zorv_app/shell/nav_history.h"
#include "zorv_app/shell/repo_views.h"
#include "zorv_app/shell/window_actions.h"
#include "zorv_app/sidebar/sidebar_view.h"
#include "zorv_app/start/start_screen.h"
#include "zorv_ui/components/toast.h"

namespace zorv_app::shell {

using profiles::CurrentRepoChanged;
using profiles::Profiles;

class Shell {
 public:
  using Cx = frame::Context<Shell>;
  static constexpr size_t kKeptRepos = 5;

  Shell(Cx& cx, frame::Window& window, frame::Entity<Profiles> profiles, std::optional<PendingRepo> early,
        const command_line::Args& args);

  frame::AnyElement render(frame::Window& window, Cx& cx);

  // Makes the profiles model's current repository the shown one: reuses its kept views or
  // opens it (taking over `early` when it is that repository), and retitles the window.
  void activate(std::optional<PendingRepo> early, const command_line::Args& args, frame::Window& window, Cx& cx);
  RepoViews open_repo_views(const std::filesystem::path& path, std::optional<PendingRepo> early,
                            const command_line::Args& args, frame::Window& window, Cx& cx);
  // The first kept repository whose path equals `path`.
  std::optional<std::pair<std::filesystem::path, frame::Entity<OpenRepo>>> repo_for_path(
      const std::filesystem::path& path) const;

  // Start-up: the repositories kept in the last run are loaded behind the shown one.
  void restore_loaded_repos(std::vector<std::filesystem::path> saved, frame::Window& window, Cx& cx);
  // Writes `loaded_repos` when the kept paths that profiles list changed (after the restore).
  void save_loaded_repos(Cx& cx);
  // Keeps only the current repository and those that some profile lists.
  void prune_loaded_repos(Cx& cx);

  // The place on screen, recorded into the navigation history.
  std::optional<NavPlace> capture(Cx& cx) const;
  void record_place(Cx& cx);
  void step(NavHistory::Direction direction, frame::Window& window, Cx& cx);
  // Shows a place of the current repository.
  void restore(const NavPlace& place, frame::Window& window, Cx& cx);
  // The explore view, the working change or the conflict of a place.
  void restore_centre(const RepoViews& views, const NavPlace& place, Cx& cx);

  // The panel toggles; each hidden flag is kept in the window layout record.
  void toggle_sidebar(frame::Window& window, Cx& cx);
  void toggle_inspector(Cx& cx);
  void toggle_command_log(Cx& cx);
  // After a panel's hidden flag changed: the keyboard leaves a hidden sidebar, the command log
  // follows the record, and a collapse by drag animates from `former` to nothing.
  void after_panel_toggle(layout::LayoutSlot slot, bool animate, float former, frame::Window& window, Cx& cx);
  // A splitter dragged to `pointer` within `area`, the box that holds the panels.
  void drag_panel_edge(layout::LayoutSlot slot, frame::Point<float> pointer, const frame::Bounds& area,
                       frame::Window& window, Cx& cx);

  // Runs a window-level action; false when it is left to outer handlers.
  bool run_window_action(WindowAction action, frame::Window& window, Cx& cx);
  void toggle_palette(frame::Window& window, Cx& cx);
  // The repository picker, given the kept repositories in their order.
  void open_picker(frame::Window& window, Cx& cx);
  // Hands the picker the kept repositories again after they changed.
  void refresh_picker(frame::Window& window, Cx& cx);
  // Opens the screen ZORV_SHOW names, waiting for the shown repository where it needs one.
  void show_start_screen(std::string_view value, frame::Window& window, Cx& cx);
  // Drops the first-run steps and records that they were done (with a store).
  void finish_onboarding(Cx& cx);
  // Opens the Settings page on `pane` (none: General), or switches the open page to it.
  void open_settings(std::optional<settings::SettingsPane> pane, frame::Window& window, Cx& cx);
  const std::optional<frame::Entity<settings::SettingsPage>>& settings_page() const { return settings_page_; }
  // The keyboard goes back to the shown repository's main pane, else to the root.
  void focus_root_if_idle(frame::Window& window, Cx& cx);
  // Puts the keyboard back into the main pane when it was lost, sits on the root or in a pane
  // the state no longer calls for, unless the user works elsewhere. With no repository shown,
  // a lost keyboard goes to the root.
  void focus_fix_up(frame::Window& window, Cx& cx);
  // Runs the fix-up once the next frame is drawn.
  void schedule_focus_fix_up(Cx& cx);

  // A panel collapsing by drag: which one and how large it was, until its 180 ms are over.
  struct PanelTransition {
    layout::LayoutSlot slot;
    float former = 0;
    frame::Task<void> timer;
  };
  const std::optional<PanelTransition>& panel_transition() const { return transition_; }
  bool command_log_open() const { return command_log_open_; }

  bool repo_shown() const { return repo_shown_ && !repos_.empty(); }
  const RepoViews* shown() const { return repo_shown() ? &repos_.front().value : nullptr; }
  const KeptRepos<RepoViews>& repos() const { return repos_; }
  const NavHistory& nav() const { return nav_; }
  const std::optional<std::vector<std::filesystem::path>>& saved_loaded_repos() const { return saved_loaded_repos_; }
  const frame::Entity<Profiles>& profiles() const { return profiles_; }
  const frame::Entity<palette::Palette>& palette() const { return palette_; }
  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::Entity<sidebar::Sidebar>& sidebar() const { return sidebar_; }
  const frame::Entity<command_log::CommandLogPanel>& command_log() const { return command_log_; }
  const frame::Entity<crash::CrashOffer>& crash_offer() const { return crash_offer_; }
  const frame::Entity<repo_picker::RepoPicker>& picker() const { return picker_; }
  const frame::Entity<clone::CloneSheet>& clone_sheet() const { return clone_sheet_; }
  const std::optional<frame::Entity<onboarding::Onboarding>>& onboarding() const { return onboarding_; }

 private:
  // The steps of the constructor: the profiles' and the window's events followed, the panels
  // made, the first-run steps begun, and the waits for the shown repository's first load.
  void follow_profiles(Cx& cx);
  void follow_window(frame::Window& window, Cx& cx);
  void open_panels(const command_line::Args& args, frame::Window& window, Cx& cx);
  void start_onboarding(Cx& cx);
  void keep_command_line_repo_once_loaded(Cx& cx);
  void restore_loaded_repos_once_shown(const std::optional<zorv_store::store::Store>& store, frame::Window& window,
                                       Cx& cx);
  void after_activation(frame::Window& window, Cx& cx);
  // The shown repository's inspection or conflict changed: the keyboard follows the centre
  // pane unless the user works elsewhere, and the place is recorded.
  void after_centre_change(Cx& cx);
  // Runs `act` once the shown repository's history is loaded (at once when it is); a later
  // wait replaces an earlier one.
  void when_history_loaded(std::function<void(Shell&, frame::Window&, Cx&)> act, Cx& cx);
  // Sends the action `make` makes once the history is loaded and the window is active.
  void run_start_command(frame::Action (*make)(), Cx& cx);
  void show_diff_screen(start::StartScreen::Kind kind, Cx& cx);
  void show_menu_screen(bool ref_menu, Cx& cx);
  void bind_window_actions(frame::Div& root, Cx& cx);
  frame::AnyElement closing_panel(layout::LayoutSlot slot, frame::AnyElement content, frame::Window& window, Cx& cx);
  uint32_t graph_page(frame::App& app) const;
  // The window root while the Settings page is open: no panels; the page is a layer above it.
  frame::Div settings_root(Cx& cx);

  frame::WindowId window_id_;
  frame::Entity<Profiles> profiles_;
  frame::Entity<palette::Palette> palette_;
  frame::FocusHandle focus_;
  std::optional<frame::Subscription> preload_wait_;
  // Until the repository named on the command line has loaded its history.
  std::optional<frame::Subscription> command_line_wait_;
  KeptRepos<RepoViews> repos_{kKeptRepos};
  NavHistory nav_;
  std::optional<std::vector<std::filesystem::path>> saved_loaded_repos_;
  bool repo_shown_ = false;
  bool palette_open_ = false;
  bool crash_offer_open_ = false;
  // Follows the command log panel's open flag, which the panel's own close button flips too.
  bool command_log_open_ = false;
  frame::Entity<command_log::CommandLogPanel> command_log_;
  frame::Entity<crash::CrashOffer> crash_offer_;
  std::optional<PanelTransition> transition_;
  uint64_t transitions_ = 0;
  frame::Entity<zorv_ui::components::toast::Toaster> toaster_;
  frame::Entity<sidebar::Sidebar> sidebar_;
  frame::Entity<repo_picker::RepoPicker> picker_;
  frame::Entity<clone::CloneSheet> clone_sheet_;
  std::optional<frame::Entity<onboarding::Onboarding>> onboarding_;
  // The wait of the start-up screen, if one is pending.
  std::vector<frame::Subscription> start_screen_watch_;
  std::vector<frame::Subscription> subscriptions_;
  // The Settings page while it is open, drawn in place of the repository views.
  std::optional<frame::Entity<settings::SettingsPage>> settings_page_;
  std::optional<frame::Subscription> settings_closed_;
};

}  // namespace zorv_app::shell
