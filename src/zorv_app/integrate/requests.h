#pragma once

// What the views ask of the integrate actions, and how each request is carried out: built
// and submitted at once, asked about first, or preceded by a read on a worker. Everything
// here is plain: the entity only acts on the route it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zorv_git/oid.h"
#include "zorv_git/operation/integrate/in_progress.h"
#include "zorv_git/operation/integrate/integrate_target.h"
#include "zorv_git/operation/runner/progress.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/operation/view_jobs/view_jobs.h"
#include "zorv_git/refs_view/head.h"

namespace zorv_app::integrate {

using zorv_git::Oid;
using zorv_git::operation::InProgressOperation;
using zorv_git::operation::IntegrateTarget;
using zorv_git::operation::OperationProgress;
using zorv_git::operation::OperationRequest;
using zorv_git::refs_view::HeadState;
using ResetMode = zorv_git::operation::UndoKind::ResetMode;
// The operation git left in progress, and how far a rebase has come.
using InProgressState = zorv_git::operation::InProgressBanner;

namespace requests {
struct Merge {
  IntegrateTarget target;
  bool no_fast_forward = false;
};
struct CherryPick {
  std::vector<Oid> commits;
};
struct Revert {
  std::vector<Oid> commits;
};
struct Reset {
  Oid commit;
  ResetMode mode = ResetMode::Mixed;
};
struct MergeInto {
  IntegrateTarget target;
  std::string branch;
};
struct FastForward {
  IntegrateTarget target;
  std::string branch;
};
struct RebaseOnto {
  IntegrateTarget target;
};
struct RebaseBranchOnto {
  IntegrateTarget target;
  std::string branch;
};
struct InteractiveRebase {
  IntegrateTarget target;
};
struct Abort {};
struct Skip {};
struct Continue {
  std::optional<std::string> message;
};
}  // namespace requests

using IntegrateRequest =
    std::variant<requests::Merge, requests::CherryPick, requests::Revert, requests::Reset, requests::MergeInto,
                 requests::FastForward, requests::RebaseOnto, requests::RebaseBranchOnto,
                 requests::InteractiveRebase, requests::Abort, requests::Skip, requests::Continue>;

// A request ready for the runner, with the text of its success and whether it can leave an
// operation in progress (stopped on conflicts or at a commit to edit).
struct PendingRun {
  OperationRequest request;
  std::string done_text;
  bool stops_for_conflicts = false;
};

// What the views may ask right now.
struct RouteState {
  HeadState head;
  bool running = false;
  std::optional<InProgressOperation> in_progress;
};

namespace routes {
struct Drop {};
struct Submit {
  PendingRun run;
};
// A confirmation sheet whose confirm button submits `run`.
struct Ask {
  std::string title;
  std::string message;
  std::string confirm;
  PendingRun run;
};
// Counts what a hard reset would leave behind before asking.
struct CheckHardReset {
  Oid commit;
};
// Loads the commits of an interactive rebase before showing the list.
struct LoadRebasePlan {
  IntegrateTarget target;
};
// Writes the typed message for the continue on a worker first.
struct WriteMessage {
  InProgressOperation operation;
  std::string message;
};
}  // namespace routes

using Route = std::variant<routes::Drop, routes::Submit, routes::Ask, routes::CheckHardReset,
                           routes::LoadRebasePlan, routes::WriteMessage>;

Route route(const IntegrateRequest& request, const RouteState& state);

// The checked-out or unborn branch's name; "HEAD" otherwise.
std::string current_branch_name(const HeadState& head);
// "A {} is in progress" first, then "Another operation is running", else nothing.
std::optional<std::string> busy_reason(bool running, std::optional<InProgressOperation> in_progress);
// One commit's short id, else "{} commits".
std::string commits_text(const std::vector<Oid>& commits);
// "soft", "mixed", "hard".
std::string_view mode_word(ResetMode mode);
std::string_view operation_word(InProgressOperation operation);

// The reset of the checked-out branch as it is submitted, also after the hard reset's question.
PendingRun reset_run(const Oid& commit, ResetMode mode, const std::string& branch);

// "Waiting for another Git process…", "{}… {}%" (never above 100) or "{}…".
std::string progress_text(const std::string& label, const OperationProgress& progress);

}  // namespace zorv_app::integrate
