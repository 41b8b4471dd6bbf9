#pragma once

// Start-up before and around the UI: folders, the single-instance lock, the crash hook, the
// repository workers, the first repository, the store and the keymap file; then the UI
// framework's run loop with the launch of the main window.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "zorv_app/command_line/args.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_git/workers.h"
#include "zorv_store/store/dirs.h"
#include "zorv_store/store/store.h"

namespace zorv_app::startup {

inline constexpr std::string_view kProductName = "Lorvandel";

// What the run function hands to the launch.
struct LaunchState {
  command_line::Args args;
  std::optional<zorv_store::store::Dirs> dirs;
  commands::KeymapLoad keymap_file;
  zorv_git::RepoWorkers workers;
  std::optional<repo::PendingRepo> initial_repo;
  std::optional<zorv_store::store::Store> store;
};

// What the window system reads from the environment; main calls it before any thread starts,
// since a change to the environment races the threads that spawn children.
void prepare_environment();

// The processors this process may use (affinity and CPU quota), 2 when it cannot tell.
size_t available_parallelism();
// The worker pool's size: the parallelism clamped to 2..8.
size_t worker_threads(size_t parallelism);

// The repository that was open last: the one no profile lists that the UI state keeps (one
// named on the command line) while it exists; else the one it keeps as open for the active
// profile while the profile lists it, else the profile's first; none when that path is gone.
std::optional<std::filesystem::path> last_repo(const zorv_store::store::Snapshot& snapshot);

// Runs the program; returns after it quit. Ends the process with status 2 when another
// instance runs (and ZORV_SECOND_INSTANCE is not set) or the UI cannot start.
void run(command_line::Args args);

}  // namespace zorv_app::startup
