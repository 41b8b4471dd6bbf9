/*
 * Keeps one app-wide global with the profiles, the main window and the callback that opens the
 * Settings there. install() has to come first: without the global the other functions do nothing
 * or return none, and open() also needs the remembered window and callback.
 */
#include "zorv_app/settings/models.h"

#include "zorv_base/log.h"

namespace zorv_app::settings {

void Models::install(frame::Entity<zorv_app::profiles::Profiles> profiles, frame::App& app) {
  app.set_global(Models{std::move(profiles), std::nullopt, {}});
}

void Models::remember_main_window(frame::WindowHandle window, OpenSettings open_settings, frame::App& app) {
  Models* models = app.try_global<Models>();
  if (!models) return;
  models->main_window = window;
  models->open_settings = std::move(open_settings);
}

std::optional<frame::Entity<zorv_app::profiles::Profiles>> Models::profiles_of(frame::App& app) {
  Models* models = app.try_global<Models>();
  if (!models) return std::nullopt;
  return models->profiles;
}

void open(std::optional<SettingsPane> pane, frame::App& app) {
  Models* models = app.try_global<Models>();
  if (!models || !models->main_window || !models->open_settings) return;
  // Copied, so the callback stays valid while it runs even if it changes the global.
  Models::OpenSettings opener = models->open_settings;
  bool ran = app.update_window(models->main_window->id(), [&](frame::Window& w, frame::App& a) { opener(pane, w, a); });
  if (!ran) ZORV_ERROR("zorv_app::settings", "the Settings were not opened: the main window is gone");
}

}  // namespace zorv_app::settings
