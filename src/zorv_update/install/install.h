#pragma once

// Update installation: finds the installed application bundle, prepares a release (download,
// size and digest check, the new app taken out of its disk image, its signature, team and
// version checked) and swaps the installed app for the prepared one with a small script that
// runs once the program has exited. The tools are macOS ones and only run inside a bundle.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_update/feed.h"
#include "zorv_update/io_error.h"

namespace zorv_update::install {

// The tools by absolute path; the defaults are fixed when the program is built.
struct Tools {
  std::string codesign;
  std::string hdiutil;
  std::string ditto;
  std::string plist_buddy;
  std::string shell;  // runs the install script

  static Tools installed();
};

// The name of the disk image, of its mount point and of the script.
inline constexpr std::string_view kImageName = "Lorvandel.dmg";
inline constexpr std::string_view kMountName = "mount";
inline constexpr std::string_view kScriptName = "install.sh";

// The bundle that holds the running executable, or none (always none on Linux).
std::optional<std::filesystem::path> app_bundle();

// The bundle that holds `executable` after links are resolved: its folder must be "MacOS",
// inside "Contents", inside a folder named "<name>.app".
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

// Runs a tool with both outputs captured. Fails with "<failure>: <the system's error>" when it
// cannot run, or "<failure>: <its standard error, trimmed>" when it fails.
std::expected<void, std::string> run_tool(const std::vector<std::string>& argv, std::string_view failure);

// The code-signing team that codesign reports for the app; none for "not set" or no team.
std::optional<std::string> team_identifier(const std::filesystem::path& app, const Tools& tools = Tools::installed());

// The app's CFBundleShortVersionString.
std::optional<std::string> bundle_version(const std::filesystem::path& app, const Tools& tools = Tools::installed());

// Copies the first app found at the mount point into the version folder; its new path.
std::expected<std::filesystem::path, std::string> copy_app_from_image(const std::filesystem::path& mount_point,
                                                                      const std::filesystem::path& version_folder,
                                                                      const Tools& tools = Tools::installed());

// Downloads, checks and unpacks the release into updates_dir/<version>; the prepared app's path.
std::expected<std::filesystem::path, std::string> prepare_update(const UpdateFeed& feed,
                                                                 const std::filesystem::path& updates_dir,
                                                                 const std::filesystem::path& bundle,
                                                                 const Tools& tools = Tools::installed());

// The text of install.sh.
std::string_view install_script_text();

// Writes install.sh into updates_dir and starts it, not waited for: once this process has
// ended it swaps `bundle` for `prepared_app`, opens it when `relaunch` is set, and removes the
// prepared app's folder.
std::expected<void, IoError> start_install_script(const std::filesystem::path& bundle,
                                                  const std::filesystem::path& prepared_app,
                                                  const std::filesystem::path& updates_dir, bool relaunch,
                                                  const Tools& tools = Tools::installed());

}  // namespace zorv_update::install
