#pragma once

// The application global through which application-wide handlers find the one Profiles model
// and the main window.

#include <optional>

#include "frame/app.h"
#include "frame/element.h"
#include "zorv_app/profiles/profiles.h"

namespace zorv_app::settings {

struct Models {
  frame::Entity<profiles::Profiles> profiles;
  // Absent until the main window is built; its root view is the window's own, not held here,
  // so that the window's views end with the window.
  std::optional<frame::WindowHandle> main_window;

  // Installs the global holding the model (no main window yet).
  static void install(frame::Entity<profiles::Profiles> profiles, frame::App& app);
  // Called by the main window once it is built; nothing when the global is not installed.
  static void remember_main_window(frame::WindowHandle window, frame::App& app);
  // The model, while the global is installed.
  static std::optional<frame::Entity<profiles::Profiles>> profiles_of(frame::App& app);
};

}  // namespace zorv_app::settings
