#include "zorv_app/settings/models.h"

namespace zorv_app::settings {

void Models::install(frame::Entity<profiles::Profiles> profiles, frame::App& app) {
  app.set_global(Models{std::move(profiles), std::nullopt});
}

void Models::remember_main_window(frame::WindowHandle window, frame::App& app) {
  Models* models = app.try_global<Models>();
  if (!models) return;
  models->main_window = window;
}

std::optional<frame::Entity<profiles::Profiles>> Models::profiles_of(frame::App& app) {
  Models* models = app.try_global<Models>();
  if (!models) return std::nullopt;
  return models->profiles;
}

}  // namespace zorv_app::settings
