#pragma once

// The per-user folders of the store: the configuration folder (what the user may edit:
// settings.toml, keymap.toml, profiles/) and the state folder (what the program keeps:
// state.toml, instance.lock, updates and crash reports). Found once at start-up.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zorv_store/store/error.h"

namespace zorv_store::store {

// The folder name under the configuration and state base folders.
inline constexpr std::string_view kProductFolder = "lorvandel";

struct Dirs {
  std::filesystem::path config;
  std::filesystem::path state;
  std::optional<std::filesystem::path> home;  // absolute; always set by from_env

  // From HOME (or the password database), XDG_CONFIG_HOME and XDG_STATE_HOME. Creates nothing.
  static std::expected<Dirs, StoreError> from_env();

  std::filesystem::path profiles_dir() const { return config / "profiles"; }
  // profiles/<stem>.toml; the stem is used unchanged.
  std::filesystem::path profile_path(std::string_view stem) const;
  std::filesystem::path settings_path() const { return config / "settings.toml"; }
  std::filesystem::path keymap_path() const { return config / "keymap.toml"; }
  std::filesystem::path state_path() const { return state / "state.toml"; }
  std::filesystem::path lock_path() const { return state / "instance.lock"; }

  // The path as the user should see it: "~" or "~/..." inside the home folder, else unchanged;
  // none when the shown part is not valid UTF-8.
  std::optional<std::string> tilde_path(const std::filesystem::path& path) const;

  // A repository entry of a profile as an absolute path: "~" and "~/..." are expanded; any
  // other text must already be absolute.
  std::optional<std::filesystem::path> expand_path(std::string_view text) const;
};

}  // namespace zorv_store::store
