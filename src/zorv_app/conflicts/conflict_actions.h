#pragma once

// The conflict actions of an open repository: the one conflicted file the conflict view
// shows, loaded on the repository's workers, the user's choices for its hunks with the rows
// drawn from them, and the ways of ending the conflict (a side taken whole, the chosen lines
// written and staged, the merge tool). Each of those runs on the repository's operation runner
// and reports through the actions' own notice.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "zorv_app/conflicts/open_conflict.h"
#include "zorv_app/graph/selection.h"
#include "zorv_app/profiles/profiles.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_git/cli/cancel.h"
#include "zorv_git/operation/runner/runner.h"
#include "zorv_git/status/working_status.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::conflicts {

// Emitted when the open conflict is closed.
struct ConflictClosed {};

class ConflictActions {
 public:
  using Cx = frame::Context<ConflictActions>;
  // Queues an operation; the repository's runner unless a test stands in for it.
  using Submit = std::function<zorv_git::operation::OperationHandle(zorv_git::operation::OperationRequest)>;

  static frame::Entity<ConflictActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                               frame::Entity<graph::Selection> selection,
                                               frame::Entity<zorv_ui::components::notice::Notice> notice,
                                               Submit submit = {});

  const std::optional<OpenConflict>& open() const { return open_; }
  bool busy() const { return busy_; }
  bool merge_tool_running() const { return merge_tool_run_.has_value(); }
  const frame::Entity<repo::OpenRepo>& repo() const { return repo_; }
  const frame::Entity<zorv_ui::components::notice::Notice>& notice() const { return notice_; }
  // Every hunk has a choice and nothing runs.
  bool can_mark_resolved() const;
  // Where the merge tool of the repository's profile (or of the settings) is read; without it
  // git's own "merge.tool" is used.
  void set_profiles(frame::Entity<profiles::Profiles> profiles) { profiles_ = std::move(profiles); }

  // Shows the conflict of `path`; nothing when it is the one open.
  void refresh(const std::string& path, Cx& cx);
  void close(Cx& cx);
  // Shows the first conflicted path of the index, if any.
  void open_first_conflict(Cx& cx);
  // Reads the open path again; the shown file stays until the answer is in.
  void reload(Cx& cx);

  void toggle_line(size_t hunk, Side side, size_t line, Cx& cx);
  void toggle_hunk_side(size_t hunk, Side side, Cx& cx);
  void take_side_everywhere(Side side, Cx& cx);
  void choose_nothing(size_t hunk, Cx& cx);
  void reset_hunk(size_t hunk, Cx& cx);
  void swap_order(size_t hunk, Cx& cx);

  void resolve_with_side(Side side, Cx& cx);
  void mark_resolved(Cx& cx);
  // Any conflicted path, also one that is not open; git's configured merge tool.
  void open_merge_tool(const std::string& path, Cx& cx);
  // Stops waiting for the merge tool.
  void cancel_merge_tool() const;

  // The update steps of the background work.
  void apply_load(const std::string& path, std::optional<LoadAnswer> answer, Cx& cx);
  void apply_highlights(const ConflictFilePtr& file, std::shared_ptr<const SideHighlights> lit, Cx& cx);
  void finish_operation(const zorv_git::operation::OperationHandle::Result& result, const std::string& label,
                        const std::string& done_text, Cx& cx);

 private:
  template <class F>
  void change(F&& fn, Cx& cx);
  void on_repo_changed(Cx& cx);
  void start_highlighting(Cx& cx);
  void run(zorv_git::operation::OperationRequest request, std::string done_text, bool merge_tool, Cx& cx);
  void show_waiting(const std::string& label, const zorv_git::operation::OperationProgress* progress, bool merge_tool,
                    Cx& cx);
  static frame::Task<void> follow(frame::WeakEntity<ConflictActions> self, frame::AsyncApp cx,
                                  zorv_git::operation::OperationHandle handle, std::string done_text, bool merge_tool);

  std::optional<zorv_git::cli::CancelSender> merge_tool_run_;
  std::optional<OpenConflict> open_;
  std::optional<frame::Task<void>> load_task_;
  std::optional<frame::Task<void>> highlight_task_;
  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<zorv_ui::components::notice::Notice> notice_;
  std::optional<frame::Entity<profiles::Profiles>> profiles_;
  std::shared_ptr<const zorv_git::status::WorkingStatus> seen_status_;
  bool busy_ = false;
  Submit submit_;
  frame::Subscription repo_observation_;
  frame::Subscription selection_observation_;
};

}  // namespace zorv_app::conflicts
