#pragma once

// IntegrateActions: the merges, fast-forwards, rebases, cherry-picks, reverts and resets of
// one open repository, and the continue, skip and abort steps of an operation git left in
// progress. Requests come from the menus, the banners, the commit box and the window's
// actions; each is submitted to the repository's runner at once or after a question in a
// sheet. The entity also keeps what git has in progress current for the banners and menus:
// it is read again after every refresh of the repository and after each of its operations.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "frame/app.h"
#include "frame/entity.h"
#include "frame/executor.h"
#include "zorv_app/actions/ask_sheet.h"
#include "zorv_app/actions/operation_events.h"
#include "zorv_app/integrate/rebase_list.h"
#include "zorv_app/integrate/ref_drag.h"
#include "zorv_app/integrate/requests.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_app/sidebar/refs.h"
#include "zorv_git/operation/branches/branch_helpers.h"
#include "zorv_git/refresh/refresher.h"
#include "zorv_ui/components/menu.h"
#include "zorv_ui/components/notice.h"
#include "zorv_ui/components/sheet.h"

namespace zorv_app::integrate {

using actions::OperationStoppedOnConflicts;
using actions::OperationSucceeded;

// What an ask's confirmation carries out.
struct AskRequest {
  std::optional<PendingRun> run;
  std::optional<IntegrateTarget> rebase_target;  // the interactive rebase the sheet arranges
  std::optional<frame::Entity<RebaseList>> list;  // where its commits are arranged
};

class IntegrateActions {
 public:
  using Cx = frame::Context<IntegrateActions>;
  using RefreshReader = zorv_git::refresh::ResultReader<zorv_git::refresh::RefreshState>;

  // `refresh` replaces the repository's own change watcher as the signal to re-read what is
  // in progress.
  static frame::Entity<IntegrateActions> create(frame::App& app, frame::Entity<repo::OpenRepo> repo,
                                                frame::Entity<sidebar::RepoRefs> refs,
                                                frame::Entity<zorv_ui::components::notice::Notice> notice,
                                                std::optional<RefreshReader> refresh = std::nullopt);

  // Every request's entry; dropped while one of the entity's operations runs. `window` is
  // where a question is asked (0: none).
  void run(IntegrateRequest request, frame::WindowId window, Cx& cx);
  // Queues a prepared run on the runner; dropped while one of the entity's operations runs.
  void submit(PendingRun run, Cx& cx);

  const frame::Entity<repo::OpenRepo>& repo() const { return repo_; }
  const frame::Entity<sidebar::RepoRefs>& refs() const { return refs_; }
  const std::optional<InProgressOperation>& in_progress() const { return state_.operation; }
  const std::optional<zorv_git::operation::integrate::RebaseProgress>& rebase_step() const { return state_.rebase; }
  bool running() const { return running_; }
  uint64_t finished() const { return finished_; }
  const actions::AskSheet<AskRequest>& ask() const { return ask_; }

  // What the menus may ask right now.
  RouteState route_state(frame::App& app) const;
  std::optional<std::string> busy_reason() const;
  std::string current_branch_name(frame::App& app) const;

  // The sheets over the window.
  frame::AnyElement render(frame::Window& window, Cx& cx);

  // ---- Steps the tasks run.
  void store_in_progress(const InProgressState& state, Cx& cx);
  void finish_operation(const zorv_git::operation::OperationHandle::Result& result, const std::string& label,
                        const std::string& done_text, bool stops_for_conflicts, const InProgressState& after, Cx& cx);
  void show_progress(const std::string& label, const OperationProgress& progress, Cx& cx);
  void fail_with_details(std::string message, std::optional<std::string> details, Cx& cx);
  void show_details(std::string message, std::optional<std::string> details, frame::WindowId window, Cx& cx);
  void ask_hard_reset(const Oid& commit, std::optional<uint64_t> lost, frame::WindowId window, Cx& cx);
  void show_rebase_plan(const IntegrateTarget& target,
                        const std::optional<zorv_git::operation::RebaseCandidates>& commits, frame::WindowId window,
                        Cx& cx);
  void finish_continue_prepare(
      InProgressOperation operation,
      const std::optional<std::expected<std::optional<OperationRequest>, zorv_git::GitError>>& prepared, Cx& cx);

  // ---- Dragging refs: the drag in progress, and what a drop on another ref offers.
  const std::optional<DraggedRef>& dragged_ref() const { return dragged_ref_; }
  void set_dragged_ref(DraggedRef ref) { dragged_ref_ = std::move(ref); }
  void forget_dragged_ref() { dragged_ref_.reset(); }
  // Compares the two on a worker, then opens the drop menu at `at` in `window`.
  void compare_dropped(DraggedRef dragged, DraggedRef onto, frame::Point<float> at, frame::WindowId window, Cx& cx);
  zorv_ui::components::menu::MenuAtPointer& drop_menu() { return drop_menu_; }
  const zorv_ui::components::menu::MenuAtPointer& drop_menu() const { return drop_menu_; }

  // ---- The ask slot.
  void open_ask(frame::Entity<zorv_ui::components::sheet::Sheet> sheet, AskRequest request,
                std::optional<std::string> error, frame::WindowId window, Cx& cx);
  // Closes the open ask and hands back the run it held.
  std::optional<PendingRun> close_ask(Cx& cx);
  void on_ask_event(const zorv_ui::components::sheet::SheetEvent& event, Cx& cx);

 private:
  IntegrateActions() = default;
  void open_rebase_list(const IntegrateTarget& target, const zorv_git::operation::RebaseCandidates& commits,
                        const std::string& title, frame::WindowId window, Cx& cx);
  void start_interactive_rebase(Cx& cx);

  static frame::Task<void> watch_in_progress(frame::WeakEntity<IntegrateActions> self, frame::AsyncApp cx,
                                             RefreshReader reader);
  static frame::Task<void> await_outcome(frame::WeakEntity<IntegrateActions> self, frame::AsyncApp cx,
                                         zorv_git::operation::OperationHandle handle, std::string done_text,
                                         bool stops_for_conflicts);

  frame::Entity<repo::OpenRepo> repo_;
  frame::Entity<sidebar::RepoRefs> refs_;
  frame::Entity<zorv_ui::components::notice::Notice> notice_;
  InProgressState state_;
  bool running_ = false;
  uint64_t finished_ = 0;
  actions::AskSheet<AskRequest> ask_;
  frame::WindowId ask_window_ = 0;
  frame::Task<void> watch_;
  frame::Subscription repo_observation_;
  uint64_t conflicts_ = 0;  // of the status last seen, which the banners show
  std::optional<DraggedRef> dragged_ref_;
  zorv_ui::components::menu::MenuAtPointer drop_menu_;
};

}  // namespace zorv_app::integrate
