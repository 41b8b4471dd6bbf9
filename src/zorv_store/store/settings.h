#pragma once

// settings.toml: the appearance and the programs to open things in. The user may edit it by
// hand; the program changes one key at a time in place and never rejects a value: a value of
// the wrong kind or out of range reads as the default.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "zorv_store/store/open_in.h"

namespace zorv_store::store {

enum class ThemeMode : uint8_t { System = 0, Light, Dark };
enum class ToastPlacement : uint8_t { BottomCenter = 0, BottomRight, TopRight };

inline constexpr std::string_view kDefaultCodeTheme = "lorvandel";

// The two lines a new settings file starts with.
inline constexpr std::string_view kSettingsHeader =
    "# Settings. The Settings write this file and keep what you write\n"
    "# by hand; changes saved here are picked up at once.\n";

struct Appearance {
  ThemeMode theme = ThemeMode::System;
  bool high_contrast = false;
  bool translucent_sidebar = true;
  ToastPlacement toasts = ToastPlacement::BottomCenter;
  std::string code_theme_light = std::string(kDefaultCodeTheme);
  std::string code_theme_dark = std::string(kDefaultCodeTheme);

  bool operator==(const Appearance&) const = default;
};

// One changed appearance value.
struct AppearanceChange {
  struct Theme {
    ThemeMode value;
  };
  struct HighContrast {
    bool value;
  };
  struct TranslucentSidebar {
    bool value;
  };
  struct Toasts {
    ToastPlacement value;
  };
  struct CodeThemeLight {
    std::string value;
  };
  struct CodeThemeDark {
    std::string value;
  };
  std::variant<Theme, HighContrast, TranslucentSidebar, Toasts, CodeThemeLight, CodeThemeDark> value;
};

// One open-in value set or unset.
struct OpenInChange {
  enum class Key : uint8_t { Editor = 0, Terminal, MergeTool };
  Key key = Key::Editor;
  std::optional<std::string> value;
};

// What one save carries.
using SettingsChange = std::variant<AppearanceChange, OpenInChange>;

struct Settings {
  Appearance appearance;
  OpenIn open_in;

  // The settings a text holds, or the reader's message when it is not TOML.
  static std::expected<Settings, std::string> parse(std::string_view text);
  // The text with the one change made in place. A text that is not TOML, or whose table name
  // holds something other than a table, comes back unchanged.
  static std::string edit_text(std::string_view text, const SettingsChange& change);
  static Settings apply_change(Settings settings, const SettingsChange& change);

  bool operator==(const Settings&) const = default;
};

}  // namespace zorv_store::store
