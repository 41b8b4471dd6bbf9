#pragma once

// What start-up needs of the main window shell until the shell is on main: the root view of
// an empty main window (it hosts the command palette), the repository opened during
// start-up, the Settings opener and the application menu's two handlers.

#include <filesystem>
#include <optional>
#include <string_view>

#include "frame/app.h"
#include "zorv_app/palette/palette.h"
#include "zorv_git/workers.h"

namespace zorv_app::startup {

// A repository chosen at start-up: only its path is kept for now.
struct PendingRepo {
  std::filesystem::path path;
};
PendingRepo open_pending_repo(const zorv_git::RepoWorkers& workers, const std::filesystem::path& path);

enum class SettingsPane : uint8_t { Default, Keymap, About };
// Opens the Settings on a pane; there are no Settings pages yet, so this only logs.
void open_settings_pane(SettingsPane pane, frame::App& app);

// The application menu's handlers of zorv::Quit and zorv::ShowAbout.
void install_menus(frame::App& app);

// The root view of the main window: empty but for the command palette.
class MainWindow {
 public:
  using Cx = frame::Context<MainWindow>;
  MainWindow(Cx& cx, std::optional<PendingRepo> repo, std::optional<zorv_store::store::Store> store);

  frame::AnyElement render(frame::Window& window, Cx& cx);
  const frame::Entity<palette::Palette>& palette() const { return palette_; }
  const std::optional<PendingRepo>& repo() const { return repo_; }

 private:
  std::optional<PendingRepo> repo_;
  frame::Entity<palette::Palette> palette_;
  frame::FocusHandle focus_;
};

}  // namespace zorv_app::startup
