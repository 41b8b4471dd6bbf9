#pragma once

// Crash reports: the first panic, uncaught exception or fatal signal of the process leaves a
// plain-text report in the crash-reports folder of the state folder, and then goes on to the
// hook that was installed before. Nothing is sent anywhere.

#include <filesystem>
#include <optional>

namespace zorv_app::crash {

// Installs the crash hook when the state folder is known (the run function passes the state
// folder of its Dirs, or none without folders). A second call does nothing.
void install(const std::optional<std::filesystem::path>& state_folder);

// <state folder>/crash-reports once install has run with a state folder.
std::optional<std::filesystem::path> folder();

}  // namespace zorv_app::crash
