/*
 * Keeps the installed theme and the toaster in step with the AppearanceState global. A change by
 * the user and a new settings snapshot both write the state first, then call rebuild_theme and
 * apply_toast_position, because rebuild_theme reads its input from the state. A report from the
 * desktop changes one field and rebuilds the theme only. Both appliers stop early when the result
 * equals what is already in place, so calling them again costs no redraw.
 */
#include "zorv_app/settings/appearance.h"

#include <type_traits>
#include <variant>

#include "frame/app.h"
#include "frame/window.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_ui/components/toast.h"
#include "zorv_ui/theme/code_themes.h"
#include "zorv_ui/theme/theme.h"

namespace zorv_app::settings {

namespace {

using zorv_ui::theme::Theme;

// apply_toast_position casts one enum to the other by number, so a value renumbered on one side
// would send toasts to the wrong place; here it stops the build instead.
static_assert(static_cast<uint8_t>(ToastPlacement::BottomRight) ==
              static_cast<uint8_t>(zorv_ui::components::toast::ToastPosition::BottomRight));
static_assert(static_cast<uint8_t>(ToastPlacement::TopRight) ==
              static_cast<uint8_t>(zorv_ui::components::toast::ToastPosition::TopRight));

bool is_dark(frame::WindowAppearance appearance) {
  return appearance == frame::WindowAppearance::Dark || appearance == frame::WindowAppearance::VibrantDark;
}

}  // namespace

// One pass does both jobs: it remembers the first entry of the wanted half and goes on looking for
// the id. An id of the other half is skipped, so "nord" with dark false gives "lorvandel", the
// first light entry. The result views the table's text, not the argument.
std::string_view resolve_code_theme(std::string_view id, bool dark) {
  std::string_view fallback;
  for (const zorv_ui::theme::CodeTheme& entry : zorv_ui::theme::code_themes()) {
    if (entry.dark != dark) continue;
    if (fallback.empty()) fallback = entry.id;
    if (entry.id == id) return entry.id;
  }
  return fallback;
}

AppearanceState& appearance_state(frame::App& app) { return app.default_global<AppearanceState>(); }

void apply_appearance(AppearanceChange change, frame::App& app) {
  AppearanceState& state = appearance_state(app);
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, AppearanceChange::Theme>) {
          state.theme = c.value;
        } else if constexpr (std::is_same_v<C, AppearanceChange::HighContrast>) {
          state.high_contrast = c.value;
        } else if constexpr (std::is_same_v<C, AppearanceChange::TranslucentSidebar>) {
          state.translucent_sidebar = c.value;
        } else if constexpr (std::is_same_v<C, AppearanceChange::Toasts>) {
          state.toasts = c.value;
        } else if constexpr (std::is_same_v<C, AppearanceChange::CodeThemeLight>) {
          state.code_theme_light = resolve_code_theme(c.value, false);
        } else {
          // Reached by any alternative not named above, such as CodeThemeDark, so a new kind of
          // change needs a branch of its own before this one.
          state.code_theme_dark = resolve_code_theme(c.value, true);
        }
      },
      change.value);
  rebuild_theme(app);
  apply_toast_position(appearance_state(app).toasts, app);
  // The id is saved as given, so that the file keeps what was chosen.
  if (auto store = zorv_app::profiles::Profiles::store(app)) store->save_settings(std::move(change));
}

void refresh_appearance(const zorv_store::store::Settings& settings, frame::App& app) {
  const zorv_store::store::Appearance& stored = settings.appearance;
  std::string_view light = resolve_code_theme(stored.code_theme_light, false);
  std::string_view dark = resolve_code_theme(stored.code_theme_dark, true);
  AppearanceState& state = appearance_state(app);
  // Compares the resolved ids, not the stored ones: a file naming an unknown theme equals the
  // default already held and causes no work.
  if (state.high_contrast == stored.high_contrast && state.translucent_sidebar == stored.translucent_sidebar &&
      state.theme == stored.theme && state.toasts == stored.toasts && state.code_theme_light == light &&
      state.code_theme_dark == dark) {
    return;
  }
  state.high_contrast = stored.high_contrast;
  state.translucent_sidebar = stored.translucent_sidebar;
  state.theme = stored.theme;
  state.toasts = stored.toasts;
  state.code_theme_light = light;
  state.code_theme_dark = dark;
  rebuild_theme(app);
  apply_toast_position(state.toasts, app);
}

void rebuild_theme(frame::App& app) {
  const AppearanceState& state = appearance_state(app);
  bool dark = false;
  switch (state.theme) {
    case ThemeMode::Light:
      break;
    case ThemeMode::Dark:
      dark = true;
      break;
    case ThemeMode::System:
      if (state.system_appearance == SystemAppearance::Unknown) {
        // Used only until set_system_appearance has run once; after that the reported value
        // decides.
        dark = is_dark(app.window_appearance());
      } else {
        dark = state.system_appearance == SystemAppearance::Dark;
      }
      break;
  }
  // Only the code theme of the active half goes in. With a light theme showing, a new dark code
  // theme therefore gives an identical Theme, and the check below returns without installing it.
  Theme theme = Theme(dark, state.high_contrast).with_code_theme(dark ? state.code_theme_dark : state.code_theme_light);
  if (const Theme* installed = app.try_global<Theme>(); installed && zorv_ui::theme::same_bits(*installed, theme)) return;
  zorv_ui::theme::install(std::move(theme), app);
  // The theme is one global for the whole application, so each open window is refreshed, not just
  // the one where the change was made.
  for (const auto& handle : app.windows()) {
    if (frame::Window* window = app.window(handle.id())) window->refresh();
  }
}

void apply_toast_position(ToastPlacement position, frame::App& app) {
  using zorv_ui::components::toast::ToastPosition;
  using zorv_ui::components::toast::Toaster;
  auto toaster = Toaster::find(app);
  if (!toaster) return;
  auto wanted = static_cast<ToastPosition>(static_cast<uint8_t>(position));
  // Returns before the update, so observers of the toaster are not told of a move that did not
  // happen.
  if (toaster->read(app).position() == wanted) return;
  toaster->update(app, [&](Toaster& t, Toaster::Cx& cx) { t.set_position(wanted, cx); });
}

// Recorded in the fixed modes too, so a later switch to System can use the last report without
// waiting for a new one.
void set_system_appearance(bool dark, frame::App& app) {
  appearance_state(app).system_appearance = dark ? SystemAppearance::Dark : SystemAppearance::Light;
  rebuild_theme(app);
}

}  // namespace zorv_app::settings
