/*
 * Keeps the window's view of the profiles: the latest snapshot, the active profile, the current
 * repository with its folded sections, and what probing each folder found. Later snapshots reach
 * apply_snapshot through a follower task; UI changes go to the store through send, and slow work
 * runs as jobs whose results when_done brings back to the model. Choices are kept in memory as
 * well as sent, so they hold before a snapshot contains them. Without a store, sent changes are
 * dropped and the model works from the snapshots handed to it.
 */
#include "zorv_app/profiles/profiles.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "frame/follow.h"
#include "frame/fonts/unicode.h"
#include "zorv_app/actions/worker_job.h"
#include "zorv_app/commands/keymap.h"
#include "zorv_app/layout/layout.h"
#include "zorv_app/settings/appearance.h"
#include "zorv_app/settings/models.h"
#include "zorv_base/channel.h"
#include "zorv_base/log.h"
#include "zorv_base/panic.h"
#include "zorv_store/store/paths.h"

namespace zorv_app::profiles {

namespace {

constexpr std::string_view kTarget = "zorv_app::profiles";
// The longest that quitting waits for the store to write.
constexpr auto kQuitFlushWait = std::chrono::milliseconds(500);

namespace ui_change = zorv_store::store::ui_change;
using zorv_store::store::same_components;

// Two absent paths are the same; an absent one never equals a present one.
bool same_path(const std::optional<Path>& a, const std::optional<Path>& b) {
  if (!a || !b) return !a && !b;
  return same_components(*a, *b);
}

// The pointer belongs to the snapshot and is good only while that snapshot is held.
const zorv_store::store::Profile* find_profile(const Snapshot& snapshot, std::string_view id) {
  for (const ProfilePtr& p : snapshot.profiles) {
    if (p->id == id) return p.get();
  }
  return nullptr;
}

// Awaits the job's result and hands it to `apply` on the model, while the model exists.
template <class T, class F>
void when_done(frame::OneshotReceiver<T> receiver, F apply, Profiles::Cx& cx) {
  cx.spawn([receiver = std::move(receiver), apply = std::move(apply)](
               frame::WeakEntity<Profiles> weak, frame::AsyncApp app) mutable -> frame::Task<void> {
      std::optional<T> result = co_await receiver;
      if (!result) co_return;
      (void)weak.update(app, [&](Profiles& self, Profiles::Cx& cx) { apply(self, std::move(*result), cx); });
    })
      .detach();
}

}  // namespace

// Trailing slashes go first, since the file name of "/r/alpha/" would be empty where that of
// "/r/alpha" is "alpha". The root keeps its slash and has no file name, so it is shown as a whole
// path, as are paths ending in a dot or two.
std::string closed_repo_notice(const Path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  Path name = Path(text).filename();
  std::string shown = name.empty() || name == "." || name == ".." ? zorv_store::store::display_path(path)
                                                                  : zorv_store::store::display_path(name);
  return shown + " was moved or deleted, so it was closed";
}

frame::Entity<Profiles> Profiles::create(std::optional<Store> store, zorv_git::RepoWorkers workers,
                                         std::optional<Path> current_repo, frame::App& app) {
  return app.new_entity<Profiles>([&](Cx& cx) {
    return Profiles(std::move(store), std::move(workers), std::move(current_repo), cx);
  });
}

Profiles::Profiles(std::optional<Store> store, zorv_git::RepoWorkers workers, std::optional<Path> current_repo, Cx& cx)
    : workers_(std::move(workers)), current_repo_(std::move(current_repo)), store_(std::move(store)) {
  if (store_) {
    // The watch starts at the cell's current version: only later snapshots wake it.
    zorv_store::store::SnapshotReader reader = store_->snapshots();
    // A wait of zero does not block: it marks the present version as seen by the reader that the
    // follower takes over.
    auto first = reader.wait_newer(std::chrono::milliseconds(0));
    snapshot_ = first.is_value() ? first.value : store_->snapshot();
    follow_task_ = cx.spawn(frame::follower(std::move(reader), [](Profiles& self, Cx& c, auto value) {
      self.apply_snapshot(std::move(value), c);
    }));
  }
  quit_subscription_ = cx.app().on_quit([weak = cx.weak_entity()](frame::App& app) -> frame::Task<void> {
    // The save is finished before the callback returns; the task handed back has nothing left to
    // do.
    if (auto strong = weak.upgrade()) strong->read(app).save_ui_state_at_quit(app);
    return [](frame::App&) -> frame::Task<void> { co_return; }(app);
  });
  if (snapshot_) {
    settings::refresh_appearance(snapshot_->settings, cx);
    commands::Keymap::reload(snapshot_->keymap_text, cx);
    if (snapshot_->profiles.empty()) zorv_base::panic("a snapshot always holds at least the default profile");
    active_profile_ = snapshot_->active_profile().id;
  }
  // Needs the snapshot in place, because the folded sections of the starting repository are read
  // from it.
  load_collapsed_sections();
  refresh_probes(cx);
}

std::optional<Store> Profiles::store(frame::App& app) {
  auto model = settings::Models::profiles_of(app);
  if (!model) return std::nullopt;
  return model->read(app).store();
}

// Null also when the active id is not in the snapshot, which can happen after a job's result has
// replaced the snapshot without choosing a profile anew.
ProfilePtr Profiles::active() const {
  if (!snapshot_ || !active_profile_) return nullptr;
  for (const ProfilePtr& p : snapshot_->profiles) {
    if (p->id == *active_profile_) return p;
  }
  return nullptr;
}

std::optional<repo::RepoProbe> Profiles::probe_of(const Path& path) const {
  auto it = probes_.find(path);
  if (it == probes_.end()) return std::nullopt;
  return it->second;
}

// A folder not probed yet does not count as unusable, so repositories can be chosen before the
// first probes arrive.
bool Profiles::unusable(const Path& path) const {
  auto probe = probe_of(path);
  return probe && !probe->usable();
}

std::vector<ProfilePtr> Profiles::sorted() const {
  if (!snapshot_) return {};
  std::vector<ProfilePtr> out = snapshot_->profiles;
  std::stable_sort(out.begin(), out.end(), [](const ProfilePtr& a, const ProfilePtr& b) {
    std::string la = frame::fonts::to_lower(a->name);
    std::string lb = frame::fonts::to_lower(b->name);
    if (la != lb) return la < lb;
    // Names that differ only in case, such as "Work" and "work", are ordered by id.
    return a->id < b->id;
  });
  return out;
}

bool Profiles::has_repo(const Path& path) const {
  if (!snapshot_) return false;
  return std::any_of(snapshot_->profiles.begin(), snapshot_->profiles.end(),
                     [&](const ProfilePtr& p) { return p->repo_position(path).has_value(); });
}

// Goes by the snapshot's record of which profile a repository belongs to, whereas has_repo
// searches the profiles' lists. A record naming a profile that the snapshot lacks gives null.
ProfilePtr Profiles::owner(const Path& path) const {
  if (!snapshot_) return nullptr;
  auto record = snapshot_->repo_profiles.find(path);
  if (record == snapshot_->repo_profiles.end()) return nullptr;
  for (const ProfilePtr& p : snapshot_->profiles) {
    if (p->id == record->second) return p;
  }
  return nullptr;
}

// Null has two meanings here: no owner is known, or the active profile is the owner.
ProfilePtr Profiles::owner_elsewhere(const Path& path) const {
  ProfilePtr found = owner(path);
  if (found && active_profile_ && found->id == *active_profile_) return nullptr;
  return found;
}

// The folder remembered for the profile wins. Otherwise it is the parent of the first repository:
// "/r/gamma" gives "/r". A bare relative name has no parent and the root is its own, so both give
// none.
std::optional<Path> Profiles::clone_parent() const {
  if (!snapshot_ || snapshot_->profiles.empty()) return std::nullopt;
  ProfilePtr profile = active();
  if (!profile) profile = snapshot_->profiles.front();
  if (auto it = snapshot_->ui.clone_parents.find(profile->id); it != snapshot_->ui.clone_parents.end()) {
    return it->second;
  }
  if (profile->repos.empty()) return std::nullopt;
  Path parent = profile->repos.front().parent_path();
  if (parent.empty() || parent == profile->repos.front()) return std::nullopt;
  return parent;
}

void Profiles::send(zorv_store::store::UiChange change) const {
  if (store_) store_->update_ui_state(std::move(change));
}

void Profiles::remember_clone_parent(const Path& folder) const {
  if (!store_ || !active_profile_) return;
  send(ui_change::SetCloneParent{*active_profile_, folder});
}

void Profiles::set_open_repo(const Path& path, Cx& cx) {
  if (active_profile_) {
    // Remembered in memory too, so that switch_profile comes back to it even before a snapshot
    // holds the change.
    last_open_repos_[*active_profile_] = path;
    send(ui_change::SetOpenRepo{*active_profile_, path});
  }
  set_current_repo(path, cx);
}

void Profiles::set_current_repo(std::optional<Path> path, Cx& cx) {
  if (same_path(current_repo_, path)) return;
  current_repo_ = std::move(path);
  // Loaded before the event goes out, so its listeners find the sections that belong to the new
  // repository.
  load_collapsed_sections();
  cx.emit(CurrentRepoChanged{});
  cx.notify();
}

// Picks the repository to show in this order: the one last opened in this run, the one the
// snapshot records, the first listed. If that one is known to be unusable, the first listed one
// that is not takes its place, and if there is none the window is left without a repository. An
// unknown id or the active profile's own changes nothing.
void Profiles::switch_profile(std::string_view id, Cx& cx) {
  if (!snapshot_) return;
  const zorv_store::store::Profile* profile = find_profile(*snapshot_, id);
  if (!profile || (active_profile_ && *active_profile_ == id)) return;

  std::optional<Path> candidate;
  // The remembered repository may have left the profile since, so it counts only while still
  // listed.
  if (auto it = last_open_repos_.find(profile->id);
      it != last_open_repos_.end() && profile->repo_position(it->second)) {
    candidate = it->second;
  } else if (auto open = snapshot_->open_repo_of(profile->id)) {
    candidate = std::move(open);
  } else if (!profile->repos.empty()) {
    candidate = profile->repos.front();
  }
  std::optional<Path> choice;
  if (candidate && !unusable(*candidate)) {
    choice = std::move(candidate);
  } else {
    // With gamma missing and alpha fine in the list gamma, alpha, beta, this settles on alpha.
    for (const Path& repo : profile->repos) {
      if (unusable(repo)) continue;
      choice = repo;
      break;
    }
  }

  active_profile_ = profile->id;
  send(ui_change::SetActiveProfile{profile->id});
  // The active profile is already set, so listeners of the repository change see the new one. The
  // notify below is still needed: this call stays silent when both profiles lead to the same
  // repository, or to none.
  set_current_repo(std::move(choice), cx);
  refresh_probes(cx);
  cx.notify();
}

void Profiles::load_collapsed_sections() {
  if (!current_repo_) {
    collapsed_sections_.clear();
    return;
  }
  // What the user folded during this run goes before the snapshot, which may not contain it yet.
  if (auto it = collapsed_overrides_.find(*current_repo_); it != collapsed_overrides_.end()) {
    collapsed_sections_ = it->second;
  } else if (snapshot_) {
    collapsed_sections_ = snapshot_->ui.repo_state(*current_repo_).collapsed_sections;
  } else {
    collapsed_sections_.clear();
  }
}

void Profiles::clear_notice(Cx& cx) {
  if (!notice_) return;
  notice_.reset();
  cx.notify();
}

void Profiles::set_notice(std::string text, Cx& cx) {
  notice_ = frame::SharedString(std::move(text));
  cx.notify();
}

void Profiles::toggle_collapsed_section(std::string_view name, Cx& cx) {
  if (!current_repo_) return;
  std::string section(name);
  // The state after the toggle: true when the section was open until now.
  bool folded = !collapsed_sections_.contains(section);
  if (folded) {
    collapsed_sections_.insert(section);
  } else {
    collapsed_sections_.erase(section);
  }
  collapsed_overrides_[*current_repo_] = collapsed_sections_;
  send(ui_change::SetSectionCollapsed{*current_repo_, std::move(section), folded});
  cx.notify();
}

void Profiles::remove_repo(const Path& path, Cx& cx) {
  if (!store_ || !active_profile_) return;
  std::string id = *active_profile_;
  // The job's answer is the failure's message, and an empty one means the repository was removed.
  auto receiver = actions::on_workers<std::optional<std::string>>(workers_, [store = *store_, id, path] {
    auto removed = store.remove_repo(id, path);
    return removed ? std::nullopt : std::optional<std::string>(removed.error().message());
  });
  when_done(
      std::move(receiver),
      [id, path](Profiles& self, std::optional<std::string> failure, Cx& c) {
        if (self.store_) self.snapshot_ = self.store_->snapshot();
        if (failure) {
          self.notice_ = frame::SharedString(*failure);
        } else if (self.active_profile_ == id && self.current_repo_ && same_components(*self.current_repo_, path)) {
          // Reached only when the removed repository is the current one and its profile is still
          // active. The first repository left takes its place: removing gamma from gamma, alpha,
          // beta opens alpha.
          const zorv_store::store::Profile* active = self.snapshot_ ? find_profile(*self.snapshot_, id) : nullptr;
          if (!active && self.snapshot_ && !self.snapshot_->profiles.empty()) active = self.snapshot_->profiles.front().get();
          if (active && !active->repos.empty()) {
            self.set_open_repo(active->repos.front(), c);
          } else {
            self.set_current_repo(std::nullopt, c);
          }
        }
        c.notify();
      },
      cx);
}

// Sorted and without duplicates, so a repository listed by two profiles is probed once and two
// results compare equal whatever the order of the profiles. Dropping duplicates this way relies on
// the sort before it.
std::vector<Path> Profiles::all_repo_paths(const Snapshot* snapshot) {
  std::vector<Path> out;
  if (!snapshot) return out;
  for (const ProfilePtr& p : snapshot->profiles) out.insert(out.end(), p->repos.begin(), p->repos.end());
  std::stable_sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void Profiles::refresh_probes(Cx& cx) {
  // Set even when the list is empty, because apply_snapshot compares against it to decide whether
  // to probe again.
  known_repos_ = all_repo_paths(snapshot_.get());
  if (known_repos_.empty()) return;
  // Numbers tell the refreshes apart when they overlap: if 4 and 5 are both under way and 5 lands
  // first, 4 is then dropped.
  uint64_t number = ++refreshes_sent_;
  auto receiver = actions::on_workers<std::vector<std::pair<Path, repo::RepoProbe>>>(workers_, [paths = known_repos_] {
    std::vector<std::pair<Path, repo::RepoProbe>> out;
    out.reserve(paths.size());
    for (const Path& p : paths) out.emplace_back(p, repo::probe(p));
    return out;
  });
  when_done(
      std::move(receiver),
      [number](Profiles& self, std::vector<std::pair<Path, repo::RepoProbe>> probes, Cx& c) {
        self.take_probes(number, std::move(probes), c);
      },
      cx);
}

void Profiles::take_probes(uint64_t number, std::vector<std::pair<Path, repo::RepoProbe>> probes, Cx& cx) {
  // A refresh that finishes after a newer one would put back what is no longer true.
  if (number < refresh_applied_) return;
  refresh_applied_ = number;
  bool changed = false;
  for (auto& [path, probe] : probes) {
    // A new path is inserted; a known one is replaced only when its result differs, so listeners
    // are not woken for nothing. Paths that left the profiles keep their last result.
    auto [it, inserted] = probes_.try_emplace(path, probe);
    if (!inserted && !(it->second == probe)) {
      it->second = std::move(probe);
      changed = true;
    }
    changed = changed || inserted;
  }
  if (current_repo_) {
    auto current = probes_.find(*current_repo_);
    // Only a missing folder closes the current repository; other bad results leave it open. This
    // is checked even when no probe changed, as the repository may have become current after its
    // folder was found missing.
    if (current != probes_.end() && current->second.kind == repo::RepoProbe::Kind::Missing) {
      notice_ = frame::SharedString(closed_repo_notice(*current_repo_));
      set_current_repo(std::nullopt, cx);
      cx.notify();
      return;
    }
  }
  if (changed) cx.notify();
}

void Profiles::apply_snapshot(std::shared_ptr<const Snapshot> snapshot, Cx& cx) {
  if (!snapshot) return;
  std::optional<std::string> target;
  // The active profile is kept while the new snapshot still has it; otherwise the one the snapshot
  // names as active takes over.
  if (!active_profile_ || !find_profile(*snapshot, *active_profile_)) {
    if (snapshot->profiles.empty()) zorv_base::panic("a snapshot always holds at least the default profile");
    target = snapshot->active_profile().id;
  }
  // A snapshot from before the store handled every save sent would undo the user's change.
  if (!store_ || snapshot->settings_saves >= store_->settings_saves_sent()) {
    // If three saves were sent and the snapshot covers two, the appearance waits for a later
    // snapshot while the rest of this one is still taken.
    settings::refresh_appearance(snapshot->settings, cx);
  }
  commands::Keymap::reload(snapshot->keymap_text, cx);
  // Has to be in place before switch_profile, which looks the id up in the model's own snapshot.
  snapshot_ = std::move(snapshot);
  if (target) {
    active_profile_.reset();
    switch_profile(*target, cx);
  }
  // Folders are probed only when the set of paths changed. A switch just above has already
  // refreshed them and updated the known paths, so no second job is sent.
  if (all_repo_paths(snapshot_.get()) != known_repos_) refresh_probes(cx);
  cx.notify();
}

void Profiles::save_ui_state_at_quit(frame::App& app) const {
  // A divider dropped just before the quit has not been saved by a redraw yet.
  layout::Shared::save_at_quit(app);
  if (!store_) return;
  // Straight to the store, which writes after the requests before it: a worker could still be
  // busy with a long read.
  auto flushed = store_->flush_until(std::chrono::steady_clock::now() + kQuitFlushWait);
  // An error means that writing failed, and false that the time ran out first. Both are only
  // logged and the quit goes on.
  if (!flushed) {
    ZORV_WARN(kTarget, "the UI state could not be saved", zorv_base::log::display("error", flushed.error()));
  } else if (!*flushed) {
    ZORV_WARN(kTarget, "the UI state was not saved in time");
  }
}

}  // namespace zorv_app::profiles
