/*
 * Carries the program from its parsed arguments to its exit. run takes the instance lock, installs
 * the crash hook, starts the threads, begins loading a repository, opens the store and reads the
 * keymap; what it gathers goes in one LaunchState to launch, called by the framework's loop. A
 * failure of the folders, the lock check or the store is logged and start-up goes on with less,
 * whereas a running instance or a missing platform can end the process. After the loop the
 * background work is stopped and the lock released last.
 */
#include "zorv_app/startup/run.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "frame/app.h"
#include "frame/sdl/platform.h"
#include "zorv_app/crash/crash.h"
#include "zorv_app/startup/launch.h"
#include "zorv_base/helpers.h"
#include "zorv_base/log.h"
#include "zorv_base/memory.h"
#include "zorv_git/cli/children.h"
#include "zorv_git/cli/login_path.h"
#include "zorv_store/store/instance_lock.h"
#include "zorv_update/child.h"
#include "zorv_ui/assets.h"

namespace zorv_app::startup {

namespace {

constexpr std::string_view kRunTarget = "zorv_app::app";

// The CPU quota of the process's cgroup ("max" or "<quota> <period>"), as processors.
std::optional<size_t> cgroup_quota() {
  std::ifstream in("/sys/fs/cgroup/cpu.max");
  std::string quota;
  double period = 0;
  // An unlimited quota reads "max" and counts as no limit, as does a file that is missing or
  // malformed.
  if (!(in >> quota >> period) || quota == "max" || period <= 0) return std::nullopt;
  char* end = nullptr;
  double q = std::strtod(quota.c_str(), &end);
  if (!end || *end != '\0' || q <= 0) return std::nullopt;
  // Rounded up and at least one: "150000 100000" is 1.5 processors and gives 2, "50000 100000"
  // gives 1.
  return static_cast<size_t>(std::max(1.0, std::ceil(q / period)));
}

}  // namespace

size_t available_parallelism() {
  cpu_set_t set;
  CPU_ZERO(&set);
  size_t count = 0;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) count = static_cast<size_t>(CPU_COUNT(&set));
  if (count == 0) return 2;
  if (auto quota = cgroup_quota()) count = std::min(count, *quota);
  return count;
}

void prepare_environment() { frame::sdl::set_window_class(std::string(kAppId)); }

size_t worker_threads(size_t parallelism) { return std::clamp<size_t>(parallelism, 2, 8); }

std::optional<std::filesystem::path> last_repo(const zorv_store::store::Snapshot& snapshot) {
  std::error_code error;
  // The error_code overload returns false instead of throwing, so a path that cannot be examined
  // counts as gone.
  if (snapshot.ui.unlisted_repo && std::filesystem::exists(*snapshot.ui.unlisted_repo, error))
    return snapshot.ui.unlisted_repo;
  const auto& profile = snapshot.active_profile();
  std::optional<std::filesystem::path> path = snapshot.open_repo_of(profile.id);
  if (!path && !profile.repos.empty()) path = profile.repos.front();
  if (!path) return std::nullopt;
  // No other repository is tried when the chosen one is gone, even if the profile lists more.
  if (!std::filesystem::exists(*path, error)) return std::nullopt;
  return path;
}

void run(command_line::Args args) {
  using zorv_base::log::display;
  auto dirs = zorv_store::store::Dirs::from_env();
  if (!dirs) ZORV_ERROR(kRunTarget, "the profiles could not be loaded", display("error", dirs.error()));

  std::optional<zorv_store::store::InstanceLock> lock;
  if (dirs) {
    // Three outcomes: an error means the check itself failed, and start-up goes on without a lock;
    // a value holding a lock means this instance now owns it; an empty value means another
    // instance has it.
    auto acquired = zorv_store::store::InstanceLock::acquire(*dirs);
    if (!acquired) {
      ZORV_WARN(kRunTarget, "other instances could not be ruled out", display("error", acquired.error()));
    } else if (*acquired) {
      lock = std::move(**acquired);
    } else if (std::getenv("ZORV_SECOND_INSTANCE")) {
      ZORV_WARN(kRunTarget, "running beside another instance; the two share their files");
    } else {
      ZORV_ERROR(kRunTarget, "Lorvandel is already running");
      std::fflush(stderr);
      std::_Exit(2);
    }
  }

  crash::install(dirs ? std::optional<std::filesystem::path>(dirs->state) : std::nullopt);
  auto workers = zorv_git::RepoWorkers::start(worker_threads(available_parallelism()));
  // The history load's helpers are started before the GL driver is loaded, during which no
  // thread could be started.
  zorv_base::start_helpers(static_cast<unsigned>(worker_threads(available_parallelism())));

  // The repository named on the command line starts loading before the store opens.
  std::optional<repo::PendingRepo> initial_repo;
  if (args.repo) {
    std::filesystem::path path(*args.repo);
    initial_repo =
        repo::OpenRepo::open(workers, path, repo::startup_repo_state(dirs ? std::optional(*dirs) : std::nullopt, path));
  }

  std::optional<zorv_store::store::Store> store;
  if (dirs) {
    auto before = std::chrono::steady_clock::now();
    auto opened = zorv_store::store::Store::open(*dirs, zorv_store::store::GitLauncher{});
    auto took = std::chrono::steady_clock::now() - before;
    if (opened) {
      ZORV_DEBUG(kRunTarget, "store opened", zorv_base::log::field("took", took));
      store = std::move(*opened);
      // The early load began without a store to refer to, so it is given one here.
      if (initial_repo) initial_repo->saved.store = store;
    } else {
      ZORV_ERROR(kRunTarget, "the profiles could not be loaded", display("error", opened.error()));
    }
  }
  // A repository named on the command line takes precedence; the last one is looked up only
  // without it, and only with a store to ask.
  if (!initial_repo && store) {
    if (auto path = last_repo(*store->snapshot())) {
      initial_repo = repo::OpenRepo::open(workers, *path, repo::saved_repo_state(store, *path));
    }
  }

  auto keymap_file = commands::load_file(dirs ? &*dirs : nullptr);

  {
    // The block destroys the application and then the platform, in reverse order of declaration,
    // before the lock is released below.
    frame::sdl::SdlPlatform::Options options;
    options.assets = zorv_ui::assets();
    options.app_id = std::string(kAppId);
    auto platform = frame::sdl::SdlPlatform::create(std::move(options));
    if (!platform) fail_to_start(platform.error().message());
    frame::App::Options app_options;
    app_options.assets = zorv_ui::assets();
    frame::App app(**platform, app_options);
    auto state = std::make_shared<LaunchState>(LaunchState{std::move(args), dirs ? std::optional(*dirs) : std::nullopt,
                                                           std::move(keymap_file), workers, std::move(initial_repo),
                                                           std::move(store)});
    // The state is moved out, so this callback can serve one call only. The workers were copied
    // into it, which leaves the handle here usable for stop() after the loop.
    app.run([state](frame::App& a) { launch(std::move(*state), a); });
    // Quitting: the background threads end now instead of when their timers run out, their
    // children end or the last handle on them goes, so that the process can exit as soon as
    // the window is gone.
    zorv_base::memory::stop_giving_back();
    workers.stop();
    zorv_git::cli::end_login_path_probe();
    zorv_update::child::end_running();
    // A git child that still runs (a hook that waits for ever) must not outlive the program.
    zorv_git::cli::end_running_children(std::chrono::seconds(1));
  }
  // Released only now, so that another instance does not get the lock while this one's git
  // children are still being ended.
  lock.reset();
}

}  // namespace zorv_app::startup
