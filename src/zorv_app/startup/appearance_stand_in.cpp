/*
 * Holds the appearance as an application global and derives the installed Theme from it. A change
 * starts from the global in effect, replaces one field, goes through refresh_appearance, which
 * sets both globals, and is then saved if there is a store.
 */
#include "zorv_app/startup/appearance_stand_in.h"

#include <type_traits>
#include <variant>

#include "frame/app.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::startup {

using zorv_store::store::Appearance;
using zorv_store::store::AppearanceChange;
using zorv_store::store::ThemeMode;

Appearance current_appearance(frame::App& app) {
  const Appearance* appearance = app.try_global<Appearance>();
  return appearance ? *appearance : Appearance{};
}

void refresh_appearance(const Appearance& appearance, frame::App& app) {
  bool dark = appearance.theme == ThemeMode::Dark;
  // System is resolved to dark or light at this moment, while the global keeps the mode itself, so
  // the next refresh asks the platform again.
  if (appearance.theme == ThemeMode::System) {
    auto system = app.window_appearance();
    dark = system == frame::WindowAppearance::Dark || system == frame::WindowAppearance::VibrantDark;
  }
  app.set_global(appearance);
  app.set_global(zorv_ui::theme::Theme(dark, appearance.high_contrast));
}

void apply_appearance(const AppearanceChange& change, const std::optional<zorv_store::store::Store>& store,
                      frame::App& app) {
  Appearance appearance = current_appearance(app);
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, AppearanceChange::Theme>) appearance.theme = c.value;
        if constexpr (std::is_same_v<C, AppearanceChange::HighContrast>) appearance.high_contrast = c.value;
      },
      change.value);
  refresh_appearance(appearance, app);
  // Without a store the change still takes effect, but only in memory.
  if (store) store->save_settings(change);
}

}  // namespace zorv_app::startup
