#pragma once

// Where the user reaches open-in: one request (planned and started on a repository worker,
// reported on the UI thread), the repository menu entries and the opening of the repository
// on screen or one of its files.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "zorv_app/open_in/known_apps.h"
#include "zorv_app/open_in/launch.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::open_in {

using Notice = zorv_ui::components::notice::Notice;

// "Could not open {target}: {error}".
std::string failure_message(const std::string& target, const OpenInError& error);

// What one request's job ends with.
struct OpenInOutcome {
  std::expected<OpenInPlan, OpenInError> result;
};

// Runs the plan and the start on the repository workers; the outcome is reported through the
// notice, or without one through the profiles model's notice (failures only).
void run(OpenInKind kind, const std::filesystem::path& repo, const std::optional<std::string>& file,
         const frame::Entity<profiles::Profiles>& profiles, std::optional<frame::Entity<Notice>> notice,
         frame::App& app);

// "Open in editor", "Open in terminal", "Show in file manager" (none for a folder that is gone
// or holds no repository), then "Remove from {profile}" for a repository the active profile
// lists, and "Add to {profile}" for one that is open but listed by no profile, which needs no
// folder chosen; none without profiles.
std::optional<std::vector<zorv_ui::components::menu::MenuItem>> repo_menu_items(
    const frame::Entity<profiles::Profiles>& profiles, const std::filesystem::path& repo, bool listed,
    frame::App& app);

struct OpenInContext {
  frame::Entity<repo::OpenRepo> repo;
  frame::Entity<profiles::Profiles> profiles;
  frame::Entity<Notice> notice;
};

void open_repo_folder(const OpenInContext& context, OpenInKind kind, const std::optional<std::string>& file,
                      frame::App& app);

}  // namespace zorv_app::open_in
