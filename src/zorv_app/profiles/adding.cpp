// Adding repositories to the active profile: the folder chooser, the add job and its outcome.

#include <utility>

#include "frame/platform.h"
#include "zorv_app/profiles/chooser.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_base/log.h"
#include "zorv_store/store/paths.h"

namespace zorv_app::profiles {

namespace {

constexpr std::string_view kAddingTarget = "zorv_app::profiles";

// The store's own git failure, when git said the folder holds no repository.
bool says_not_a_repository(const zorv_store::store::StoreError& error) {
  // Both layers have to match: a git configuration error in the store, and inside it a git run
  // that failed. The last step relies on the wording git printed; any other failure counts as an
  // ordinary one and is only reported by its message.
  const auto* git = error.as<zorv_store::store::StoreError::GitConfig>();
  if (!git) return false;
  const auto* failed = git->error.as<zorv_store::gitconfig::GitConfigError::Failed>();
  return failed && failed->stderr_text.find("not a git repository") != std::string::npos;
}

}  // namespace

// Runs on a worker and touches only the store. Gives one result per folder in the order given, and
// a failure does not stop the rest: a result holds either the added root or the folder with its
// message.
std::vector<AddResult> add_folders(const Store& store, const std::string& profile_id, const std::vector<Path>& folders) {
  std::vector<AddResult> out;
  out.reserve(folders.size());
  for (const Path& folder : folders) {
    AddResult result;
    auto added = store.add_repo(profile_id, folder);
    if (added) {
      result.added = std::move(added->root);
    } else {
      result.folder = zorv_store::store::display_path(folder);
      result.message = "Could not add \u201c" + result.folder + "\u201d: " + added.error().message();
      result.not_a_repository = says_not_a_repository(added.error());
    }
    out.push_back(std::move(result));
  }
  return out;
}

void Profiles::pick_folders_to_add(Cx& cx) {
  FolderChoice choice;
  // The answer can come long after the question, so both callbacks hold the model weakly and do
  // nothing once it is gone.
  choice.chosen = [weak = cx.weak_entity()](std::vector<Path> folders, frame::App& app) {
    (void)weak.update(app, [&](Profiles& self, Cx& c) {
      // An answer, even a cancelled one, shows that the chooser opens, so an earlier notice that
      // it could not is out of date.
      if (self.chooser_notice_) {
        self.chooser_notice_.reset();
        c.notify();
      }
      self.add_repos(std::move(folders), c);
    });
  };
  choice.failed = [weak = cx.weak_entity()](std::string notice, frame::App& app) {
    (void)weak.update(app, [&](Profiles& self, Cx& c) {
      self.chooser_notice_ = notice;
      c.emit(ChooserUnavailable{std::move(notice)});
      c.notify();
    });
  };
  choose_folders(std::move(choice), cx.app());
}

void Profiles::add_repos(std::vector<Path> folders, Cx& cx) {
  // Checked before the empty list, so a cancelled chooser also shows this notice when there is no
  // store or active profile.
  if (!store_ || !active_profile_) {
    notice_ = frame::SharedString(kCannotAdd);
    cx.notify();
    return;
  }
  if (folders.empty()) return;
  // The profile is fixed here: folders go to the one active when asked, even if the user switches
  // while the job runs.
  std::string id = *active_profile_;
  auto [sender, receiver] = frame::oneshot<std::vector<AddResult>>();
  // The job owns copies of all it needs, so the worker never reads the model.
  workers_.send(zorv_git::Task([sender = std::move(sender), store = *store_, id, folders = std::move(folders)]() mutable {
    sender.send(add_folders(store, id, folders));
  }));
  cx.spawn([receiver = std::move(receiver), id](frame::WeakEntity<Profiles> weak,
                                                frame::AsyncApp app) mutable -> frame::Task<void> {
      std::optional<std::vector<AddResult>> results = co_await receiver;
      if (!results) co_return;
      (void)weak.update(app, [&](Profiles& self, Cx& c) { self.take_added(id, std::move(*results), c); });
    })
      .detach();
}

void Profiles::keep_command_line_repo(const Path& path, Cx& cx) {
  if (!store_ || !active_profile_ || !snapshot_) return;
  ProfilePtr profile = active();
  if (profile && profile->repo_position(path)) {
    set_open_repo(path, cx);
    return;
  }
  // The active profile was ruled out above, so a match here is another profile's repository, which
  // is left alone.
  if (has_repo(path)) return;
  // Only the program's own state remembers it: the repository is not claimed for a profile
  // (which writes the profile's keys into its configuration) before the user adds it to one.
  send(zorv_store::store::ui_change::SetUnlistedRepo{path});
}

void Profiles::take_added(const std::string& profile_id, std::vector<AddResult> results, Cx& cx) {
  // Read from the store now rather than when the follower delivers it, so the new repositories are
  // already known when one is opened and the probes are refreshed below.
  if (store_) snapshot_ = store_->snapshot();
  not_repos_.clear();
  std::string notice;
  const AddResult* first_added = nullptr;
  for (const AddResult& r : results) {
    if (r.added) {
      // Only the first success is opened. If a fails and b and c are added, b opens and the notice
      // speaks of a.
      if (!first_added) first_added = &r;
      continue;
    }
    if (r.not_a_repository) not_repos_.push_back(r.folder);
    if (!notice.empty()) notice += '\n';
    notice += r.message;
  }
  if (notice.empty()) {
    notice_.reset();
  } else {
    notice_ = frame::SharedString(std::move(notice));
  }
  // Switching profiles meanwhile still added to the former one, but opens nothing.
  if (first_added && active_profile_ == profile_id) set_open_repo(*first_added->added, cx);
  refresh_probes(cx);
  cx.notify();
}

}  // namespace zorv_app::profiles
