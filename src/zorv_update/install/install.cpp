/*
 * Gets a new app ready beside the running one and swaps it in once the running one has quit.
 * prepare_update downloads the disk image a feed names, copies the app out of it and accepts the
 * copy only when its signature verifies, its team is the running app's and its version is the
 * feed's. start_install_script takes such a prepared app, writes a shell script and starts it
 * detached, since the swap has to happen after this process has ended. The outside tools run
 * through the child functions.
 */
#include "zorv_update/install/install.h"

#include <fmt/format.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

#include "zorv_base/utf8.h"
#include "zorv_update/child.h"
#include "zorv_update/net/curl.h"
#include "zorv_update/text.h"

namespace zorv_update::install {

namespace fs = std::filesystem;

namespace {

std::string error_at(const fs::path& path, const std::error_code& error) {
  return fmt::format("{}: {}", path.string(), error.message());
}

// Used where an error is already being returned; a failure to remove must not take its place.
void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

bool has_app_extension(const fs::path& path) { return path.extension() == ".app"; }

}  // namespace

Tools Tools::installed() {
  return Tools{ZORV_TOOL_CODESIGN, ZORV_TOOL_HDIUTIL, ZORV_TOOL_DITTO, ZORV_TOOL_PLISTBUDDY, ZORV_TOOL_SH};
}

// Works back from the program file: /Applications/X.app/Contents/MacOS/x gives
// /Applications/X.app. Links are resolved first, so a link to the program leads to the real
// bundle. A path that does not resolve or has another layout gives none.
std::optional<fs::path> bundle_of(const fs::path& executable) {
  std::error_code ec;
  fs::path resolved = fs::canonical(executable, ec);
  if (ec) return std::nullopt;
  fs::path macos = resolved.parent_path();
  fs::path contents = macos.parent_path();
  fs::path bundle = contents.parent_path();
  if (macos.filename() != "MacOS" || contents.filename() != "Contents") return std::nullopt;
  if (!has_app_extension(bundle) || bundle.stem().empty()) return std::nullopt;
  return bundle;
}

std::optional<fs::path> app_bundle() { return bundle_of("/proc/self/exe"); }

// The text in failure begins the message. The system's error follows when the tool could not be
// run, and the tool's own error output when it ended without success.
std::expected<void, std::string> run_tool(const std::vector<std::string>& argv, std::string_view failure) {
  auto output = child::run(argv);
  if (!output) return std::unexpected(fmt::format("{}: {}", failure, output.error().message()));
  if (!output->success()) {
    std::string err = zorv_base::lossy_utf8(output->err);
    return std::unexpected(fmt::format("{}: {}", failure, zorv_base::trim_white_space(err)));
  }
  return {};
}

std::optional<std::string> team_identifier(const fs::path& app, const Tools& tools) {
  auto output = child::run({tools.codesign, "-dv", "--verbose=2", app.string()});
  if (!output) return std::nullopt;
  // codesign writes its description to the error output, not to standard output, and prints "not
  // set" for a signature without a team.
  std::string err = zorv_base::lossy_utf8(output->err);
  std::optional<std::string_view> team = first_line_value(err, "TeamIdentifier=");
  if (!team || team->empty() || *team == "not set") return std::nullopt;
  return std::string(*team);
}

std::optional<std::string> bundle_version(const fs::path& app, const Tools& tools) {
  auto output = child::run(
      {tools.plist_buddy, "-c", "Print :CFBundleShortVersionString", (app / "Contents/Info.plist").string()});
  if (!output || !output->success()) return std::nullopt;
  return std::string(zorv_base::trim_white_space(zorv_base::lossy_utf8(output->out)));
}

std::expected<fs::path, std::string> copy_app_from_image(const fs::path& mount_point, const fs::path& version_folder,
                                                         const Tools& tools) {
  std::error_code ec;
  fs::directory_iterator entries(mount_point, ec);
  if (ec) return std::unexpected(error_at(mount_point, ec));
  std::optional<fs::path> app;
  for (fs::directory_iterator end; entries != end; entries.increment(ec)) {
    if (ec) break;
    if (has_app_extension(entries->path())) {
      app = entries->path();
      break;
    }
  }
  if (!app) return std::unexpected(std::string("the disk image holds no app"));
  if (app->filename().empty()) return std::unexpected(std::string("the app has no name"));
  fs::path destination = version_folder / app->filename();
  // symlink_status looks at the entry itself, so a dangling link at the destination is removed
  // too. Without the removal ditto would merge the new app into an older copy, and files the new
  // one no longer has would stay.
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
    fs::remove_all(destination, ec);
    if (ec) return std::unexpected(error_at(destination, ec));
  }
  auto copied = run_tool({tools.ditto, app->string(), destination.string()}, "the new app could not be copied");
  if (!copied) return std::unexpected(copied.error());
  return destination;
}

std::expected<fs::path, std::string> prepare_update(const UpdateFeed& feed, const fs::path& updates_dir,
                                                    const fs::path& bundle, const Tools& tools) {
  // Asked first: without a team there is nothing to compare the new app with, and at this point
  // nothing has been created or fetched.
  std::optional<std::string> running_team = team_identifier(bundle, tools);
  if (!running_team) return std::unexpected(std::string("the running app is not signed by a Developer ID team"));

  std::string version = feed.version.text();
  fs::path version_folder = updates_dir / version;
  std::error_code ec;
  fs::create_directories(version_folder, ec);
  if (ec) return std::unexpected(error_at(version_folder, ec));

  // A complete, verified image from an earlier attempt is used again.
  fs::path image = version_folder / kImageName;
  auto reusable = download_matches(image, feed);
  // An error, such as no image on the first attempt, leads to a download just as a mismatch does.
  if (!reusable || !*reusable) {
    auto status = net::download(feed.url, image);
    if (!status) return std::unexpected(status.error().message());
    if (*status != 200) {
      remove_quietly(image);
      return std::unexpected(fmt::format("the download answered {}", *status));
    }
    auto matches = download_matches(image, feed);
    if (!matches) return std::unexpected(matches.error().message());
    if (!*matches) {
      remove_quietly(image);
      return std::unexpected(std::string("the download does not match the feed's size and checksum"));
    }
  }

  fs::path mount_point = version_folder / kMountName;
  fs::create_directories(mount_point, ec);
  if (ec) return std::unexpected(error_at(mount_point, ec));
  auto attached = run_tool({tools.hdiutil, "attach", "-nobrowse", "-readonly", "-noautoopen", "-mountpoint",
                            mount_point.string(), image.string()},
                           "the disk image could not be opened");
  if (!attached) return std::unexpected(attached.error());
  // The result is looked at only after the detach below, so the image is closed whether or not the
  // copy worked.
  auto new_app = copy_app_from_image(mount_point, version_folder, tools);
  (void)run_tool({tools.hdiutil, "detach", "-force", mount_point.string()}, "the disk image could not be closed");
  if (!new_app) return std::unexpected(new_app.error());

  // The copy is verified, not the app on the image, because the copy is what gets installed.
  auto verified = run_tool({tools.codesign, "--verify", "--deep", "--strict", new_app->string()},
                           "the new app's signature does not hold");
  if (!verified) return std::unexpected(verified.error());
  std::optional<std::string> new_team = team_identifier(*new_app, tools);
  // A signature that verifies may belong to another developer; the equal team ties the new app to
  // the running one.
  if (!new_team || *new_team != *running_team) {
    remove_quietly(*new_app);
    return std::unexpected(std::string("the new app is not signed by the same team"));
  }
  std::optional<std::string> new_version = bundle_version(*new_app, tools);
  if (!new_version || *new_version != version) {
    remove_quietly(*new_app);
    return std::unexpected(fmt::format("the new app is not version {}", version));
  }
  return *new_app;
}

// The script polls with kill -0, which sends no signal, until the app is gone. It renames the
// installed app aside before copying, so a failed ditto is undone by deleting the partial copy and
// moving the old app back. The old app and the cleanup folder are removed only after a good copy.
// $$ is the script's own process id and sets the aside name apart from that of another run.
std::string_view install_script_text() {
  return "#!/bin/sh\n"
         "# Installs a downloaded update once the app has quit. Arguments: the app's process id,\n"
         "# the installed app, the new app, 1 to open the installed app afterwards, and the\n"
         "# folder to remove once done.\n"
         "pid=\"$1\"; app=\"$2\"; new=\"$3\"; relaunch=\"$4\"; cleanup=\"$5\"\n"
         "while kill -0 \"$pid\" 2>/dev/null; do sleep 0.2; done\n"
         "old=\"$app.old-$$\"\n"
         "mv \"$app\" \"$old\" || exit 1\n"
         "if ditto \"$new\" \"$app\"; then\n"
         "    rm -rf \"$old\" \"$cleanup\"\n"
         "else\n"
         "    rm -rf \"$app\"\n"
         "    mv \"$old\" \"$app\"\n"
         "fi\n"
         "if [ \"$relaunch\" = 1 ]; then\n"
         "    open \"$app\"\n"
         "fi\n"
         "rm -f \"$0\"\n";
}

std::expected<void, IoError> start_install_script(const fs::path& bundle, const fs::path& prepared_app,
                                                  const fs::path& updates_dir, bool relaunch, const Tools& tools) {
  fs::path script = updates_dir / kScriptName;
  {
    std::ofstream out(script, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(IoError::from_errno());
    std::string_view text = install_script_text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed by hand so that a failed flush shows in the stream before the script is started; the
    // destructor would drop the error.
    out.close();
    if (!out) return std::unexpected(IoError::from_errno(EIO));
  }
  // For an app from prepare_update the parent is the version folder, so the downloaded image goes
  // with it.
  fs::path cleanup = prepared_app.has_parent_path() ? prepared_app.parent_path() : prepared_app;
  // The order must match the script's assignments, from $1, the process id to wait for, to $5, the
  // folder to remove.
  return child::start_detached({tools.shell, script.string(), std::to_string(::getpid()), bundle.string(),
                                prepared_app.string(), relaunch ? "1" : "0", cleanup.string()});
}

}  // namespace zorv_update::install
