/*
 * Chooses the editor, terminal and merge tool commands for a repository by first settling on one
 * profile and then filling each command it leaves unset from the settings. A null snapshot gives
 * no commands at all.
 */
#include "zorv_app/open_in/commands.h"

namespace zorv_app::open_in {

OpenInCommands open_in_commands(const zorv_store::store::Snapshot* snapshot, const std::optional<std::string>& active_id,
                                const std::filesystem::path& repo) {
  if (snapshot == nullptr) return {};
  auto by_id = [&](const std::string& id) -> const zorv_store::profile::Profile* {
    for (const auto& p : snapshot->profiles) {
      if (p && p->id == id) return p.get();
    }
    return nullptr;
  };
  const zorv_store::profile::Profile* profile = nullptr;
  if (auto owner = snapshot->repo_profiles.find(repo); owner != snapshot->repo_profiles.end()) {
    profile = by_id(owner->second);
  }
  // Also reached when the repository has an owner id that matches no profile.
  if (profile == nullptr && active_id) profile = by_id(*active_id);
  if (profile == nullptr && !snapshot->profiles.empty()) profile = snapshot->profiles.front().get();
  const auto& settings = snapshot->settings.open_in;
  auto pick = [](const std::optional<std::string>& own, const std::optional<std::string>& fallback) {
    // Only presence counts: an override holding an empty string still wins over the settings.
    return own ? own : fallback;
  };
  if (profile == nullptr) return {settings.editor, settings.terminal, settings.merge_tool};
  return {pick(profile->open_in.editor, settings.editor), pick(profile->open_in.terminal, settings.terminal),
          pick(profile->open_in.merge_tool, settings.merge_tool)};
}

}  // namespace zorv_app::open_in
