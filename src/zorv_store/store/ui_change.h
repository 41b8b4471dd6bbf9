#pragma once

// The changes the app sends to the store's UI state. Each is applied on the store thread;
// only a change that leaves the UI state different marks it dirty and publishes.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "zorv_store/store/ui_state.h"

namespace zorv_store::store {

// The store's copy of a repository's graph filter: what SetRepoFilter keeps of it.
struct RepoFilter {
  enum class Focus : uint8_t { All = 0, CurrentBranch, Branch };
  Focus focus = Focus::All;
  std::string branch;  // for Focus::Branch
  std::set<std::string> hidden;
  bool hide_remote_branches = false;
  bool hide_tags = false;
  bool main_line_only = false;
};

namespace ui_change {

struct SetOnboarded {};
struct SetLoadedRepos {
  std::vector<std::filesystem::path> repos;
};
struct SetRecentCommands {
  std::vector<std::string> commands;
};
struct SetActiveProfile {
  std::string profile;
};
// The repository the user opened in a profile; it is the one open last from now on.
struct SetOpenRepo {
  std::string profile;
  std::filesystem::path repo;
};
// A repository that no profile lists was opened (named on the command line).
struct SetUnlistedRepo {
  std::filesystem::path repo;
};
struct SetCloneParent {
  std::string profile;
  std::filesystem::path folder;
};
struct SetSectionCollapsed {
  std::filesystem::path repo;
  std::string section;
  bool collapsed = false;
};
struct SetRepoFilter {
  std::filesystem::path repo;
  RepoFilter filter;
};
struct SetGraphColumns {
  GraphColumns columns;
};
struct SetLayout {
  std::map<std::string, uint32_t> sizes;
  std::map<std::string, bool> flags;
};

}  // namespace ui_change

using UiChange = std::variant<ui_change::SetOnboarded, ui_change::SetLoadedRepos, ui_change::SetRecentCommands,
                              ui_change::SetActiveProfile, ui_change::SetOpenRepo, ui_change::SetUnlistedRepo,
                              ui_change::SetCloneParent, ui_change::SetSectionCollapsed, ui_change::SetRepoFilter,
                              ui_change::SetGraphColumns, ui_change::SetLayout>;

// Applies a change to `state`.
void apply_ui_change(UiState& state, const UiChange& change);

}  // namespace zorv_store::store
