#pragma once

// The application menu with the handlers of zorv::ShowAbout and zorv::Quit, and the opener of
// the Settings that those and the start-up screens use.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frame/fwd.h"
#include "frame/menu.h"
#include "zorv_app/settings/models.h"

namespace zorv_app::startup {

using settings::SettingsPane;

// Opens the Settings on a pane (none: General, or the open page as it is).
void open_settings_pane(std::optional<SettingsPane> pane, frame::App& app);
// After the current update: the Settings on the About pane.
void open_about_pane(frame::App& app);

// The one menu titled with the product name: About, Check for Updates…, Settings…, Command
// Palette…, Keyboard Shortcuts… and Quit, with separators.
std::vector<frame::Menu> application_menu();
// Sets the application menu and registers the handlers of zorv::ShowAbout and zorv::Quit.
void install_menus(frame::App& app);

}  // namespace zorv_app::startup
