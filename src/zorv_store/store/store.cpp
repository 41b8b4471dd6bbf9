/*
 * Loads the store's files, then serves messages one at a time against a single StoreState. A Store
 * handle queues jobs on a channel; each job changes the state, which publishes a new Snapshot if
 * something differs, and calls that need a result wait on a reply channel of their own. File
 * events only set a reload deadline, and UI changes only mark the state dirty, so a burst of
 * either costs one reload or one write. ManualStore works on the same state without the thread.
 */
#include "zorv_store/store/store.h"

#include <algorithm>
#include <tuple>

#include "zorv_base/panic.h"
#include "zorv_base/thread.h"
#include "zorv_base/utf8.h"
#include "zorv_store/store/files.h"

namespace zorv_store::store {

using zorv_base::Channel;

namespace {

// A shared pointer settles the common case without comparing text; a null equals only another
// null.
bool same_text(const std::shared_ptr<const std::string>& a, const std::shared_ptr<const std::string>& b) {
  return a == b || (a && b && *a == *b);
}

// The form of std::equal with both ends makes maps of different sizes unequal.
bool same_records(const PathMap<std::string>& a, const PathMap<std::string>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return same_components(x.first, y.first) && x.second == y.second;
  });
}

// False for an unknown id as well as for a profile that does not list the repository.
bool lists(const std::vector<ProfilePtr>& profiles, const std::string& id, const std::filesystem::path& repo) {
  for (const ProfilePtr& p : profiles) {
    if (p->id == id) return p->repo_position(repo).has_value();
  }
  return false;
}

bool listed_by_any(const std::vector<ProfilePtr>& profiles, const std::filesystem::path& repo) {
  return std::any_of(profiles.begin(), profiles.end(), [&](const ProfilePtr& p) { return p->repo_position(repo); });
}

bool has_id(const std::vector<ProfilePtr>& profiles, const std::string& id) {
  return std::any_of(profiles.begin(), profiles.end(), [&](const ProfilePtr& p) { return p->id == id; });
}

}  // namespace

// Both parts must match for two keys to be the same entry, so one repository can hold a failure
// for each of two profiles.
bool IdentityProblemLess::operator()(const std::pair<std::string, std::filesystem::path>& a,
                                     const std::pair<std::string, std::filesystem::path>& b) const {
  if (a.first != b.first) return a.first < b.first;
  return PathLess()(a.second, b.second);
}

// An active id that matches no profile falls back to the first one. The reference points into a
// profile this snapshot holds, so keep the snapshot while using it.
const Profile& Snapshot::active_profile() const {
  if (profiles.empty()) zorv_base::panic("a snapshot always holds at least the default profile");
  if (ui.active_profile) {
    for (const ProfilePtr& p : profiles) {
      if (p->id == *ui.active_profile) return *p;
    }
  }
  return *profiles.front();
}

std::optional<std::filesystem::path> Snapshot::open_repo_of(std::string_view profile_id) const {
  auto it = ui.open_repos.find(std::string(profile_id));
  if (it == ui.open_repos.end()) return std::nullopt;
  // The remembered entry may be older than the profile's list, so it counts only while the profile
  // still lists the repository.
  if (!lists(profiles, it->first, it->second)) return std::nullopt;
  return it->second;
}

StoreState::~StoreState() {
  watcher.reset();
  cell = {};  // closes the snapshot cell
}

// Needs `published` to be set, since the new contents are compared with it. The problems are
// gathered from their separate sources in the same order each time, so an unchanged set compares
// equal.
void StoreState::publish() {
  std::vector<StoreProblem> problems = open_problems;
  problems.insert(problems.end(), profile_problems.begin(), profile_problems.end());
  if (state_problem) problems.push_back(*state_problem);
  if (settings_problem) problems.push_back(*settings_problem);
  for (const auto& [key, text] : identity_problems) {
    problems.push_back(StoreProblem{key.second, text, key.first, ProblemSource::RepoIdentity});
  }
  const Snapshot& last = *published;
  // The save count takes part in the comparison, so a save that changed nothing else still
  // publishes. With 3 saves sent and 2 in the snapshot, a reader can tell that one is still on its
  // way.
  if (profile::same_profiles(profiles, last.profiles) && ui == last.ui && same_records(repo_profiles, last.repo_profiles) &&
      settings == last.settings && settings_saves == last.settings_saves && same_text(keymap_text, last.keymap_text) &&
      problems == last.problems) {
    return;
  }
  auto next = std::make_shared<Snapshot>();
  next->profiles = profiles;
  next->ui = ui;
  next->settings = settings;
  next->problems = std::move(problems);
  next->keymap_text = keymap_text;
  next->version = last.version + 1;
  next->repo_profiles = repo_profiles;
  next->settings_saves = settings_saves;
  published = next;
  cell.publish(std::move(next));
}

void StoreState::write_state() {
  // The flag is cleared even when nothing may be written or the write fails. A failure shows as
  // state_problem, and the next attempt comes when something marks the state dirty again.
  bool was_dirty = std::exchange(dirty, false);
  if (!was_dirty || !state_writable) return;
  std::filesystem::path path = dirs.state_path();
  if (auto ok = write_file(path, ui.to_toml(), false); !ok) {
    state_problem = StoreProblem::from_error(StoreError::io(path, "write", ok.error()), ProblemSource::StateFile);
  } else {
    state_problem.reset();
  }
  // The write may have set or cleared state_problem, which readers see only through a new
  // snapshot.
  publish();
}

void StoreState::reread_settings() {
  std::tie(settings, settings_problem) = read_settings(dirs.config, settings);
  auto text = read_keymap_text(dirs.config);
  // Keeps the old pointer when the text is equal, so successive snapshots share one string.
  if (!same_text(text, keymap_text)) keymap_text = std::move(text);
}

std::expected<std::optional<std::string>, gitconfig::GitConfigError> StoreState::claim_repo(
    const Profile& profile, const std::filesystem::path& repo) {
  auto owner = gitconfig::claim_repo(git, repo, profile, profiles);
  // An empty owner means the profile itself now has the repository; a value names another profile
  // that keeps it. On an error nothing is recorded, so the next reload tries the claim again.
  if (owner) repo_profiles[repo] = owner->value_or(profile.id);
  return owner;
}

void StoreState::reload() {
  reread_settings();
  // The old list is kept until the end: it tells what went away from what was never known, and
  // holds the earlier identities.
  std::vector<ProfilePtr> old = std::move(profiles);
  std::tie(profiles, profile_problems) = read_profiles(dirs, old);

  // Pruning comes before the claims below. If profile a held the record and stops listing the
  // repository while b still lists it, the record goes here and the loop claims the repository for
  // b.
  std::erase_if(repo_profiles, [&](const auto& r) { return !lists(profiles, r.second, r.first); });
  std::erase_if(identity_problems, [&](const auto& e) { return !lists(profiles, e.first.first, e.first.second); });

  // What pointed at a profile or a repository that went away goes with it.
  UiState before = ui;
  // Both halves are needed: a path that no profile listed before is left alone, and so is one that
  // merely moved from one profile to another.
  auto dropped_repo = [&](const std::filesystem::path& p) { return listed_by_any(old, p) && !listed_by_any(profiles, p); };
  auto dropped_id = [&](const std::string& id) { return has_id(old, id) && !has_id(profiles, id); };
  std::erase_if(ui.repos, [&](const auto& r) { return dropped_repo(r.first); });
  std::erase_if(ui.loaded_repos, dropped_repo);
  std::erase_if(ui.open_repos, [&](const auto& e) { return dropped_id(e.first) || dropped_repo(e.second); });
  std::erase_if(ui.clone_parents, [&](const auto& e) { return dropped_id(e.first); });
  if (ui.active_profile && dropped_id(*ui.active_profile)) ui.active_profile.reset();
  // Only marks the change; the file is written by the next write_state.
  if (!(ui == before)) dirty = true;

  for (const ProfilePtr& p : profiles) {
    const Profile* previous = nullptr;
    for (const ProfilePtr& o : old) {
      if (o->id == p->id) previous = o.get();
    }
    for (const std::filesystem::path& repo : p->repos) {
      std::expected<void, gitconfig::GitConfigError> outcome;
      auto record = repo_profiles.find(repo);
      if (record != repo_profiles.end()) {
        // Nothing to update when another profile owns the repository, when this profile is new and
        // has no earlier identity to compare, or when the identity is unchanged. A failure
        // recorded earlier stays in place in these cases.
        if (record->second != p->id || previous == nullptr || previous->identity == p->identity) continue;
        outcome = gitconfig::update_identity(git, repo, p->id, previous->identity, p->identity);
      } else if (auto claimed = claim_repo(*p, repo); !claimed) {
        outcome = std::unexpected(claimed.error());
      }
      // A successful claim leaves `outcome` at its default, which is success, even when the claim
      // found another owner.
      if (outcome) {
        identity_problems.erase({p->id, repo});
      } else {
        identity_problems[{p->id, repo}] = StoreError(StoreError::GitConfig{outcome.error()}).message();
      }
    }
  }
  publish();
}

// Failures are not returned but added to open_problems, which the next publish shows. Without the
// profiles folder no watcher is kept; if only the config folder fails, the watcher stays for the
// profiles.
void StoreState::watch_folders(const std::filesystem::path& profiles_dir, const std::filesystem::path& config_dir,
                               std::function<void()> on_change) {
  auto created = FolderWatcher::create(std::move(on_change));
  if (!created) {
    open_problems.push_back({profiles_dir, system_error_text(created.error()), std::nullopt, ProblemSource::FolderWatch});
    return;
  }
  if (auto ok = (*created)->watch(profiles_dir); !ok) {
    open_problems.push_back({profiles_dir, system_error_text(ok.error()), std::nullopt, ProblemSource::FolderWatch});
    return;
  }
  if (auto ok = (*created)->watch(config_dir); !ok) {
    open_problems.push_back({config_dir, system_error_text(ok.error()), std::nullopt, ProblemSource::FolderWatch});
  }
  watcher = std::move(*created);
}

struct StoreInbox {
  Channel<StoreMessage>::Receiver receiver;
};

namespace {

// Handles one message; true for Stop.
bool handle(StoreState& state, StoreMessage& m, std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (std::holds_alternative<message::FilesChanged>(m)) {
    // Only the first event of a burst sets the deadline, so a steady stream cannot put the reload
    // off. Events at 0, 40 and 90 ms lead to one reload due at 100 ms.
    if (!deadline) deadline = std::chrono::steady_clock::now() + kReloadDelay;
  } else if (auto* request = std::get_if<message::Request>(&m)) {
    // Moved into a local so that the job and what it captured are destroyed here, before the next
    // message is taken.
    StoreRequest job = std::move(request->job);
    job(state);
  } else if (auto* flush = std::get_if<message::Flush>(&m)) {
    // A set deadline means file changes not yet read. They are read now and the state is written
    // before the reply, so the sender finds both done; clearing the deadline avoids a second
    // reload.
    if (deadline) state.reload();
    state.write_state();
    flush->reply.send(true);
    deadline.reset();
  } else {
    return true;
  }
  return false;
}

}  // namespace

void StoreState::run(StoreInbox& inbox) {
  Channel<StoreMessage>::Receiver& receiver = inbox.receiver;
  // Nothing is recorded in repo_profiles at the start, so this first pass claims the repositories
  // the profiles already list.
  reload();
  std::optional<std::chrono::steady_clock::time_point> deadline;
  while (true) {
    std::optional<StoreMessage> next;
    if (!deadline) {
      // With no reload due the thread sleeps until a message comes; an empty result means the
      // channel has closed.
      next = receiver.recv();
      if (!next) break;
    } else {
      auto status = receiver.recv_until(*deadline, next);
      if (status == Channel<StoreMessage>::Receiver::Status::Closed) break;
      if (status == Channel<StoreMessage>::Receiver::Status::Timeout) {
        // Reloading can mark the UI state dirty, so the write follows it.
        reload();
        write_state();
        deadline.reset();
        continue;
      }
    }
    bool stop = handle(*this, *next, deadline);
    next.reset();
    // Takes all that is queued before writing: five waiting UI changes publish up to five
    // snapshots but write state.toml once.
    while (!stop) {
      auto more = receiver.try_recv();
      if (!more) break;
      stop = handle(*this, *more, deadline);
    }
    if (stop) break;
    write_state();
  }
  // Saves what the messages handled just before Stop left dirty.
  write_state();
}

struct Store::Inner {
  Channel<StoreMessage>::Sender requests;
  std::filesystem::path config_dir;
  SnapshotReader snapshots;
  std::atomic<uint64_t> settings_saves_sent{0};
  std::thread thread;

  // The watcher's callback holds a sender of its own, so dropping this one would not close the
  // channel; Stop is what ends the loop. It queues behind earlier requests, which still run. The
  // thread is not joinable for a ManualStore or when it could not be started.
  ~Inner() {
    requests.send(message::Stop{});
    if (!thread.joinable()) return;
    // The last handle may go on the store thread itself, inside a request.
    if (thread.get_id() == std::this_thread::get_id()) {
      // A thread cannot join itself. The Stop just sent ends the loop after the current request
      // returns.
      thread.detach();
    } else {
      thread.join();
    }
  }
};

namespace {

// Everything a store needs before its requests are served: the state read from disk, with
// its first snapshot published, and the channel between the handle and the state.
struct PreparedStore {
  StoreState state;
  Channel<StoreMessage>::Sender sender;
  Channel<StoreMessage>::Receiver receiver;
  std::shared_ptr<Store::Inner> inner;
};

std::expected<PreparedStore, StoreError> prepare_store(Dirs dirs, GitLauncher git) {
  std::filesystem::path profiles_dir = dirs.profiles_dir();
  std::error_code ec;
  std::filesystem::create_directories(profiles_dir, ec);
  // A folder that cannot be created stops the opening. A default profile that cannot be written
  // becomes a problem in the snapshot instead.
  if (ec) return std::unexpected(StoreError::io(profiles_dir, "create", ec));
  // A writer that died in the middle of a write left its temporary file behind.
  for (const auto& folder : {dirs.config, profiles_dir, dirs.state}) remove_stale_temp_files(folder);

  StoreState state;
  // Only a listing that worked and found nothing counts as empty, so an unreadable folder does not
  // get a default profile. This comes before read_profiles so that the new file is read with the
  // rest.
  if (auto files = list_profile_files(profiles_dir); files && files->empty()) {
    std::filesystem::path path = dirs.profile_path("personal");
    if (auto ok = write_file(path, profile::default_text(), true); !ok) {
      state.open_problems.push_back(
          StoreProblem::from_error(StoreError::io(path, "write", ok.error()), ProblemSource::ProfileFiles));
    }
  }
  auto [sender, receiver] = Channel<StoreMessage>::create();

  std::tie(state.profiles, state.profile_problems) = read_profiles(dirs, {});
  LoadedState loaded = load_state(dirs.state_path());
  state.ui = std::move(loaded.ui);
  state.state_problem = std::move(loaded.problem);
  state.state_writable = loaded.writable;
  std::tie(state.settings, state.settings_problem) = read_settings(dirs.config, Settings{});
  state.keymap_text = read_keymap_text(dirs.config);

  // This first snapshot leaves out the problems. The publish below compares the state with it and,
  // if loading found some, puts out version 2, so `published` must be set before that call.
  auto first = std::make_shared<Snapshot>();
  first->profiles = state.profiles;
  first->ui = state.ui;
  first->settings = state.settings;
  first->keymap_text = state.keymap_text;
  auto [cell, first_reader] = zorv_base::ResultCell<Snapshot>::create(std::shared_ptr<const Snapshot>(first));
  state.cell = std::move(cell);
  state.published = first;
  state.dirs = dirs;
  state.git = std::move(git);
  state.publish();

  auto inner = std::make_shared<Store::Inner>();
  inner->requests = sender;
  inner->config_dir = dirs.config;
  inner->snapshots = std::move(first_reader);
  return PreparedStore{std::move(state), std::move(sender), std::move(receiver), std::move(inner)};
}

}  // namespace

std::expected<Store, StoreError> Store::open(Dirs dirs, GitLauncher git) {
  std::filesystem::path profiles_dir = dirs.profiles_dir();
  auto prepared = prepare_store(dirs, std::move(git));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto& inner = prepared->inner;
  try {
    // The thread's function owns the state and the receiver, so both live as long as the loop
    // runs. The watcher gets its own copy of the sender.
    inner->thread = std::thread([state = std::move(prepared->state), inbox = StoreInbox{std::move(prepared->receiver)},
                                 watch_sender = prepared->sender, profiles_dir, config_dir = dirs.config]() mutable {
      zorv_base::set_thread_name(std::string(kProductFolder) + "-store");
      // The folders are watched before run does its first reload, so a change made between the
      // first reading and the watch is still picked up.
      state.watch_folders(profiles_dir, config_dir,
                          [watch_sender = std::move(watch_sender)] { watch_sender.send(message::FilesChanged{}); });
      state.run(inbox);
    });
  } catch (const std::system_error& e) {
    inner->requests = {};
    return std::unexpected(StoreError::io(profiles_dir, "start the store thread for", e.code()));
  }
  return Store(std::move(inner));
}

// Without a thread, not even the first reload of run takes place. A Store call that waits for a
// reply blocks until run_pending is called, so the two must be on different threads.
std::expected<std::pair<Store, ManualStore>, StoreError> ManualStore::open(Dirs dirs, GitLauncher git) {
  auto prepared = prepare_store(std::move(dirs), std::move(git));
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  ManualStore manual;
  manual.state_ = std::make_unique<StoreState>(std::move(prepared->state));
  manual.inbox_ = std::make_unique<StoreInbox>(StoreInbox{std::move(prepared->receiver)});
  return std::pair<Store, ManualStore>(Store(std::move(prepared->inner)), std::move(manual));
}

// These are defaulted here because the header only declares StoreInbox, and unique_ptr needs the
// complete type to delete it.
ManualStore::ManualStore() = default;
ManualStore::ManualStore(ManualStore&&) noexcept = default;
ManualStore& ManualStore::operator=(ManualStore&&) noexcept = default;
ManualStore::~ManualStore() = default;

size_t ManualStore::run_pending(std::chrono::milliseconds wait) {
  size_t ran = 0;
  auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    std::optional<StoreMessage> next;
    // Until something counted has run, the wait lasts to the one shared deadline; after that only
    // messages already queued are taken.
    auto status = inbox_->receiver.recv_until(ran == 0 ? deadline : std::chrono::steady_clock::now(), next);
    if (status != Channel<StoreMessage>::Receiver::Status::Message) break;
    if (std::holds_alternative<message::Stop>(*next)) break;
    // A file event is handled but not counted, and it does not end the wait. It sets
    // reload_deadline_, which no timer watches here: a later Flush does the reload, and also the
    // write of a dirty state.
    if (!std::holds_alternative<message::FilesChanged>(*next)) ++ran;
    handle(*state_, *next, reload_deadline_);
  }
  return ran;
}

std::shared_ptr<const Snapshot> Store::snapshot() const { return inner_->snapshots.latest(); }
SnapshotReader Store::snapshots() const { return inner_->snapshots; }
const std::filesystem::path& Store::config_dir() const { return inner_->config_dir; }
uint64_t Store::settings_saves_sent() const { return inner_->settings_saves_sent.load(); }

bool Store::send(StoreRequest job) const { return inner_->requests.send(message::Request{std::move(job)}); }

// Must not be used on the store thread, which would wait for itself. The job owns the reply
// sender, so if the job is dropped without running, the sender goes with it and the wait ends in
// Disconnected.
template <class T, class F>
std::expected<T, StoreError> Store::call(F handler) const {
  using Reply = std::expected<T, StoreError>;
  auto [reply, answer] = Channel<Reply>::create();
  bool sent = send([reply = std::move(reply), handler = std::move(handler)](StoreState& state) mutable {
    reply.send(handler(state));
  });
  if (!sent) return std::unexpected(StoreError::Disconnected{});
  auto value = answer.recv();
  if (!value) return std::unexpected(StoreError::Disconnected{});
  return std::move(*value);
}

// The Flush queues behind earlier requests, so a success also means that those have run.
std::expected<void, StoreError> Store::flush() const {
  auto [reply, answer] = Channel<bool>::create();
  if (!inner_->requests.send(message::Flush{std::move(reply)})) return std::unexpected(StoreError::Disconnected{});
  if (!answer.recv()) return std::unexpected(StoreError::Disconnected{});
  return {};
}

std::expected<bool, StoreError> Store::flush_until(std::chrono::steady_clock::time_point deadline) const {
  auto [reply, answer] = Channel<bool>::create();
  if (!inner_->requests.send(message::Flush{std::move(reply)})) return std::unexpected(StoreError::Disconnected{});
  std::optional<bool> got;
  switch (answer.recv_until(deadline, got)) {
    case Channel<bool>::Receiver::Status::Message:
      return true;
    case Channel<bool>::Receiver::Status::Timeout:
      // The Flush stays queued and still does its work; only its reply goes unread.
      return false;
    case Channel<bool>::Receiver::Status::Closed:
      break;
  }
  return std::unexpected(StoreError::Disconnected{});
}

void Store::save_settings(SettingsChange change) const {
  // Counted before the job is queued, so the store thread cannot finish this save before it shows
  // here.
  inner_->settings_saves_sent.fetch_add(1);
  // No reply is awaited; a failed save reaches the caller as a settings problem in a later
  // snapshot.
  send([change = std::move(change)](StoreState& state) { state.save_settings(change); });
}

void Store::update_ui_state(UiChange change) const {
  send([change = std::move(change)](StoreState& state) { state.update_ui_state(change); });
}

std::expected<std::string, StoreError> Store::create_profile(std::string_view display_name) const {
  return call<std::string>([name = std::string(zorv_base::trim_white_space(display_name))](StoreState& state) {
    return state.create_profile(name);
  });
}

std::expected<void, StoreError> Store::delete_profile(std::string id) const {
  return call<void>([id = std::move(id)](StoreState& state) { return state.delete_profile(id); });
}

std::expected<AddedRepo, StoreError> Store::add_repo(std::string id, std::filesystem::path path) const {
  return call<AddedRepo>(
      [id = std::move(id), path = std::move(path)](StoreState& state) { return state.add_repo(id, path); });
}

std::expected<void, StoreError> Store::remove_repo(std::string id, std::filesystem::path path) const {
  return call<void>(
      [id = std::move(id), path = std::move(path)](StoreState& state) { return state.remove_repo(id, path); });
}

std::expected<void, StoreError> Store::set_profile_field(std::string id, ProfileField field,
                                                         std::optional<std::string> text) const {
  return call<void>([id = std::move(id), field, text = std::move(text)](StoreState& state) {
    return state.set_profile_field(id, field, text);
  });
}

std::expected<IdentityCheck, StoreError> Store::check_identity(std::filesystem::path repo) const {
  return call<IdentityCheck>([repo = std::move(repo)](StoreState& state) { return state.check_identity(repo); });
}

std::expected<void, StoreError> Store::apply_identity(std::string id, std::filesystem::path repo) const {
  return call<void>(
      [id = std::move(id), repo = std::move(repo)](StoreState& state) { return state.apply_identity(id, repo); });
}

void StoreState::update_ui_state(const UiChange& change) {
  UiState before = ui;
  apply_ui_change(ui, change);
  // A change without effect neither publishes nor marks the file for writing.
  if (ui == before) return;
  dirty = true;
  publish();
}

// Edits the file's present text instead of writing out the settings in memory, so comments,
// unknown keys and hand edits not yet reloaded are kept.
void StoreState::save_settings(const SettingsChange& change) {
  // Refused saves count too; otherwise the count in the snapshots would stay behind the number
  // sent.
  ++settings_saves;
  std::filesystem::path path = dirs.settings_path();
  // Keeps the change in memory only and shows why the file was left alone.
  auto refuse = [&](std::string why) {
    settings = Settings::apply_change(std::move(settings), change);
    settings_problem = StoreProblem{path, std::move(why), std::nullopt, ProblemSource::SettingsFile};
    publish();
  };
  std::string text;
  if (auto read = read_text(path)) {
    text = std::move(*read);
  } else if (read.error() != std::errc::no_such_file_or_directory) {
    // A missing file counts as empty text and is created by the write below. After any other error
    // the contents are unknown, and writing would replace them.
    return refuse(system_error_text(read.error()));
  }
  // Editing needs a parsed document; a file the user broke by hand is never overwritten.
  if (auto parsed = Settings::parse(text); !parsed) return refuse(parsed.error());
  if (auto ok = write_file(path, Settings::edit_text(text, change), true); !ok) {
    return refuse(system_error_text(ok.error()));
  }
  // Reads the result back, so memory holds what the file says even where edit_text left the text
  // as it was.
  reread_settings();
  publish();
}

}  // namespace zorv_store::store
