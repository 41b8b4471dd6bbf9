#pragma once

// The entries the main window's command palette opens with: what belongs to the current state
// (the open conflict, the graph's and the open file's items), the commands the window can run
// now, the branches to check out, amending, the stashes, the other repositories of the
// active profile and the other profiles. A later entry with the id of an earlier one is left
// out.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zorv_app/palette/palette.h"

namespace zorv_app::shell {

using PaletteCallback = std::function<void(frame::Window&, frame::App&)>;

enum class ConflictChoice : uint8_t { Ours, Theirs, MarkResolved, MergeTool };

struct PaletteStash {
  std::string name;  // "stash@{0}"
  std::vector<palette::FlatMenuItem> items;
};

struct PaletteRepo {
  std::filesystem::path path;
  bool usable = true;  // the last probe did not find it missing or no repository
};

struct PaletteInputs {
  bool repo_shown = false;
  std::optional<std::string> conflict_path;
  std::vector<palette::FlatMenuItem> graph_items;  // flattened
  std::optional<std::string> file_path;             // the inspection's open file of a loaded commit
  std::vector<palette::FlatMenuItem> file_items;   // flattened
  std::vector<palette::PaletteEntry> commands;     // the offered commands, in table order
  std::vector<palette::FlatMenuItem> current_branch_items;  // the current branch's menu, flattened
  std::vector<std::string> other_branches;          // local branches but the current one
  std::vector<PaletteStash> stashes;
  std::vector<PaletteRepo> profile_repos;  // of the active profile, in its order
  std::optional<std::filesystem::path> current_repo;
  std::vector<std::string> other_profiles;  // in the model's order
};

// What the contextual entries run; an entry whose callback is missing is not offered.
struct PaletteCallbacks {
  std::function<PaletteCallback(ConflictChoice, const std::string& path)> conflict;
  std::function<PaletteCallback(const std::string& branch)> checkout;
  PaletteCallback amend;
  std::function<PaletteCallback(const std::filesystem::path& repo)> open_repo;
  std::function<PaletteCallback(const std::string& profile)> switch_profile;
};

inline constexpr size_t kMaxCheckoutEntries = 200;
inline constexpr size_t kMaxStashes = 20;

std::vector<palette::PaletteEntry> window_palette_entries(PaletteInputs inputs, const PaletteCallbacks& callbacks);

}  // namespace zorv_app::shell
