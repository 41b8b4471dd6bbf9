#pragma once

// The store: one thread owns the profiles, the settings, the UI state and the keymap text,
// runs every request sent to it in order, and publishes an immutable Snapshot whenever
// something in it changed. Everyone else holds a Store handle, sends requests and reads
// snapshots.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "zorv_base/channel.h"
#include "zorv_store/gitconfig/identity.h"
#include "zorv_store/gitconfig/launcher.h"
#include "zorv_store/profile/profile.h"
#include "zorv_store/store/dirs.h"
#include "zorv_store/store/error.h"
#include "zorv_store/store/settings.h"
#include "zorv_base/result_cell.h"
#include "zorv_store/store/ui_change.h"
#include "zorv_store/store/ui_state.h"
#include "zorv_store/store/watcher.h"

namespace zorv_store::store {

struct Snapshot;
// Readers of the store's current Snapshot: poll with a waker or block for a newer one.
using SnapshotReader = zorv_base::ResultReader<Snapshot>;


using gitconfig::GitLauncher;
using gitconfig::IdentityCheck;
using profile::Profile;
using profile::ProfileField;
using profile::ProfilePtr;

// A burst of file changes is reloaded once, this long after its first event.
inline constexpr std::chrono::milliseconds kReloadDelay{100};

// The immutable copy of the store's contents that the app reads.
struct Snapshot {
  std::vector<ProfilePtr> profiles;  // never empty
  UiState ui;
  Settings settings;
  std::vector<StoreProblem> problems;
  std::shared_ptr<const std::string> keymap_text;
  uint64_t version = 1;
  PathMap<std::string> repo_profiles;  // repository to the profile whose identity it carries
  uint64_t settings_saves = 0;

  // The profile named by the UI state's active_profile when there is one, else the first.
  const Profile& active_profile() const;
  // The repository the UI state remembers as open in a profile, while that profile lists it.
  std::optional<std::filesystem::path> open_repo_of(std::string_view profile_id) const;
};

struct AddedRepo {
  std::filesystem::path root;          // what the profile lists
  std::optional<std::string> kept_by;  // another profile that keeps the repository's identity
  bool already_listed = false;
};

struct StoreInbox;

// Orders the recorded identity failures by profile id, then by repository path.
struct IdentityProblemLess {
  bool operator()(const std::pair<std::string, std::filesystem::path>& a,
                  const std::pair<std::string, std::filesystem::path>& b) const;
};

// Everything the store thread owns. Only the store thread touches it.
class StoreState {
 public:
  std::unique_ptr<FolderWatcher> watcher;
  Dirs dirs;
  GitLauncher git;
  std::vector<ProfilePtr> profiles;
  UiState ui;
  Settings settings;
  std::vector<StoreProblem> open_problems;
  std::vector<StoreProblem> profile_problems;
  std::optional<StoreProblem> settings_problem;
  std::optional<StoreProblem> state_problem;
  std::shared_ptr<const std::string> keymap_text;
  zorv_base::ResultCell<Snapshot> cell;
  std::shared_ptr<const Snapshot> published;
  PathMap<std::string> repo_profiles;
  uint64_t settings_saves = 0;
  std::map<std::pair<std::string, std::filesystem::path>, std::string, IdentityProblemLess> identity_problems;
  bool state_writable = true;
  bool dirty = false;

  StoreState() = default;
  StoreState(StoreState&&) = default;
  StoreState& operator=(StoreState&&) = default;
  // Closes the snapshot cell.
  ~StoreState();

  // Publishes a new Snapshot when anything in it would differ from the last one.
  void publish();
  // Writes state.toml when the UI state is dirty (and the file may be written), then publishes.
  void write_state();
  // Rereads settings.toml and keymap.toml.
  void reread_settings();
  // Rereads everything on disk, brings records and UI state in line with the profiles, claims
  // newly listed repositories and publishes.
  void reload();
  // Claims a repository for a profile and records its owner.
  std::expected<std::optional<std::string>, gitconfig::GitConfigError> claim_repo(const Profile& profile,
                                                                                  const std::filesystem::path& repo);
  // Sets up the folder watcher, which calls `on_change` for every change it sees.
  void watch_folders(const std::filesystem::path& profiles_dir, const std::filesystem::path& config_dir,
                     std::function<void()> on_change);
  // The store thread's loop, until Stop or until every sender is gone.
  void run(StoreInbox& inbox);

  // The request handlers.
  void update_ui_state(const UiChange& change);
  void save_settings(const SettingsChange& change);
  std::expected<std::string, StoreError> create_profile(std::string_view display_name);
  std::expected<void, StoreError> delete_profile(const std::string& id);
  std::expected<AddedRepo, StoreError> add_repo(const std::string& id, const std::filesystem::path& path);
  std::expected<void, StoreError> remove_repo(const std::string& id, const std::filesystem::path& path);
  std::expected<void, StoreError> set_profile_field(const std::string& id, ProfileField field,
                                                    const std::optional<std::string>& text);
  std::expected<IdentityCheck, StoreError> check_identity(const std::filesystem::path& repo);
  std::expected<void, StoreError> apply_identity(const std::string& id, const std::filesystem::path& repo);

 private:
  struct ProfileDoc;
  const Profile* find_profile(std::string_view id) const;
  std::expected<ProfileDoc, StoreError> read_profile_doc(const std::string& id) const;
  std::expected<void, StoreError> write_profile_doc(const ProfileDoc& doc) const;
};

// A job run once on the store thread against its state.
using StoreRequest = std::move_only_function<void(StoreState&)>;

namespace message {
struct FilesChanged {};
struct Request {
  StoreRequest job;
};
struct Flush {
  zorv_base::Channel<bool>::Sender reply;
};
struct Stop {};
}  // namespace message

using StoreMessage = std::variant<message::FilesChanged, message::Request, message::Flush, message::Stop>;


// The app's handle on the store thread, shared by copying. When the last copy goes, the thread
// is stopped (writing a dirty state.toml first) and joined.
class Store {
 public:
  // Prepares the profiles folder, reads every store file, publishes the first Snapshot and
  // starts the store thread ("lorvandel-store").
  static std::expected<Store, StoreError> open(Dirs dirs, GitLauncher git);

  std::shared_ptr<const Snapshot> snapshot() const;
  // A reader for awaiting newer snapshots.
  SnapshotReader snapshots() const;
  const std::filesystem::path& config_dir() const;
  uint64_t settings_saves_sent() const;

  // Rereads pending file changes and writes a dirty state.toml, then replies.
  std::expected<void, StoreError> flush() const;
  // The same, waiting for the reply only until `deadline`: false when it had not come by then
  // (the store is still busy with earlier requests; it writes the state once it gets there).
  std::expected<bool, StoreError> flush_until(std::chrono::steady_clock::time_point deadline) const;
  void save_settings(SettingsChange change) const;
  void update_ui_state(UiChange change) const;
  std::expected<std::string, StoreError> create_profile(std::string_view display_name) const;
  std::expected<void, StoreError> delete_profile(std::string id) const;
  std::expected<AddedRepo, StoreError> add_repo(std::string id, std::filesystem::path path) const;
  std::expected<void, StoreError> remove_repo(std::string id, std::filesystem::path path) const;
  std::expected<void, StoreError> set_profile_field(std::string id, ProfileField field,
                                                    std::optional<std::string> text) const;
  std::expected<IdentityCheck, StoreError> check_identity(std::filesystem::path repo) const;
  std::expected<void, StoreError> apply_identity(std::string id, std::filesystem::path repo) const;

  // Queues a job for the store thread; false when the thread has ended.
  bool send(StoreRequest job) const;

  struct Inner;  // what every copy shares

 private:
  friend class ManualStore;
  explicit Store(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}

  // Runs `handler` on the store thread and waits for its reply.
  template <class T, class F>
  std::expected<T, StoreError> call(F handler) const;

  std::shared_ptr<Inner> inner_;
};

// A store without its thread, for the tests of its users: what is sent waits until the test
// runs it here, against the state the thread would own. No folder watcher runs.
class ManualStore {
 public:
  static std::expected<std::pair<Store, ManualStore>, StoreError> open(Dirs dirs, GitLauncher git = {});
  ManualStore(ManualStore&&) noexcept;
  ManualStore& operator=(ManualStore&&) noexcept;
  ~ManualStore();

  // Runs the queued requests and flushes in order, waiting up to `wait` for the first;
  // returns how many ran.
  size_t run_pending(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  StoreState& state() { return *state_; }

 private:
  ManualStore();
  std::unique_ptr<StoreState> state_;
  std::unique_ptr<StoreInbox> inbox_;
  std::optional<std::chrono::steady_clock::time_point> reload_deadline_;
};

// Reading the store's files.
std::expected<std::vector<std::pair<std::string, std::filesystem::path>>, std::error_code> list_profile_files(
    const std::filesystem::path& folder);
std::pair<std::vector<ProfilePtr>, std::vector<StoreProblem>> read_profiles(const Dirs& dirs,
                                                                            const std::vector<ProfilePtr>& current);
std::vector<ProfilePtr> ensure_profile(std::vector<ProfilePtr> profiles);

struct LoadedState {
  UiState ui;
  std::optional<StoreProblem> problem;
  bool writable = true;
};
LoadedState load_state(const std::filesystem::path& path);
// state.toml as the app sees it at start-up, before the store is open.
UiState read_state(const Dirs& dirs);
std::pair<Settings, std::optional<StoreProblem>> read_settings(const std::filesystem::path& config_dir,
                                                               const Settings& current);
std::shared_ptr<const std::string> read_keymap_text(const std::filesystem::path& config_dir);

}  // namespace zorv_store::store
