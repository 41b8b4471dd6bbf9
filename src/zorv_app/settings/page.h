#pragma once

// The Settings page: a navigation column of its five panes and the content area showing one
// of them, in place of the repository views. The main window's root view holds at most one
// page; the page asks to be closed with its close event.

#include <optional>
#include <string>
#include <string_view>

#include "frame/app.h"
#include "frame/focus.h"
#include "zorv_app/keymap_editor/keymap_editor.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/settings/about.h"
#include "zorv_app/settings/code_themes.h"
#include "zorv_app/settings/general.h"
#include "zorv_app/settings/models.h"
#include "zorv_app/settings/profiles_pane.h"

namespace zorv_app::settings {

// The navigation's label of a pane.
std::string_view pane_name(SettingsPane pane);
// The pane a start-up name asks for ("general", "profiles", "appearance", "keymap", "about",
// ASCII letter case aside); none for any other name.
std::optional<SettingsPane> pane_from_name(std::string_view name);
// "Close", or "Close (Esc)" with the key of settings.close.
std::string close_label(frame::App& app);

// The page asks its holder to remove it.
struct SettingsClosed {};

class SettingsPage {
 public:
  using Cx = frame::Context<SettingsPage>;

  SettingsPage(frame::Entity<zorv_app::profiles::Profiles> profiles, SettingsPane pane, frame::Window& window, Cx& cx);

  SettingsPane pane() const { return pane_; }
  void show_pane(SettingsPane pane, frame::Window& window, Cx& cx);
  // Commits the field being edited, then asks to be removed.
  void close(frame::Window& window, Cx& cx);

  // The inputs and lists of the shown pane that Tab moves through, in order.
  std::vector<frame::FocusHandle> tab_order(frame::App& app) const;
  void focus_next(bool backwards, frame::Window& window, Cx& cx);

  const frame::FocusHandle& focus_handle() const { return focus_; }
  const frame::Entity<GeneralPane>& general() const { return general_; }
  const frame::Entity<ProfilesPane>& profiles() const { return profiles_; }
  const frame::Entity<keymap_editor::KeymapEditor>& keymap() const { return keymap_; }
  const frame::Entity<AboutPane>& about() const { return about_; }
  const frame::Entity<CodeThemeList>& light_themes() const { return light_; }
  const frame::Entity<CodeThemeList>& dark_themes() const { return dark_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  void focus_for_pane(frame::Window& window, Cx& cx);
  void stop_recording(Cx& cx);
  frame::AnyElement appearance(Cx& cx);

  frame::Entity<GeneralPane> general_;
  frame::Entity<ProfilesPane> profiles_;
  frame::Entity<keymap_editor::KeymapEditor> keymap_;
  frame::Entity<AboutPane> about_;
  frame::Entity<CodeThemeList> light_;
  frame::Entity<CodeThemeList> dark_;
  frame::FocusHandle focus_;
  SettingsPane pane_;
};

}  // namespace zorv_app::settings
