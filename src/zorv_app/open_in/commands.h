#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "zorv_store/store/store.h"

namespace zorv_app::open_in {

struct OpenInCommands {
  std::optional<std::string> editor;
  std::optional<std::string> terminal;
  std::optional<std::string> merge_tool;
  bool operator==(const OpenInCommands&) const = default;
};

// The commands for a repository: each the override of the profile that owns it (else of the
// active profile, else of the first), else the settings' value.
OpenInCommands open_in_commands(const zorv_store::store::Snapshot* snapshot, const std::optional<std::string>& active_id,
                                const std::filesystem::path& repo);

}  // namespace zorv_app::open_in
