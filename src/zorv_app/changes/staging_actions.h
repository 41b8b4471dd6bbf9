#pragma once

// The staging actions of an open repository: the one place that holds the open working diff
// with its picked lines, and the one road by which the staging views change the index and the
// work tree. Every change is an operation request queued on the repository's runner; its
// outcome is reported through the actions' own notice, as toasts.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "zorv_app/actions/ask_sheet.h"
#include "zorv_app/changes/open_diff.h"
#include "zorv_app/changes/staging_texts.h"
#include "zorv_app/commit_box/commit_box.h"
#include "zorv_app/conflicts/conflict_actions.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_git/diff/jobs.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::changes {

// Emitted whenever the open working diff is opened, replaced or closed.
struct WorkingDiffChanged {};

class StagingActions {
 public:
  // Reports through `notice`, the one the repository's top bar holds. Without a selection the
  // open diff is only closed by the status and the panel.
  static frame::Entity<StagingActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                              std::optional<frame::Entity<graph::Selection>> selection,
                                              frame::Entity<zorv_ui::components::notice::Notice> notice);

  const WorkingDiff& diff() const { return *diff_; }
  const frame::Entity<repo::OpenRepo>& repo() const { return repo_; }
  const std::optional<std::vector<StatusEntry>>& pending_discard() const { return pending_discard_; }

  // Opens a changed file in the working diff; a conflicted one closes it and goes to the
  // conflict view, which any other file closes.
  void open_file(const StatusEntry& entry, frame::Context<StagingActions>& cx);
  void close_diff(frame::Context<StagingActions>& cx);
  void follow_status(frame::Context<StagingActions>& cx);
  void apply_diff_result(const zorv_git::diff::WorkingDiffAnswer& answer, frame::Context<StagingActions>& cx);

  void run(zorv_git::operation::OperationRequest request, std::string done_text, StagingMode mode,
           frame::Context<StagingActions>& cx);
  // Unstages a staged change, stages any other.
  void stage_entry(const StatusEntry& entry, frame::Context<StagingActions>& cx);
  // The files below a folder, all of the first one's side.
  void stage_entries(const std::vector<StatusEntry>& entries, frame::Context<StagingActions>& cx);
  void stage_all(bool staged_list, frame::Context<StagingActions>& cx);
  void ask_discard(std::vector<StatusEntry> entries, frame::Context<StagingActions>& cx);
  void answer_discard(bool confirmed, frame::Context<StagingActions>& cx);
  // The open discard confirmation's sheet.
  const std::optional<actions::SheetHost>& discard_sheet() const { return discard_sheet_; }

  // The commit box whose sheets the layer draws; its every change redraws the layer.
  void set_commit_box(frame::Entity<commit_box::CommitBox> box, frame::Context<StagingActions>& cx);
  const std::optional<frame::Entity<commit_box::CommitBox>>& commit_box() const { return commit_box_; }
  // The conflict actions that show conflicted files; they also offer "Open in merge tool".
  void set_conflicts(frame::Entity<conflicts::ConflictActions> conflicts) { conflicts_ = std::move(conflicts); }
  const std::optional<frame::Entity<conflicts::ConflictActions>>& conflicts() const { return conflicts_; }

  // The sheet layer of the working-changes area: one open sheet over it, the discard
  // confirmation first, then the commit output, then the identity question. The confirmation
  // is given the keyboard here once it is on screen; the commit box focuses its own sheets.
  frame::AnyElement render(frame::Window& window, frame::Context<StagingActions>& cx);

  void press_row(uint32_t row, bool shift, frame::Context<StagingActions>& cx);
  void drag_to_row(uint32_t row, frame::Context<StagingActions>& cx);
  void apply_hunk(size_t hunk, frame::Context<StagingActions>& cx);
  void apply_picked(frame::Context<StagingActions>& cx);
  void apply_selection(bool wanted_staged, frame::Context<StagingActions>& cx);
  void dismiss(frame::Context<StagingActions>& cx);
  void refresh_diff(frame::Context<StagingActions>& cx);

 private:
  struct Source;
  struct RunState;

  void apply(Effects effects, frame::Context<StagingActions>& cx);
  void start_notice(const std::string& label, bool waiting, frame::App& app);
  void finish(const zorv_git::operation::OperationHandle::Result& result, const std::string& label,
              const std::string& done_text, StagingMode mode, bool waited, frame::Context<StagingActions>& cx);

  static frame::Task<void> complete(frame::WeakEntity<StagingActions> self, frame::AsyncApp cx,
                                    zorv_git::operation::OperationHandle handle, std::string done_text,
                                    StagingMode mode, std::shared_ptr<RunState> state);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<zorv_ui::components::notice::Notice> notice_;
  std::unique_ptr<Source> source_;
  std::unique_ptr<WorkingDiff> diff_;
  std::optional<std::vector<StatusEntry>> pending_discard_;
  std::optional<actions::SheetHost> discard_sheet_;
  frame::WindowId discard_window_ = 0;
  frame::Task<void> diff_task_;
  frame::Subscription repo_observation_;
  frame::Subscription selection_observation_;
  std::optional<frame::Entity<commit_box::CommitBox>> commit_box_;
  frame::Subscription commit_box_observation_;
  std::optional<frame::Entity<conflicts::ConflictActions>> conflicts_;
};

}  // namespace zorv_app::changes
