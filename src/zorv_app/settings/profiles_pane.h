#pragma once

// The Profiles pane: every profile listed on the left; the chosen one edited in place on the
// right (its name and accent, its Git identity, its open-in overrides), with its repositories
// and a section that deletes it. Every change is one store request run on the worker pool;
// its answer comes back to the pane, which shows failures inline.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/app.h"
#include "frame/scroll.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/settings/field.h"
#include "zorv_store/store/error.h"
#include "zorv_store/store/store.h"

namespace zorv_app::settings {

namespace profiles {

using zorv_store::store::ProfileField;

struct FieldRow {
  ProfileField field;
  std::string_view label;
  std::string_view placeholder;
};
inline constexpr std::array<FieldRow, 9> kFields{{
    {ProfileField::Name, "Name", "Work"},
    {ProfileField::Accent, "Accent", "#451220"},
    {ProfileField::IdentityName, "Name", "Whatever Git already uses"},
    {ProfileField::IdentityEmail, "Email", "Whatever Git already uses"},
    {ProfileField::IdentitySigningKey, "Signing key", "A GPG key id, or an SSH public key's path"},
    {ProfileField::IdentitySshCommand, "SSH command", "ssh -i ~/.ssh/id_ed25519"},
    {ProfileField::OpenInEditor, "Editor", "As in General"},
    {ProfileField::OpenInTerminal, "Terminal", "As in General"},
    {ProfileField::OpenInMergeTool, "Merge tool", "As in General"},
}};
inline constexpr std::array<std::string_view, 6> kAccentSwatches{"#451220", "#3D6DB3", "#1F8579",
                                                                  "#7B59B6", "#B07D22", "#BF4D67"};

// A refused profile file shows its field's error alone; every other error its whole text.
std::string error_text(const zorv_store::store::StoreError& error);
// The shown profile's problems (profile-file and identity-write kinds), "{path}: {message}".
std::vector<std::string> problem_lines(const zorv_store::store::Snapshot* snapshot, std::string_view shown_id);

}  // namespace profiles

class ProfilesPane {
 public:
  using Cx = frame::Context<ProfilesPane>;

  ProfilesPane(frame::Entity<zorv_app::profiles::Profiles> profiles, frame::Window& window, Cx& cx);

  zorv_store::store::ProfilePtr shown_profile(frame::App& app) const;
  void load_fields(bool reset, frame::Window& window, Cx& cx);
  void select_profile(std::string id, frame::Window& window, Cx& cx);
  void commit_field(zorv_store::store::ProfileField field, frame::Window& window, Cx& cx);
  // Commits the first input being edited (Enter, a switch, the page closing); false when none is.
  bool commit_editing(frame::Window& window, Cx& cx);
  void new_profile(frame::Window& window, Cx& cx);
  void delete_profile(std::string id, frame::Window& window, Cx& cx);
  void remove_repo(std::filesystem::path path, frame::Window& window, Cx& cx);
  // The folder chooser for the shown profile; without one, the pane says so under its button.
  void add_repos(Cx& cx);
  // What add_repos does with the folders chosen: adds each to the shown profile.
  void add_folders(std::vector<std::filesystem::path> folders, Cx& cx);
  // Puts a swatch's text into the accent input and commits it.
  void choose_accent(std::string_view text, frame::Window& window, Cx& cx);
  void ask_delete(Cx& cx);
  void cancel_delete(Cx& cx);

  const std::vector<SettingsField>& fields() const { return fields_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& chooser_notice() const { return chooser_notice_; }
  const std::optional<std::string>& selected() const { return selected_; }
  const std::optional<std::string>& confirm_delete() const { return confirm_delete_; }

  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  void take_list_result(std::vector<std::string> errors, Cx& cx);
  // Scrolls the form once, after the chooser's notice first showed, so that it is in view.
  void reveal_chooser_notice(frame::Window& window);
  void refresh_model(Cx& cx);
  SettingsField* field_of(zorv_store::store::ProfileField field);

  std::vector<SettingsField> fields_;
  std::optional<std::string> error_;
  std::optional<std::string> chooser_notice_;
  bool revealing_notice_ = false;
  frame::ScrollHandle form_scroll_;
  frame::Entity<zorv_app::profiles::Profiles> profiles_;
  std::optional<std::string> selected_;
  std::optional<std::string> confirm_delete_;
  frame::Subscription observing_;
  frame::WindowId window_;
};

}  // namespace zorv_app::settings
