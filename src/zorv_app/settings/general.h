#pragma once

// The General pane: the three application-wide open-in commands of settings.toml (editor,
// terminal, merge tool), each saved as one change when its input loses the focus or on
// Enter; the configuration folder with a button that reveals it; and the store's problems
// that no profile claims.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "zorv_app/open_in/known_apps.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/settings/field.h"
#include "zorv_store/store/error.h"

namespace zorv_app::settings {

namespace general {

struct FieldRow {
  std::string_view label;
  std::string_view description;
  std::string_view placeholder;
};
inline constexpr std::array<FieldRow, 3> kFields{{
    {"Editor", "For files and folders.", "The first one found, e.g. zed"},
    {"Terminal", "For a repository's folder.", "The first one found, e.g. ghostty"},
    {"Merge tool", "For conflicted files. Empty keeps Git's own.", "Git's own, e.g. kdiff3"},
}};

// The stored editor, terminal and merge tool, by field index; all absent without a snapshot.
std::array<std::optional<std::string>, 3> stored_open_in(const zorv_app::profiles::Profiles& profiles);
// The problem lines of the Files group, "{path}: {message}": every problem but those of a
// profile file or identity write that name a listed profile (the Profiles pane shows those).
std::vector<std::string> problem_lines(const zorv_store::store::Snapshot* snapshot);

}  // namespace general

class GeneralPane {
 public:
  using Cx = frame::Context<GeneralPane>;

  GeneralPane(frame::Entity<zorv_app::profiles::Profiles> profiles, frame::Window& window, Cx& cx);

  void show_stored(frame::Window& window, Cx& cx);
  // Saves field `index` when its text differs from the stored value.
  void commit(uint8_t index, frame::Window& window, Cx& cx);
  // Commits the first field being edited (Enter, and the page closing); false when none is.
  bool commit_editing(frame::Window& window, Cx& cx);
  // An installed app picked under field `index`: its id replaces the text and is saved.
  void choose_app(uint8_t index, std::string_view id, frame::Window& window, Cx& cx);

  const std::vector<SettingsField>& fields() const { return fields_; }
  // The known editors and terminals found on this machine; empty until the detection answers.
  const std::vector<open_in::InstalledApp>& installed() const { return installed_; }
  frame::AnyElement render(frame::Window& window, Cx& cx);

 private:
  frame::Entity<zorv_app::profiles::Profiles> profiles_;
  std::vector<SettingsField> fields_;
  std::vector<open_in::InstalledApp> installed_;
  frame::Subscription observing_;
};

}  // namespace zorv_app::settings
