#pragma once

// The application global through which application-wide handlers find the one Profiles model
// and the main window.

#include <cstdint>
#include <functional>
#include <optional>

#include "frame/app.h"
#include "frame/element.h"
#include "zorv_app/profiles/profiles.h"

namespace zorv_app::settings {

// The panes of the Settings page, in navigation order.
enum class SettingsPane : uint8_t { General, Profiles, Appearance, Keymap, About };

struct Models {
  // What the main window's root view does with a request to open the Settings.
  using OpenSettings = std::function<void(std::optional<SettingsPane>, frame::Window&, frame::App&)>;

  frame::Entity<zorv_app::profiles::Profiles> profiles;
  // Absent until the main window is built; its root view is the window's own, not held here
  // (the opener keeps only a weak handle), so that the window's views end with the window.
  std::optional<frame::WindowHandle> main_window;
  OpenSettings open_settings;

  // Installs the global holding the model (no main window yet).
  static void install(frame::Entity<zorv_app::profiles::Profiles> profiles, frame::App& app);
  // Called by the main window once it is built; nothing when the global is not installed.
  static void remember_main_window(frame::WindowHandle window, OpenSettings open_settings, frame::App& app);
  // The model, while the global is installed.
  static std::optional<frame::Entity<zorv_app::profiles::Profiles>> profiles_of(frame::App& app);
};

// Opens the Settings page of the main window on `pane` (none: General, or the page as it is).
void open(std::optional<SettingsPane> pane, frame::App& app);

}  // namespace zorv_app::settings
