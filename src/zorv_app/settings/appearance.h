#pragma once

// The appearance settings as the running program holds them (AppearanceState, an application
// global), and what keeps the installed Theme and the toasts' place in step with them: one
// change made by the user, applied at once and saved; the stored settings after every new
// snapshot; the desktop's light or dark appearance. UI thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/fwd.h"
#include "zorv_store/store/settings.h"

namespace zorv_app::settings {

using zorv_store::store::AppearanceChange;
using zorv_store::store::ThemeMode;
using zorv_store::store::ToastPlacement;

enum class SystemAppearance : uint8_t { Light = 0, Dark = 1, Unknown = 2 };

struct AppearanceState {
  // Ids of entries of the code-theme table's light and dark halves.
  std::string code_theme_light = std::string(zorv_store::store::kDefaultCodeTheme);
  std::string code_theme_dark = std::string(zorv_store::store::kDefaultCodeTheme);
  ThemeMode theme = ThemeMode::System;
  ToastPlacement toasts = ToastPlacement::BottomCenter;
  bool high_contrast = false;
  bool translucent_sidebar = true;  // kept and saved; the theme is always opaque
  SystemAppearance system_appearance = SystemAppearance::Unknown;
};

// The id of the first entry of the half (dark or light) whose id is `id`, else that half's
// default entry.
std::string_view resolve_code_theme(std::string_view id, bool dark);

// The state, created with its defaults when missing.
AppearanceState& appearance_state(frame::App& app);

// Applies one change made by the user and saves it through the store (when there is one).
void apply_appearance(AppearanceChange change, frame::App& app);
// Brings the state, the theme and the toasts in line with stored settings; never saves.
void refresh_appearance(const zorv_store::store::Settings& settings, frame::App& app);
// Installs the Theme the state calls for, when it differs from the installed one.
void rebuild_theme(frame::App& app);
void apply_toast_position(ToastPlacement position, frame::App& app);
// The main window's appearance changed to dark or light.
void set_system_appearance(bool dark, frame::App& app);

}  // namespace zorv_app::settings
