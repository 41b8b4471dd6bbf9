#pragma once

// Profiles: the application's one model of the profiles, the active profile and the
// repository the main window shows. It mirrors the store's snapshots, records through the
// store what must outlast the process, probes the known repositories in the background and
// adds and removes repositories. Every slow step runs on the repository workers; the model
// changes only on the UI thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/platform.h"
#include "frame/shared_string.h"
#include "frame/subscription.h"
#include "zorv_app/open_in/commands.h"
#include "zorv_app/repo/probe.h"
#include "zorv_git/workers.h"
#include "zorv_store/store/store.h"

namespace zorv_app::profiles {

using zorv_store::store::ProfilePtr;
using zorv_store::store::Snapshot;
using zorv_store::store::Store;
using Path = std::filesystem::path;
template <class T>
using PathMap = zorv_store::store::PathMap<T>;

// Emitted whenever the current repository changes.
struct CurrentRepoChanged {};

inline constexpr std::string_view kCannotAdd = "The profiles could not be loaded, so nothing can be added.";

// The notice for a current repository whose folder went away.
std::string closed_repo_notice(const Path& path);

// Emitted when the folder chooser could not open for adding to the active profile; the
// notice also stays in the model until the chooser answers again.
struct ChooserUnavailable {
  std::string notice;
};

// One folder's outcome in an addition.
struct AddResult {
  std::optional<Path> added;      // the repository as the store lists it
  std::string message;            // for a failure: the notice line
  std::string folder;             // for a failure: the folder as display text
  bool not_a_repository = false;  // the failure says the folder holds no repository
};
// Adds the folders one by one; runs on a worker thread.
std::vector<AddResult> add_folders(const Store& store, const std::string& profile_id, const std::vector<Path>& folders);

class Profiles {
 public:
  using Cx = frame::Context<Profiles>;

  // The one model, made by the launch code before the main window's root view, with the
  // repository opened at start-up.
  static frame::Entity<Profiles> create(std::optional<Store> store, zorv_git::RepoWorkers workers,
                                        std::optional<Path> current_repo, frame::App& app);
  Profiles(std::optional<Store> store, zorv_git::RepoWorkers workers, std::optional<Path> current_repo, Cx& cx);

  // The store handle of the installed model; none without a model or store.
  static std::optional<Store> store(frame::App& app);

  // ---- Reading
  const std::optional<Store>& store() const { return store_; }
  const zorv_git::RepoWorkers& workers() const { return workers_; }
  const std::shared_ptr<const Snapshot>& snapshot() const { return snapshot_; }
  const std::optional<std::string>& active_profile() const { return active_profile_; }
  // The active profile in the snapshot; null without one.
  ProfilePtr active() const;
  // The editor, terminal and merge tool that apply to a repository.
  open_in::OpenInCommands open_in_commands(const Path& repo) const {
    return open_in::open_in_commands(snapshot_.get(), active_profile_, repo);
  }
  const std::optional<Path>& current_repo() const { return current_repo_; }
  const std::optional<frame::SharedString>& notice() const { return notice_; }
  // Why the folder chooser could not open the last time it was asked, and the way out.
  const std::optional<std::string>& chooser_notice() const { return chooser_notice_; }
  const std::vector<std::string>& not_repos() const { return not_repos_; }
  const std::set<std::string>& collapsed_sections() const { return collapsed_sections_; }
  const std::vector<Path>& known_repos() const { return known_repos_; }
  // The last probe of a repository, if any.
  std::optional<repo::RepoProbe> probe_of(const Path& path) const;
  // Only a Missing or NotARepository probe makes a repository unusable.
  bool unusable(const Path& path) const;

  // The snapshot's profiles by lower-cased name, then id.
  std::vector<ProfilePtr> sorted() const;
  bool has_repo(const Path& path) const;
  // The profile whose identity the repository carries; null when none is recorded.
  ProfilePtr owner(const Path& path) const;
  // The owner when it is not the active profile.
  ProfilePtr owner_elsewhere(const Path& path) const;
  // Where the clone sheet proposes to clone into.
  std::optional<Path> clone_parent() const;

  // ---- Changing
  void remember_clone_parent(const Path& folder) const;
  // The user opened a repository: remembered for the active profile, then made current.
  void set_open_repo(const Path& path, Cx& cx);
  void set_current_repo(std::optional<Path> path, Cx& cx);
  void switch_profile(std::string_view id, Cx& cx);
  void toggle_collapsed_section(std::string_view name, Cx& cx);
  // The sidebar's notice row was clicked away.
  void clear_notice(Cx& cx);
  // A failure of a request made without a notice of its own (an open-in menu entry).
  void set_notice(std::string text, Cx& cx);
  void remove_repo(const Path& path, Cx& cx);
  void refresh_probes(Cx& cx);
  void apply_snapshot(std::shared_ptr<const Snapshot> snapshot, Cx& cx);
  // The desktop's folder chooser, whose choice goes to add_repos; without one, the chooser
  // notice says so and ChooserUnavailable is emitted.
  void pick_folders_to_add(Cx& cx);
  void add_repos(std::vector<Path> folders, Cx& cx);
  // A repository named on the command line has opened: a start without one reopens it. One the
  // active profile lists is remembered as its open repository; one that no profile lists is
  // remembered in the UI state only, the repository itself left as it is. One that another
  // profile lists stays where it is.
  void keep_command_line_repo(const Path& path, Cx& cx);

  static std::vector<Path> all_repo_paths(const Snapshot* snapshot);

 private:
  void load_collapsed_sections();
  void take_probes(uint64_t number, std::vector<std::pair<Path, repo::RepoProbe>> probes, Cx& cx);
  void take_added(const std::string& profile_id, std::vector<AddResult> results, Cx& cx);
  void save_ui_state_at_quit(frame::App& app) const;
  void send(zorv_store::store::UiChange change) const;

  zorv_git::RepoWorkers workers_;
  std::vector<Path> known_repos_;
  std::vector<std::string> not_repos_;
  std::optional<Path> current_repo_;
  frame::Task<void> follow_task_;
  std::optional<frame::SharedString> notice_;
  std::optional<std::string> chooser_notice_;
  std::unordered_map<std::string, Path> last_open_repos_;
  PathMap<std::set<std::string>> collapsed_overrides_;
  PathMap<repo::RepoProbe> probes_;
  std::optional<Store> store_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::optional<std::string> active_profile_;
  std::set<std::string> collapsed_sections_;
  frame::Subscription quit_subscription_;
  // Refreshes are numbered; a result older than the last one applied is dropped.
  uint64_t refreshes_sent_ = 0;
  uint64_t refresh_applied_ = 0;
};

}  // namespace zorv_app::profiles
