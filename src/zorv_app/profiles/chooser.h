#pragma once

// The desktop's folder chooser, asked for folders to add to a profile, and what the window says
// when the desktop has none (no file-chooser portal): that it could not open, and the way out,
// the command line. Every way of adding a repository asks it through here and shows that
// notice with the one element below.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/element.h"
#include "frame/fwd.h"
#include "frame/platform.h"

namespace zorv_app::profiles {

// A command as a notice words it: its spaces are no-break spaces, so that wrapping the notice
// never breaks the command inside.
std::string unbroken_command(std::string_view command);

// "The folder chooser could not be opened (…). Open a repository by naming its folder on the
// command line: zorv <folder>", the command unbroken.
std::string chooser_failed_notice(const frame::DesktopError& error);

struct FolderChoice {
  // The chooser's answer: the folders chosen, none when cancelled. Not called when it went
  // away without answering.
  std::function<void(std::vector<std::filesystem::path>, frame::App&)> chosen;
  // The chooser could not open: the notice, after the failure was logged.
  std::function<void(std::string, frame::App&)> failed;
};

// Opens the chooser for several folders, with "Add" on its button.
void choose_folders(FolderChoice choice, frame::App& app);

// The notice where the user asked: an alert mark and the text, wrapped ("chooser-notice").
frame::AnyElement chooser_notice(std::string_view text, frame::App& app);

}  // namespace zorv_app::profiles
