#pragma once

// OpenRepo: one opened repository as the window sees it. Opening takes two steps so that
// loading can start before any window exists: OpenRepo::open (any thread holding the worker
// pool) builds the repository model and submits the first history and status loads, giving a
// PendingRepo; OpenRepo::create turns it into the entity that the views observe, whose three
// tasks take every newly published history, status and refresh state.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frame/app.h"
#include "frame/executor.h"
#include "frame/shared_string.h"
#include "zorv_app/repo/repo_model.h"
#include "zorv_app/repo/saved_state.h"
#include "zorv_git/loader/filter.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/operation/runner/command_log.h"
#include "zorv_git/status/status_job.h"
#include "zorv_git/status/working_status.h"
#include "zorv_git/workers.h"
#include "zorv_store/store/store.h"
#include "zorv_store/store/ui_change.h"
#include "zorv_store/store/ui_state.h"

namespace zorv_app::repo {

// The one command log of the application (the latest 1000 commands), made on first use.
std::shared_ptr<zorv_git::operation::CommandLog> shared_command_log();

// The path an opened repository keeps: an absolute path unchanged (links and ".." kept); any
// other resolved to its canonical absolute form, or kept unchanged when that fails.
std::filesystem::path resolve_repo_path(const std::filesystem::path& path);

zorv_git::loader::HistoryFilter filter_from_repo_state(const zorv_store::store::RepoState& state);
// What the store keeps of a filter (the merges opened in main-line mode are never saved).
zorv_store::store::RepoFilter repo_filter_of(const zorv_git::loader::HistoryFilter& filter);

// How much the working-tree status says: nothing yet (no read has come in: its zero counts
// are no clean work tree), the latest read's changes, or that the latest read failed.
enum class StatusRead : uint8_t { Reading, Read, Failed };
StatusRead status_read(const zorv_git::status::WorkingStatus* status);
// What the views say of the changes until the first read is in.
inline constexpr std::string_view kReadingChanges = "Reading the changes\u2026";

struct PendingRepo {
  std::shared_ptr<RepoModel> model;
  zorv_git::status::StatusJob status_job;
  std::filesystem::path path;
  SavedRepoState saved;
  frame::SharedString name;
};

class OpenRepo {
 public:
  static constexpr uint64_t kStatusLimit = 500;

  // Never fails: a repository that cannot be opened shows up as the first history's error.
  static PendingRepo open(const zorv_git::RepoWorkers& workers, const std::filesystem::path& path, SavedRepoState saved);
  // The entity, with its tasks started.
  static frame::Entity<OpenRepo> create(frame::App& app, PendingRepo pending);
  OpenRepo(PendingRepo pending, frame::Context<OpenRepo>& cx);

  const std::filesystem::path& path() const { return path_; }
  const frame::SharedString& name() const { return name_; }
  const std::shared_ptr<RepoModel>& model() const { return model_; }
  const SavedRepoState& saved() const { return saved_; }
  const zorv_git::loader::HistoryFilter& filter() const { return filter_; }
  uint64_t status_limit() const { return status_limit_; }

  // The latest history state; `history` is set once a load succeeded.
  const std::shared_ptr<const zorv_git::loader::HistoryState>& history_state() const { return history_; }
  const zorv_git::loader::History* history() const { return history_ ? history_->history.get() : nullptr; }
  bool history_loaded() const { return history() != nullptr; }
  const zorv_git::GitError* history_error() const { return history_ ? history_->error.get() : nullptr; }
  // The latest working-tree status (an empty, not yet loaded value before the first read). A
  // read that fails after one that worked replaces it only when the read made again fails too.
  const std::shared_ptr<const zorv_git::status::WorkingStatus>& status() const { return status_; }

  // Applies a different filter: reloads the history with it, saves it and notifies. An equal
  // filter changes nothing.
  void set_filter(zorv_git::loader::HistoryFilter filter, frame::Context<OpenRepo>& cx);
  // Writes the filter into the repository's saved state (nothing without a store).
  static void save_filter(const SavedRepoState& saved, const zorv_git::loader::HistoryFilter& filter);
  // When the change watcher failed: forces a history reload and a status read and answers
  // true (the caller then rereads the refs too). Otherwise nothing, false.
  bool refresh_if_unwatched();
  // Asks for a status read with the current limit.
  void request_status() const { status_job_.submit(status_limit_); }
  // Lists more changes: a status read with a raised limit.
  void raise_status_limit(uint64_t limit) {
    status_limit_ = limit;
    request_status();
  }

 private:
  void take_history(std::shared_ptr<const zorv_git::loader::HistoryState> state);
  void take_status(std::shared_ptr<const zorv_git::status::WorkingStatus> status);

  std::shared_ptr<RepoModel> model_;
  zorv_git::status::StatusJob status_job_;
  std::filesystem::path path_;
  SavedRepoState saved_;
  zorv_git::loader::HistoryFilter filter_;
  frame::Task<void> history_task_;
  frame::Task<void> status_task_;
  frame::Task<void> refresh_task_;
  frame::SharedString name_;
  std::shared_ptr<const zorv_git::loader::HistoryState> history_;
  std::shared_ptr<const zorv_git::status::WorkingStatus> status_;
  uint64_t status_limit_ = kStatusLimit;
  bool rechecking_status_ = false;  // a failed read waits for the read made again
};

// The loaded history of the repository behind `repo` when it is asked, or none (not loaded yet,
// or the repository closed), for jobs that take the history with their requests.
std::function<std::shared_ptr<const zorv_git::loader::History>(frame::App&)> loaded_history(
    const frame::Entity<OpenRepo>& repo);

}  // namespace zorv_app::repo
