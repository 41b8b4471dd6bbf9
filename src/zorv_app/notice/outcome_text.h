#pragma once

// The words of an operation's notice: git's own answer when a git run failed, and the running
// text from the published progress.

#include <string>
#include <string_view>

#include "frame/app.h"
#include "zorv_git/cli/cancel.h"
#include "zorv_git/operation/runner/error.h"
#include "zorv_git/operation/runner/request.h"
#include "zorv_git/refs_view/snapshot.h"
#include "zorv_ui/components/notice.h"

namespace zorv_app::notice {

// Git's standard error, trimmed, tabs as four spaces, credentials hidden, when it says
// anything; else the error's display text.
std::string outcome_text(const zorv_git::operation::OperationError& error);
// The same with the user information of the snapshot's remote URLs hidden too (see
// shown_git_text); `refs` may be null.
std::string outcome_text(const zorv_git::operation::OperationError& error,
                         const zorv_git::refs_view::RefsSnapshot* refs);

// The line of git's answer that says why it failed, for a one-line place (a sheet's error
// line, a toast): the first line that begins with "fatal:" or "error:", since git may first
// say what it set out to do ("Preparing worktree (new branch 'x')"); without one, the first
// line that says anything. A line rewritten after carriage returns counts as its last state.
std::string_view reason_line(std::string_view text);

// "Waiting for another Git process…", "{label}… {p}%" for a phase, else "{label}…".
std::string progress_text(std::string_view label, const zorv_git::operation::OperationProgress& progress);

// Shows the progress as the notice's running text: an idle or finished notice starts working,
// a working one only changes its text.
void report_progress(std::string_view label, const zorv_git::operation::OperationProgress& progress,
                     const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app);

// The "Cancel" button of a running operation's toast: it ends the operation's git child.
zorv_ui::components::notice::ToastAction cancel_action(zorv_git::cli::CancelSender cancel);

// Puts the cancel button on the notice's running toast.
void offer_cancel(const zorv_git::cli::CancelSender& cancel,
                  const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app);
// The outcome takes the running toast's place and must not keep its Cancel.
void withdraw_cancel(const frame::Entity<zorv_ui::components::notice::Notice>& notice, frame::App& app);

}  // namespace zorv_app::notice
